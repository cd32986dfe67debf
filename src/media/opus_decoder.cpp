/*
 * Turns Opus packets into planar float blocks, with libopus doing the decoding and FFmpeg types
 * carrying the input and output. Creation settles the channel count, the pending pre-skip and the
 * buffers; each decode then goes from packet to interleaved scratch samples to one reused frame,
 * which is trimmed in place and passed to the sink. The pending pre-skip is carried from packet to
 * packet, so packets must arrive in stream order.
 */
#include "media/opus_decoder.h"

#include <algorithm>
#include <cstring>

#include <opus.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/intreadwrite.h>
}

namespace app_lib::media {

namespace {

MediaError unsupported(const char* text) {
  return {MediaErrorKind::Unsupported, text};
}

std::expected<int, MediaError> opus_channel_count(const AVCodecParameters& params) {
  const AVChannelLayout& layout = params.ch_layout;
  // A layout that names its speakers must be exactly mono or stereo, so another two-channel
  // arrangement is refused. With an unspecified order, the bare count decides.
  if (layout.order != AV_CHANNEL_ORDER_UNSPEC && layout.nb_channels > 0) {
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (av_channel_layout_compare(&layout, &mono) == 0) return 1;
    if (av_channel_layout_compare(&layout, &stereo) == 0) return 2;
    return std::unexpected(unsupported("opus: unsupported channel count"));
  }
  if (layout.nb_channels == 1 || layout.nb_channels == 2) return layout.nb_channels;
  if (layout.nb_channels > 0) return std::unexpected(unsupported("opus: unsupported channel count"));
  return std::unexpected(unsupported("opus: channel layout required"));
}

std::uint32_t pre_skip_of(const AVCodecParameters& params) {
  if (params.extradata && params.extradata_size > 0) {
    // The 16-bit value ends at byte 12, hence the size check. Extradata that fails this test gives
    // 0 and does not fall back to the codec delay.
    if (params.extradata_size >= 12 && std::memcmp(params.extradata, "OpusHead", 8) == 0) {
      return AV_RL16(params.extradata + 10);
    }
    return 0;
  }
  return params.initial_padding > 0 ? static_cast<std::uint32_t>(params.initial_padding) : 0;
}

}  // namespace

std::expected<std::unique_ptr<OpusDecoder>, MediaError> OpusDecoder::try_new(const AVCodecParameters& params) {
  auto channels = opus_channel_count(params);
  if (!channels) return std::unexpected(channels.error());

  // Owned from here on, so an early return frees whatever was already created; the destructor
  // copes with members that are still null.
  std::unique_ptr<OpusDecoder> d(new OpusDecoder());
  d->channels_ = *channels;
  int err = OPUS_OK;
  d->opus_ = opus_decoder_create(kRate, d->channels_, &err);
  if (!d->opus_ || err != OPUS_OK) {
    return std::unexpected(MediaError{MediaErrorKind::Malformed, "opus: failed to initialize decoder"});
  }
  d->params_ = avcodec_parameters_alloc();
  d->block_ = av_frame_alloc();
  if (!d->params_ || !d->block_ || avcodec_parameters_copy(d->params_, &params) < 0) {
    return std::unexpected(MediaError{MediaErrorKind::LimitReached, "opus: out of memory"});
  }
  d->pre_skip_ = pre_skip_of(params);
  d->pcm_.assign(static_cast<std::size_t>(kMaxPacketFrames) * 2, 0.0f);
  if (!d->ensure_block_capacity(960)) {
    return std::unexpected(MediaError{MediaErrorKind::LimitReached, "opus: out of memory"});
  }
  return d;
}

OpusDecoder::~OpusDecoder() {
  if (opus_) opus_decoder_destroy(opus_);
  av_frame_free(&block_);
  avcodec_parameters_free(&params_);
}

void OpusDecoder::reset() {
  opus_decoder_ctl(opus_, OPUS_RESET_STATE);
  pre_skip_ = 0;
}

bool OpusDecoder::ensure_block_capacity(int frames) {
  if (frames == capacity_) return true;
  // Unreferencing also clears the format, rate and layout, so they are set again before buffers
  // are requested.
  av_frame_unref(block_);
  block_->format = AV_SAMPLE_FMT_FLTP;
  block_->sample_rate = kRate;
  block_->nb_samples = frames;
  av_channel_layout_default(&block_->ch_layout, channels_);
  if (av_frame_get_buffer(block_, 0) < 0) {
    // Zero makes the next call allocate again instead of relying on a frame without buffers.
    capacity_ = 0;
    return false;
  }
  capacity_ = frames;
  return true;
}

std::expected<void, MediaError> OpusDecoder::decode(const AVPacket& packet, const BlockSink& sink) {
  int n = opus_decode_float(opus_, packet.data, packet.size, pcm_.data(), kMaxPacketFrames, 0);
  if (n < 0) return std::unexpected(MediaError{MediaErrorKind::Malformed, "opus: packet decode failed"});
  if (!ensure_block_capacity(n))
    return std::unexpected(MediaError{MediaErrorKind::LimitReached, "opus: out of memory"});
  // The previous call may have left a trimmed count here, even when the buffer is reused.
  block_->nb_samples = n;
  for (int c = 0; c < channels_; ++c) {
    auto* plane = reinterpret_cast<float*>(block_->extended_data[c]);
    for (int f = 0; f < n; ++f) plane[f] = pcm_[static_cast<std::size_t>(f) * channels_ + c];
  }

  std::uint32_t trim_start = 0;
  std::uint32_t trim_end = 0;
  std::size_t side_size = 0;
  const std::uint8_t* side = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &side_size);
  if (side && side_size >= 10) {
    trim_start = AV_RL32(side);
    trim_end = AV_RL32(side + 4);
  }

  std::uint32_t skip = 0;
  // A container trim covering the pending pre-skip replaces it: 312 and 312 drop 312 frames, not
  // 624.
  if (trim_start != 0 && trim_start >= pre_skip_) {
    skip = trim_start;
    pre_skip_ = 0;
  } else if (pre_skip_ > 0) {
    // A pre-skip longer than the packet carries over: with 1200 pending and 960-frame packets, the
    // first is dropped whole and the second loses 240.
    skip = std::min<std::uint32_t>(pre_skip_, static_cast<std::uint32_t>(n));
    pre_skip_ -= std::min<std::uint32_t>(pre_skip_, static_cast<std::uint32_t>(n));
  } else {
    skip = trim_start;
  }

  std::uint32_t frames = static_cast<std::uint32_t>(n);
  // The end is cut first, so the move below copies only kept frames: 960 less 100 at the end and
  // 312 at the start leaves 548.
  frames -= std::min(trim_end, frames);
  if (skip >= frames) {
    frames = 0;
  } else if (skip > 0) {
    for (int c = 0; c < channels_; ++c) {
      auto* plane = reinterpret_cast<float*>(block_->extended_data[c]);
      std::memmove(plane, plane + skip, (frames - skip) * sizeof(float));
    }
    frames -= skip;
  }
  block_->nb_samples = static_cast<int>(frames);
  if (frames > 0) sink(*block_);
  return {};
}

}  // namespace app_lib::media
