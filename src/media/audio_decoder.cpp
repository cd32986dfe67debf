/*
 * Picks a decoder for a track's codec parameters, runs packets through it and turns the resulting
 * blocks into interleaved floats. FfmpegDecoder wraps FFmpeg's send and receive calls: decode and
 * drain both feed the context, then share receive_all, which passes frames to the sink until the
 * context has no more to give. One AVFrame is reused for all blocks, so a sink has to copy what it
 * wants to keep, as append_interleaved_f32 does by appending to the caller's vector.
 */
#include "media/audio_decoder.h"

#include <fmt/format.h>

#include "media/opus_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace app_lib::media {

namespace {

// Owns its context, its frame and a private copy of the codec parameters, so codec_params() stays
// valid after the caller's parameters are gone.
class FfmpegDecoder final : public AudioDecoder {
 public:
  // The three FFmpeg free functions accept a pointer to null, so this also cleans up a decoder
  // that open gave up on halfway.
  ~FfmpegDecoder() override {
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
    avcodec_parameters_free(&params_);
  }

  static std::expected<std::unique_ptr<AudioDecoder>, MediaError> open(const AVCodecParameters& params) {
    const AVCodec* codec = avcodec_find_decoder(params.codec_id);
    if (!codec) return std::unexpected(media_error_from_av(AVERROR_DECODER_NOT_FOUND));
    // Held by the smart pointer before anything is allocated, so each early return below releases
    // what exists so far.
    std::unique_ptr<FfmpegDecoder> d(new FfmpegDecoder());
    d->params_ = avcodec_parameters_alloc();
    d->context_ = avcodec_alloc_context3(codec);
    d->frame_ = av_frame_alloc();
    if (!d->params_ || !d->context_ || !d->frame_) return std::unexpected(media_error_from_av(AVERROR(ENOMEM)));
    int ret = avcodec_parameters_copy(d->params_, &params);
    // Each step runs only if the one before succeeded, and ret keeps the first error. The
    // parameters must be in the context before avcodec_open2, which sets the codec up from them.
    if (ret >= 0) ret = avcodec_parameters_to_context(d->context_, &params);
    if (ret >= 0) ret = avcodec_open2(d->context_, codec, nullptr);
    if (ret < 0) return std::unexpected(media_error_from_av(ret));
    return d;
  }

  void reset() override { avcodec_flush_buffers(context_); }
  const AVCodecParameters& codec_params() const override { return *params_; }

  std::expected<void, MediaError> decode(const AVPacket& packet, const BlockSink& sink) override {
    int ret = avcodec_send_packet(context_, &packet);
    if (ret < 0 && ret != AVERROR(EAGAIN)) return std::unexpected(media_error_from_av(ret));
    return receive_all(sink);
  }

  // The null packet switches the context to draining. AVERROR_EOF here means it was draining
  // already, which is no failure.
  std::expected<void, MediaError> drain(const BlockSink& sink) override {
    int ret = avcodec_send_packet(context_, nullptr);
    if (ret < 0 && ret != AVERROR_EOF) return std::unexpected(media_error_from_av(ret));
    auto result = receive_all(sink);
    // A drained context refuses new packets until it is flushed. The flush comes after the last
    // frames are out, because it would discard them, and it runs even when receiving failed.
    avcodec_flush_buffers(context_);
    return result;
  }

 private:
  FfmpegDecoder() = default;

  std::expected<void, MediaError> receive_all(const BlockSink& sink) {
    for (;;) {
      int ret = avcodec_receive_frame(context_, frame_);
      // EAGAIN is the normal end after a packet, when more input is needed; EOF is the normal end
      // of a drain. A packet may thus yield no block, one or several.
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return {};
      if (ret < 0) return std::unexpected(media_error_from_av(ret));
      sink(*frame_);
      av_frame_unref(frame_);
    }
  }

