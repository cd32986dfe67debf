/*
 * Records blocks of float samples into a WAV file, either as they are or converted to integers
 * first. start opens the writer, send_pcm appends to it and refreshes the header at intervals, and
 * stop finalizes it. The writer pointer doubles as the open state: while it is null, send_pcm and
 * stop do nothing.
 */
#include "broadcast/outputs/wav_recorder/output.h"

#include <algorithm>

#include <fmt/format.h>

#include "broadcast/outputs/file_recorder/output.h"
#include "support/log.h"

namespace app_lib::broadcast::outputs::wav_recorder {

namespace {
constexpr support::ModulePath kLog{__FILE__};
}

broadcast::Status WavRecorder::start() {
  if (auto r = file_recorder::create_parent_folders(path_); !r) return r;
  const bool is_float = bits_ == 32;
  auto w = encoders::wav::WavWriter::create_file(path_, {channels_, sample_rate_, bits_, is_float});
  if (!w) return std::unexpected(fmt::format("WavWriter::create '{}': {}", id_, w.error()));
  stop();
  writer_ = std::move(*w);
  frames_since_sync_ = 0;
  converted_.reserve(8192);
  support::log_info(kLog, "[wav_recorder] opened '{}' ({}-bit, {}Hz, {}ch)", id_, bits_, sample_rate_, channels_);
  return {};
}

broadcast::Status WavRecorder::send_pcm(const broadcast::AudioFrame& frame) {
  if (!writer_) return {};
  broadcast::Status r;
  if (bits_ == 32) {
    r = writer_->write_f32(frame.samples);
  } else {
    // The buffer is a member so that its memory is reused from block to block.
    converted_.resize(frame.samples.size());
    for (std::size_t i = 0; i < frame.samples.size(); ++i)
      converted_[i] = broadcast::to_int_bits(frame.samples[i], bits_);
    r = writer_->write_int(converted_);
  }
  if (!r) return std::unexpected(fmt::format("WavWriter write_sample: {}", r.error()));
  // The header follows the samples every half second of audio, so a process that is
  // killed leaves a file that plays to within that much of its end.
  frames_since_sync_ += frame.samples.size() / std::max<std::uint8_t>(channels_, 1);
  // At 44100 Hz the threshold is 22050 frames. Stereo blocks of 1024 samples add 512 each, so the
  // 44th block, at 22528, triggers the update.
  if (frames_since_sync_ >= sync_frames()) {
    frames_since_sync_ = 0;
    if (auto synced = writer_->sync_header(); !synced)
      return std::unexpected(fmt::format("WavWriter update_header: {}", synced.error()));
  }
  return {};
}

void WavRecorder::stop() {
  if (!writer_) return;
  // Moving the writer out first leaves writer_ null, so the destructor's stop after an explicit
  // one does not finalize twice.
  auto w = std::move(writer_);
  if (auto r = w->finalize(); r)
    support::log_info(kLog, "[wav_recorder] finalized '{}'", id_);
  else
    support::log_error(kLog, "[wav_recorder] finalize error for '{}': {}", id_, r.error());
}

}  // namespace app_lib::broadcast::outputs::wav_recorder
