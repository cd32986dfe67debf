/*
 * Recognises a WAV or FLAC stream from the file's first packet, then keeps the header and frame
 * numbers in step with what reaches the disk. Each later packet passes through prepare, the
 * caller's write, then written; state moves on only in written, so a refused write leaves the
 * numbering where it was. The header is patched from a kept copy or from counted samples, without
 * reading the file back. A first packet that fails a check leaves the kind at None, and packets
 * then pass unchanged.
 */
#include "broadcast/outputs/file_recorder/recorded_stream.h"

#include <algorithm>
#include <cstring>

#include "broadcast/encoders/flac/frames.h"
#include "broadcast/file_append.h"

namespace app_lib::broadcast::outputs::file_recorder {

namespace {

namespace flac = encoders::flac;

// STREAMINFO's total sample count: bytes 21 (low four bits) to 25 of the file.
constexpr std::size_t kFlacTotalAt = 21;
constexpr std::uint64_t kFlacLargestTotal = (1ull << 36) - 1;

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Values past 32 bits are held at 0xFFFFFFFF instead of wrapping to a small size.
void put_le32(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
  const auto x = static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFull));
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x >> (8 * i));
}

}  // namespace

void RecordedStream::begin(std::span<const std::uint8_t> first) {
  *this = RecordedStream();
  if (first.size() >= 12 && std::memcmp(first.data(), "RIFF", 4) == 0 &&
      std::memcmp(first.data() + 8, "WAVE", 4) == 0) {
    // Walk the chunks to the data chunk, noting the format and the fact chunk.
    for (std::size_t at = 12; at + 8 <= first.size();) {
      const std::uint32_t size = le32(first, at + 4);
      const auto id = first.subspan(at, 4);
      if (std::memcmp(id.data(), "data", 4) == 0) {
        // Without a usable format chunk before the data, write_wav_sizes would divide by zero.
        if (block_align_ == 0) return;
        data_size_at_ = at + 4;
        audio_at_ = at + 8;
        header_.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(audio_at_));
        kind_ = Kind::Wav;
        return;
      }
      if (std::memcmp(id.data(), "fmt ", 4) == 0 && size >= 16 && at + 8 + 16 <= first.size()) {
        byte_rate_ = le32(first, at + 16);
        block_align_ = static_cast<std::uint32_t>(first[at + 20] | (first[at + 21] << 8));
      }
      if (std::memcmp(id.data(), "fact", 4) == 0 && size >= 4) fact_at_ = at + 8;
      // Chunks are padded to an even length: a size of 17 moves on by 8 + 17 + 1 = 26 bytes.
      at += 8 + static_cast<std::size_t>(size) + (size & 1);
    }
    return;
  }
  // FLAC: STREAMINFO first, a fixed block size and no total yet (a stream's header).
  if (first.size() < 42 || std::memcmp(first.data(), "fLaC", 4) != 0 || (first[4] & 0x7F) != 0) return;
  const std::uint32_t min_block = static_cast<std::uint32_t>((first[8] << 8) | first[9]);
  const std::uint32_t max_block = static_cast<std::uint32_t>((first[10] << 8) | first[11]);
  const bool no_total =
      (first[kFlacTotalAt] & 0x0F) == 0 && first[22] == 0 && first[23] == 0 && first[24] == 0 && first[25] == 0;
  // count multiplies by one block size, so a stream with varying blocks is left alone.
  if (min_block != max_block || min_block == 0 || !no_total) return;
  for (std::size_t at = 4; at + 4 <= first.size();) {
    const bool last = (first[at] & 0x80) != 0;
    // The length is 24 bits, big-endian: 0, 0, 34 at offset 4 moves to 42.
    at += 4 + ((static_cast<std::size_t>(first[at + 1]) << 16) | (first[at + 2] << 8) | first[at + 3]);
    if (!last) continue;
    if (at > first.size()) return;
    audio_at_ = at;
    block_size_ = min_block;
    header_.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(at));
    kind_ = Kind::Flac;
    // Frames that came with the header are in the file with it.
    Frames f;
    if (at < first.size() && frames_of(first.subspan(at), f)) count(f);
    return;
  }
}