  AVCodecParameters* params_ = nullptr;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
};

// Appends after the samples already in `out`, one float per channel and frame. `scale` maps a
// stored sample to a float.
template <class T, class Scale>
void append_samples(const AVFrame& block, bool planar, int channels, std::vector<float>& out, Scale scale) {
  const int frames = block.nb_samples;
  const std::size_t base = out.size();
  out.resize(base + static_cast<std::size_t>(frames) * channels);
  // Taken after the resize, which may move the vector's storage.
  float* dst = out.data() + base;
  if (planar) {
    for (int c = 0; c < channels; ++c) {
      // extended_data reaches every plane, while AVFrame's data array has room for only eight
      // pointers. With 2 channels, frame 1 of channel 1 lands at 1 * 2 + 1 = 3.
      const T* src = reinterpret_cast<const T*>(block.extended_data[c]);
      for (int f = 0; f < frames; ++f) dst[f * channels + c] = scale(src[f]);
    }
  } else {
    const T* src = reinterpret_cast<const T*>(block.extended_data[0]);
    const std::size_t n = static_cast<std::size_t>(frames) * channels;
    for (std::size_t i = 0; i < n; ++i) dst[i] = scale(src[i]);
  }
}

}  // namespace

// Planar and packed variants of a format share one case, since only the memory layout differs.
// Float input is not clamped and may exceed 1.0; an empty block or a format without a case leaves
// `out` unchanged.
void append_interleaved_f32(const AVFrame& block, std::vector<float>& out) {
  const int channels = block.ch_layout.nb_channels;
  if (channels <= 0 || block.nb_samples <= 0) return;
  const auto format = static_cast<AVSampleFormat>(block.format);
  const bool planar = av_sample_fmt_is_planar(format);
  switch (av_get_packed_sample_fmt(format)) {
    // Unsigned samples are centred on 128: 0 becomes -1.0, 128 becomes 0.0 and 255 becomes about
    // 0.992.
    case AV_SAMPLE_FMT_U8:
      append_samples<std::uint8_t>(block, planar, channels, out,
                                   [](std::uint8_t v) { return (static_cast<float>(v) - 128.0f) / 128.0f; });
      break;
    case AV_SAMPLE_FMT_S16:
      append_samples<std::int16_t>(block, planar, channels, out,
                                   [](std::int16_t v) { return static_cast<float>(v) / 32768.0f; });
      break;
    // Divided in double, because a float cannot hold every 32-bit value; the result is rounded to
    // float once, at the end.
    case AV_SAMPLE_FMT_S32:
      append_samples<std::int32_t>(block, planar, channels, out,
                                   [](std::int32_t v) { return static_cast<float>(v / 2147483648.0); });
      break;
    case AV_SAMPLE_FMT_S64:
      append_samples<std::int64_t>(block, planar, channels, out, [](std::int64_t v) {
        // The low bits a double cannot hold are below a float's anyway.
        return static_cast<float>(static_cast<double>(v) / 9223372036854775808.0);
      });
      break;
    case AV_SAMPLE_FMT_FLT:
      append_samples<float>(block, planar, channels, out, [](float v) { return v; });
      break;
    case AV_SAMPLE_FMT_DBL:
      append_samples<double>(block, planar, channels, out, [](double v) { return static_cast<float>(v); });
      break;
    default:
      break;
  }
}

std::expected<std::unique_ptr<AudioDecoder>, std::string> make_decoder(const AVCodecParameters& params) {
  // Opus is settled here: if the adapter fails, its error is returned and FFmpeg is not tried.
  if (params.codec_id == AV_CODEC_ID_OPUS) {
    auto opus = OpusDecoder::try_new(params);
    if (!opus) return std::unexpected(fmt::format("Failed to initialize Opus decoder: {}", opus.error().text));
    return std::unique_ptr<AudioDecoder>(std::move(*opus));
  }
  // Only the codecs the studio supports reach a decoder; FFmpeg always knows the
  // codec, so there is no point trying the Opus adapter on anything else.
  if (!is_supported_codec(params.codec_id)) {
    return std::unexpected(fmt::format("Unsupported codec: {}", avcodec_get_name(params.codec_id)));
  }
  auto decoder = FfmpegDecoder::open(params);
  if (!decoder) {
    // Gives a codec FFmpeg reports as unsupported the same message prefix as one turned away by
    // the check above.
    if (decoder.error().kind == MediaErrorKind::Unsupported) {
      return std::unexpected(fmt::format("Unsupported codec: {}", decoder.error().text));
    }
    return std::unexpected(fmt::format("Codec error: {}", decoder.error().text));
  }
  return std::move(*decoder);
}

}  // namespace app_lib::media
