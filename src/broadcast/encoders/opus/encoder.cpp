/*
 * Turns interleaved float blocks into an Ogg Opus stream. init() resets all stream state and
 * builds the two header pages, so it must come before encode(), which puts those pages ahead of
 * its first output. Samples gather in pcm_, directly or through the resampler, until
 * drain_frames() can take whole 20 ms frames and wrap each packet in a page. flush() pads what is
 * left and ends the stream. Without a libopus encoder, encode() and flush() return nothing.
 */
#include "broadcast/encoders/opus/encoder.h"

#include <opus.h>

#include <cmath>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "broadcast/encoders/opus/ogg.h"
#include "support/log.h"

namespace app_lib::broadcast::encoders::opus {

namespace {
constexpr support::ModulePath kLog{__FILE__};

void put_le(broadcast::Bytes& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t fresh_serial() {
  // Each thread seeds its own generator once, so encoders started on different threads share no
  // state here.
  thread_local std::mt19937 rng{std::random_device{}()};
  return static_cast<std::uint32_t>(rng());
}

void append(broadcast::Bytes& out, const broadcast::Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}
}  // namespace

std::int32_t opus_bitrate_bps(std::uint32_t kbps) {
  const std::uint64_t k = kbps;
  const std::uint64_t gross = k * 1000;
  // 128 kb/s gives a cut of 6400 + 11200 = 17600 and so 110400 bit/s. At 8 kb/s the cut exceeds
  // the gross rate; the test on the next line keeps the unsigned subtraction from wrapping, and
  // the floor then gives 24000.
  const std::uint64_t cut = k * 5000 / 100 + 11200;
  const std::uint64_t net = gross > cut ? gross - cut : 0;
  return static_cast<std::int32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(net, 24000), INT32_MAX));
}

// Builds 19 bytes, with multi-byte fields little-endian. The input rate is informational, since
// Opus decoding runs on a 48 kHz clock whatever the source was; mapping family 0 covers mono and
// stereo.
broadcast::Bytes opus_head_packet(std::uint8_t channels, std::uint32_t input_rate) {
  broadcast::Bytes p{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, channels};
  put_le(p, kPreSkip, 2);
  put_le(p, input_rate, 4);
  put_le(p, 0, 2);  // output gain
  p.push_back(0);   // channel mapping family
  return p;
}

broadcast::Bytes opus_tags_packet() {
  broadcast::Bytes p{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
  const std::size_t n = std::strlen(kVendor);
  put_le(p, n, 4);
  p.insert(p.end(), kVendor, kVendor + n);
  put_le(p, 0, 4);  // no comments
  return p;
}

OpusEncoder::~OpusEncoder() {
  release();
}

void OpusEncoder::release() {
  if (encoder_) opus_encoder_destroy(encoder_);
  encoder_ = nullptr;
}

void OpusEncoder::init(std::uint32_t sample_rate, std::uint8_t channels) {
  sample_rate_ = sample_rate;
  channels_ = channels;
  pcm_.clear();
  pcm_read_ = 0;
  carry_.clear();
  resample_pos_ = 0.0;
  granule_ = kPreSkip;
  page_sequence_ = 0;
  headers_sent_ = false;
  serial_ = fresh_serial();
  // A repeated init() must free the previous handle before the pointer is overwritten below.
  release();
  int err = OPUS_OK;
  // libopus is opened at 48 kHz whatever the input rate, because encode() resamples first. On
  // failure encoder_ stays null, which the other methods test.
  encoder_ = opus_encoder_create(kOutputRate, channels == 1 ? 1 : 2, application_, &err);
  if (!encoder_ || err != OPUS_OK) {
    release();
    report_failure(support::Level::Error, kLog, fmt::format("[opus] failed to create encoder: {}", opus_strerror(err)));
  } else {
    if (int r = opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(opus_bitrate_bps(bitrate_kbps_))); r != OPUS_OK)
      support::log_warn(kLog, "[opus] set_bitrate failed: {}", opus_strerror(r));
    if (int r = opus_encoder_ctl(encoder_, OPUS_SET_VBR(0)); r != OPUS_OK)
      support::log_warn(kLog, "[opus] set_vbr(false) failed: {}", opus_strerror(r));
  }
  // The header pages take sequence numbers 0 and 1 and granule 0. They are kept in headers_ so
  // that stream_headers() can repeat them with the same serial.
  headers_ = ogg_page(kOggBeginOfStream, 0, serial_, 0, opus_head_packet(channels, sample_rate));
  append(headers_, ogg_page(kOggContinued, 0, serial_, 1, opus_tags_packet()));
  support::log_debug(kLog, "[opus] serial {:08x}, {} channel(s) at {} Hz (resampled to 48kHz), pre-skip {}", serial_,
                     channels, sample_rate, kPreSkip);
}

broadcast::Bytes OpusEncoder::encode(std::span<const float> samples) {
  if (!encoder_) return {};
  broadcast::Bytes out;
  if (!headers_sent_) {
    headers_sent_ = true;
    // Audio pages are numbered on from the two header pages.
    page_sequence_ = 2;
    out = headers_;
  }
  if (sample_rate_ == kOutputRate)
    pcm_.insert(pcm_.end(), samples.begin(), samples.end());
  else if (samples.size() >= channels_)
    resample_into_pcm(samples);
  append(out, drain_frames(false));
  return out;
}

