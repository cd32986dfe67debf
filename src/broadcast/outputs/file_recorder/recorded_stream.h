// What a file recorder does for a WAV or FLAC stream it writes to a file. A stream
// cannot go back to its start, so its header states the length as not known (WAV:
// every size at its largest; FLAC: no total); a file can, so the header is brought up to
// what the file holds, while it grows and when it closes. And a FLAC stream whose
// packets were lost on the way (the recorder could not write them) would have a hole in
// its frame numbers: later frames are renumbered to follow the file's last one, so the
// file stays one unbroken stream.
//
//   RecordedStream stream;
//   stream.begin(first_packet);                  // the bytes the file begins with
//   auto bytes = stream.prepare(packet);         // what to write for the next packet
//   stream.written(fd, file_size);               // written: WAV sizes every half second
//   stream.finish(fd, file_size);                // at the end: WAV sizes, FLAC total
//
// Any other stream (MP3, Ogg) goes through as it is. Thread contract: one thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace app_lib::broadcast::outputs::file_recorder {

class RecordedStream {
 public:
  void begin(std::span<const std::uint8_t> first);
  std::span<const std::uint8_t> prepare(std::span<const std::uint8_t> packet);
  // The bytes `prepare` gave are in the file, which holds `size` bytes.
  void written(int fd, std::uint64_t size);
  void finish(int fd, std::uint64_t size);

 private:
  enum class Kind { None, Wav, Flac };
  struct Frames {
    std::uint64_t first = 0, last = 0;  // frame numbers
    std::uint32_t last_block = 0;       // samples in the last frame
  };
  void write_wav_sizes(int fd, std::uint64_t size);
  // The frames of a FLAC packet by their headers; none when it does not hold whole ones.
  static bool frames_of(std::span<const std::uint8_t> bytes, Frames& out);
  void count(const Frames& f);

  Kind kind_ = Kind::None;
  std::vector<std::uint8_t> header_;  // the stream's header as it came
  std::uint64_t audio_at_ = 0;        // where the samples or frames begin
  // WAV: where the size fields are, and the sample layout.
  std::size_t fact_at_ = 0;  // 0: no fact chunk
  std::size_t data_size_at_ = 0;
  std::uint32_t block_align_ = 0;
  std::uint32_t byte_rate_ = 0;
  std::uint64_t stated_for_ = 0;  // the file size the header last stated
  // FLAC: the fixed block size, the next frame number the file expects, the samples in it.
  std::uint32_t block_size_ = 0;
  bool numbered_ = false;  // a frame is in the file: next_ holds
  std::uint64_t next_ = 0;
  std::uint64_t samples_ = 0;
  Frames pending_{};  // the frames `prepare` gave, counted once written
  bool pending_frames_ = false;
  std::vector<std::uint8_t> renumbered_;
};

}  // namespace app_lib::broadcast::outputs::file_recorder
