// A PCM output that encodes the mix into a FLAC file continuously, one frame of 4096
// samples per channel at a time, and rewrites STREAMINFO (total samples, MD5) at `stop`.
// A tail shorter than 16 samples per channel is padded with silence to 16.
// Every half second of audio the finished frames go to the file whole and STREAMINFO's
// total is brought up to them, so a recording cut off by a crash or a kill ends on a
// whole frame and passes `flac -t` up to its last half second.
// A write the disk refuses (full) costs those frames only: the file is cut back to its
// last whole frame, later frames are numbered on from there, and each later send tries
// to write again, answering the cause until a write succeeds. A file that lost frames
// ends with STREAMINFO's total and frame sizes true to what it holds and no MD5 (which
// would no longer match).
// Thread contract: the pipeline's caller thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "broadcast/output.h"
#include "support/regular_file.h"

#include <FLAC/stream_encoder.h>

namespace app_lib::broadcast::outputs::flac_recorder {

class FlacRecorder final : public broadcast::PcmSink {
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
  void stop() override;

  std::uint64_t samples_written() const { return samples_fed_; }
  // Frames the file holds.
  std::uint64_t frames_in_file() const { return frames_kept_; }

 private:
  struct PendingFrame {
    std::size_t offset;  // in `pending_`
    std::size_t size;
    std::uint32_t samples;  // per channel
    std::uint64_t number;   // the number libFLAC gave it
  };

  // libFLAC's byte sink: the stream header and the frames collect in `pending_` until the
  // next sync; a rewrite of the header (the final STREAMINFO) goes to the file at once.
  static FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                 std::uint32_t samples, std::uint32_t, void* self);
  static FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self);
  static FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self);
  void collect(const std::uint8_t* bytes, std::size_t n, std::uint32_t samples);
  // Appends the pending bytes to the file whole (frames renumbered after a loss); on a
  // refusal they are dropped and the file keeps its last whole frame.
  bool flush_pending();
  // Puts the pending frames into the file, then the total they hold into STREAMINFO.
  std::expected<void, std::string> sync();
  // After frames were lost: STREAMINFO's frame sizes and total as the file holds them, no MD5.
  void correct_stream_info();
  // Why `enc` stopped: the file's write error, else libFLAC's state.
  std::string failure_text(const FLAC__StreamEncoder* enc) const;
  void close_file();

  std::filesystem::path path_;
  std::uint32_t sample_rate_;
  std::uint32_t bits_;
  std::uint8_t channels_;
  std::string id_;
  FLAC__StreamEncoder* encoder_ = nullptr;
  support::FileDescriptor file_;
  std::vector<std::int32_t> converted_;
  std::uint64_t samples_fed_ = 0;  // per channel
  std::vector<std::uint8_t> pending_;
  std::vector<PendingFrame> pending_frames_;
  std::uint64_t pending_samples_ = 0;  // per channel, in the frames of `pending_`
  std::uint64_t frames_made_ = 0;      // frames libFLAC has handed over
  std::uint64_t frames_kept_ = 0;      // frames in the file: the next one's number
  std::uint64_t file_bytes_ = 0;       // bytes in the file (the pending ones follow them)
  std::uint64_t header_bytes_ = 0;     // the stream header's, at the file's start
  std::uint64_t position_ = 0;         // where libFLAC writes next, as it counts
  std::uint64_t stream_end_ = 0;       // the end of everything libFLAC wrote, as it counts
  std::uint64_t synced_samples_ = 0;   // per channel, in the file's frames
  std::uint64_t samples_since_sync_ = 0;
  std::uint64_t lost_samples_ = 0;               // per channel, in frames the file refused
  std::uint32_t min_frame_ = 0, max_frame_ = 0;  // sizes of the frames in the file
  std::string write_error_;                      // why the last write failed; empty once one succeeds
  bool total_patchable_ = false;
};

}  // namespace app_lib::broadcast::outputs::flac_recorder