// Interpolates across block borders: joined_ is the tail of the previous block followed by the new
// one, and p walks through it in input frames. At 44.1 kHz p moves 0.91875 frames for each output
// frame.
void OpusEncoder::resample_into_pcm(std::span<const float> samples) {
  const std::size_t ch = channels_ ? channels_ : 1;
  const std::size_t carry_frames = carry_.size() / ch;
  const std::size_t c = carry_frames + samples.size() / ch;
  joined_.assign(carry_.begin(), carry_.end());
  // Only whole frames are taken; a leftover sample would shift the channels of everything after
  // it.
  joined_.insert(joined_.end(), samples.begin(),
                 samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / ch * ch));
  const double step = static_cast<double>(sample_rate_) / kOutputRate;
  // resample_pos_ counts from the first new frame, so the carried frames are added to make it an
  // index into joined_.
  double p = resample_pos_ + static_cast<double>(carry_frames);
  auto at = [&](std::size_t frame, std::size_t channel) { return static_cast<double>(joined_[frame * ch + channel]); };
  while (p < static_cast<double>(c)) {
    const auto i = static_cast<std::size_t>(std::floor(p));
    const double t = p - static_cast<double>(i);
    for (std::size_t k = 0; k < ch; ++k) {
      // The curve runs from y1 at t = 0 to y2 at t = 1, with y0 and y3 shaping its slope. Indexes
      // are held inside joined_: at the stream's start the first frame stands in for its missing
      // predecessor, and at the block's end the last frame is repeated instead of waiting for more
      // input.
      const double y0 = at(i == 0 ? 0 : i - 1, k), y1 = at(i, k), y2 = at(std::min(i + 1, c - 1), k),
                   y3 = at(std::min(i + 2, c - 1), k);
      const double v = y1 + t * ((y2 - y0) * 0.5 +
                                 t * ((y0 - 2.5 * y1 + 2 * y2 - 0.5 * y3) + t * ((y1 - y2) * 1.5 + (y3 - y0) * 0.5)));
      pcm_.push_back(static_cast<float>(v));
    }
    p += step;
  }
  // What p overshot by is where the next block starts. At 96 kHz the step is 2: a first block of 3
  // frames reads frames 0 and 2, p ends at 4, and the stored 1 makes the next block begin at its
  // second frame, which is frame 4 of the stream.
  resample_pos_ = p - static_cast<double>(c);
  const std::size_t keep = std::min<std::size_t>(c, 3) * ch;
  carry_.assign(joined_.end() - static_cast<std::ptrdiff_t>(keep), joined_.end());
}

broadcast::Bytes OpusEncoder::drain_frames(bool end_of_stream) {
  broadcast::Bytes out;
  if (!encoder_) return out;
  const std::size_t ch = channels_ == 1 ? 1 : 2;
  const std::size_t frame = kFrameSize * ch;
  packet_.resize(kMaxPacket);
  while (pcm_.size() - pcm_read_ >= frame) {
    const float* data = pcm_.data() + pcm_read_;
    // The frame counts as consumed before it is encoded, so a frame libopus rejects is dropped and
    // the loop still moves on.
    pcm_read_ += frame;
    const opus_int32 n = opus_encode_float(encoder_, data, static_cast<int>(kFrameSize), packet_.data(),
                                           static_cast<opus_int32>(packet_.size()));
    if (n < 0) {
      report_failure(support::Level::Error, kLog, fmt::format("[opus] encode error: {}", opus_strerror(n)));
      continue;
    }
    // Granules count samples per channel, so mono and stereo both add 960. The first audio page
    // carries 3840 + 960 = 4800.
    granule_ += kFrameSize;
    // The mark can only fall on a frame that empties the buffer exactly, which is why flush() pads
    // before draining.
    const bool last = end_of_stream && pcm_.size() == pcm_read_;
    append(out, ogg_page(last ? kOggEndOfStream : kOggContinued, granule_, serial_, page_sequence_,
                         std::span(packet_.data(), static_cast<std::size_t>(n))));
    ++page_sequence_;
  }
  // Erasing once after the loop avoids moving the remaining samples for each frame; it also brings
  // pcm_read_ back to zero.
  pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<std::ptrdiff_t>(pcm_read_));
  pcm_read_ = 0;
  return out;
}

broadcast::Bytes OpusEncoder::flush() {
  if (!encoder_) return {};
  const std::size_t frame = kFrameSize * (channels_ == 1 ? 1 : 2);
  // Silence fills the last frame: 500 waiting stereo samples become 1920. A buffer that is empty
  // or already whole is left alone.
  if (!pcm_.empty() && pcm_.size() % frame != 0) pcm_.resize((pcm_.size() / frame + 1) * frame, 0.0f);
  auto out = drain_frames(true);
  // Serial, granule, page number and headers_sent_ keep their values; init() is what starts a new
  // stream.
  pcm_.clear();
  carry_.clear();
  resample_pos_ = 0.0;
  return out;
}

}  // namespace app_lib::broadcast::encoders::opus