// Refusing a last number below the first keeps the subtraction in count from wrapping.
bool RecordedStream::frames_of(std::span<const std::uint8_t> bytes, Frames& out) {
  auto head = flac::read_frame_header(bytes);
  auto tail = flac::last_frame_header(bytes);
  if (!head || !tail || !head->fixed_block_size || !tail->fixed_block_size || tail->number < head->number) return false;
  out = {head->number, tail->number, tail->block_size};
  return true;
}

// With blocks of 4096, frames 10 to 12 and a last block of 1000 add 2 * 4096 + 1000 = 9192
// samples, and next_ becomes 13.
void RecordedStream::count(const Frames& f) {
  // Every frame but a stream's last is a whole block.
  samples_ += (f.last - f.first) * block_size_ + f.last_block;
  next_ = f.last + 1;
  numbered_ = true;
}

// The result views either the packet or renumbered_, so it must be written before the next call.
std::span<const std::uint8_t> RecordedStream::prepare(std::span<const std::uint8_t> packet) {
  pending_frames_ = false;
  if (kind_ != Kind::Flac) return packet;
  Frames f;
  if (!frames_of(packet, f)) return packet;
  pending_frames_ = true;
  pending_ = f;
  if (!numbered_ || f.first == next_) return packet;
  // Packets were lost since the file's last frame: this one's frames follow it.
  auto frames = flac::split_frames(packet);
  if (frames.empty()) return packet;
  renumbered_.clear();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    auto moved = flac::renumber_frame(frames[i], next_ + i);
    // The packet then goes out with its own numbers, and pending_ still holds those, so next_ will
    // follow them.
    if (moved.empty()) return packet;
    renumbered_.insert(renumbered_.end(), moved.begin(), moved.end());
  }
  // If next_ is 20, three frames numbered 25 to 27 become 20 to 22.
  pending_ = {next_, next_ + frames.size() - 1, f.last_block};
  return renumbered_;
}

void RecordedStream::written(int fd, std::uint64_t size) {
  if (pending_frames_) count(pending_);
  pending_frames_ = false;
  // Every half second of audio, as the WAV recorder does: a file cut off by a crash
  // plays to within that much of its end.
  if (kind_ == Kind::Wav && size - std::min(size, stated_for_) >= std::max<std::uint32_t>(byte_rate_ / 2, 1))
    write_wav_sizes(fd, size);
}

// The recorder also gets here before reopening a file it continues, so the counts are kept.
void RecordedStream::finish(int fd, std::uint64_t size) {
  if (kind_ == Kind::Wav) write_wav_sizes(fd, size);
  if (kind_ != Kind::Flac || samples_ == 0 || size < audio_at_) return;
  const std::uint64_t total = std::min(samples_, kFlacLargestTotal);
  // The top four bits of this byte belong to another field and are taken from the kept header.
  const std::uint8_t field[5] = {static_cast<std::uint8_t>((header_[kFlacTotalAt] & 0xF0) | ((total >> 32) & 0x0F)),
                                 static_cast<std::uint8_t>(total >> 24), static_cast<std::uint8_t>(total >> 16),
                                 static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total)};
  (void)write_over(fd, kFlacTotalAt, field);
}

void RecordedStream::write_wav_sizes(int fd, std::uint64_t size) {
  if (size < audio_at_) return;
  std::uint64_t data = size - audio_at_;
  // A partial sample block at the end is not stated: 1003 bytes with an alignment of 4 count as
  // 1000.
  data -= data % block_align_;
  auto h = header_;
  // The RIFF size leaves out its own first 8 bytes: audio at 44 with 1000 data bytes gives 1036.
  put_le32(h, 4, audio_at_ - 8 + data);
  if (fact_at_ != 0) put_le32(h, fact_at_, data / block_align_);
  put_le32(h, data_size_at_, data);
  // After a failed write stated_for_ stays put, so the next call to written tries again.
  if (write_over(fd, 0, h)) stated_for_ = size;
}

}  // namespace app_lib::broadcast::outputs::file_recorder
