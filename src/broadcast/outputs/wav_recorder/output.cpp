#include "broadcast/outputs/wav_recorder/output.h"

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
    converted_.resize(frame.samples.size());
    for (std::size_t i = 0; i < frame.samples.size(); ++i) converted_[i] = broadcast::to_i16(frame.samples[i]);
    r = writer_->write_i16(converted_);
  }
  if (!r) return std::unexpected(fmt::format("WavWriter write_sample: {}", r.error()));
  return {};
}

void WavRecorder::stop() {
  if (!writer_) return;
  auto w = std::move(writer_);
  if (auto r = w->finalize(); r)
    support::log_info(kLog, "[wav_recorder] finalized '{}'", id_);
  else
    support::log_error(kLog, "[wav_recorder] finalize error for '{}': {}", id_, r.error());
}

}  // namespace app_lib::broadcast::outputs::wav_recorder
