// A PCM output that encodes the mix into a FLAC file continuously, one frame of 4096
// samples per channel at a time, and rewrites STREAMINFO (total samples, MD5) at `stop`.
// A tail shorter than 16 samples per channel is padded with silence to 16.
// Every half second of audio the finished frames go to the file whole and STREAMINFO's
// total is brought up to them, so a recording cut off by a crash or a kill ends on a
// whole frame and passes `flac -t` up to its last half second.
// Thread contract: the pipeline's caller thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "broadcast/output.h"

#include <FLAC/stream_encoder.h>

namespace app_lib::broadcast::outputs::flac_recorder {

class FlacRecorder final : public broadcast::Output {
 public:
  FlacRecorder(std::filesystem::path path, std::uint32_t sample_rate, std::uint32_t bits_per_sample,
               std::uint8_t channels)
      : path_(std::move(path)),
        sample_rate_(sample_rate),
        bits_(bits_per_sample),
        channels_(channels),
        id_(path_.string()) {}
  ~FlacRecorder() override { stop(); }
  FlacRecorder(const FlacRecorder&) = delete;
  FlacRecorder& operator=(const FlacRecorder&) = delete;

  const std::string& id() const override { return id_; }
  broadcast::Status start() override;
  // Unlike the stream encoders, a recorder that cannot write says so.
  broadcast::Status send_pcm(const broadcast::AudioFrame& frame) override;
  broadcast::Status send_encoded(std::span<const std::uint8_t>) override {
    return broadcast::encoded_not_supported(id_);
  }
  void stop() override;

  std::uint64_t samples_written() const { return samples_fed_; }

 private:
  // libFLAC's byte sink: frames collect in `pending_` until the next sync; anything
  // written elsewhere than the end (the final STREAMINFO) goes to the file at once.
  static FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                 std::uint32_t samples, std::uint32_t, void* self);
  static FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self);
  static FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self);
  bool write_at(std::uint64_t offset, const std::uint8_t* bytes, std::size_t n);
  bool flush_pending();
  // Puts the pending frames into the file, then the total they hold into STREAMINFO.
  std::expected<void, std::string> sync();
  // Why `enc` stopped: the file's write error, else libFLAC's state.
  std::string failure_text(const FLAC__StreamEncoder* enc) const;
  void close_file();

  std::filesystem::path path_;
  std::uint32_t sample_rate_;
  std::uint32_t bits_;
  std::uint8_t channels_;
  std::string id_;
  FLAC__StreamEncoder* encoder_ = nullptr;
  int fd_ = -1;
  std::vector<std::int32_t> converted_;
  std::uint64_t samples_fed_ = 0;  // per channel
  std::vector<std::uint8_t> pending_;
  std::uint64_t pending_samples_ = 0;  // per channel, in the frames of `pending_`
  std::uint64_t file_bytes_ = 0;       // bytes in the file (the pending ones follow them)
  std::uint64_t position_ = 0;         // where libFLAC writes next
  std::uint64_t synced_samples_ = 0;   // per channel, in the file's frames
  std::uint64_t samples_since_sync_ = 0;
  std::string write_error_;  // set when the file refused a write
  bool total_patchable_ = false;
};

}  // namespace app_lib::broadcast::outputs::flac_recorder
