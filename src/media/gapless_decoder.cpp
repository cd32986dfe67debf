#include "media/gapless_decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace app_lib::media {

namespace {

// Hands out no more than `frames` frames in all: the block that reaches past them is cut
// there, later ones are dropped. A reset keeps the count (the length is the whole track's).
class FrameLimit final : public AudioDecoder {
 public:
  FrameLimit(std::unique_ptr<AudioDecoder> inner, std::uint64_t frames)
      : inner_(std::move(inner)), left_(frames), cut_(av_frame_alloc()) {}
  ~FrameLimit() override { av_frame_free(&cut_); }
  FrameLimit(const FrameLimit&) = delete;
  FrameLimit& operator=(const FrameLimit&) = delete;

  void reset() override { inner_->reset(); }
  const AVCodecParameters& codec_params() const override { return inner_->codec_params(); }

  std::expected<void, MediaError> decode(const AVPacket& packet, const BlockSink& sink) override {
    return limited(inner_->decode(packet, [&](const AVFrame& block) { pass(block, sink); }));
  }

  std::expected<void, MediaError> drain(const BlockSink& sink) override {
    return limited(inner_->drain([&](const AVFrame& block) { pass(block, sink); }));
  }

 private:
  void pass(const AVFrame& block, const BlockSink& sink) {
    const auto frames = static_cast<std::uint64_t>(std::max(block.nb_samples, 0));
    if (frames <= left_) {
      left_ -= frames;
      sink(block);
      return;
    }
    if (left_ == 0) return;
    // The block is the decoder's: a reference of our own is shortened, its samples shared.
    if (!cut_ || av_frame_ref(cut_, &block) < 0) {
      out_of_memory_ = true;
      return;
    }
    cut_->nb_samples = static_cast<int>(left_);
    left_ = 0;
    sink(*cut_);
    av_frame_unref(cut_);
  }

  std::expected<void, MediaError> limited(std::expected<void, MediaError> done) {
    if (out_of_memory_) {
      out_of_memory_ = false;
      return std::unexpected(media_error_from_av(AVERROR(ENOMEM)));
    }
    return done;
  }

  std::unique_ptr<AudioDecoder> inner_;
  std::uint64_t left_;
  AVFrame* cut_;
  bool out_of_memory_ = false;
};

}  // namespace

std::expected<std::unique_ptr<AudioDecoder>, std::string> make_gapless_decoder(const MediaReader& reader, int track) {
  auto decoder = make_decoder(reader.codec_params(track));
  if (!decoder) return std::unexpected(decoder.error());
  if (auto frames = reader.gapless_frames(track))
    return std::unique_ptr<AudioDecoder>(std::make_unique<FrameLimit>(std::move(*decoder), *frames));
  return std::move(*decoder);
}

}  // namespace app_lib::media
