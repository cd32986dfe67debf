/*
 * Serialises WAV headers and appends sample bytes to a file through a memory buffer. The write
 * methods turn samples into bytes in `pending_`, `buffered` decides when `flush_pending` passes
 * them to `append_whole`, and `data_bytes_` advances only once that append succeeds. It thus
 * serves both as the next write offset (after the header) and as the source of the header's sizes.
 * `create_file` puts down a header for zero bytes, which later header writes replace in place,
 * after the buffer is flushed.
 */
#include "broadcast/encoders/wav/wav_writer.h"

#include <fmt/format.h>

#include "broadcast/file_append.h"

namespace app_lib::broadcast::encoders::wav {

namespace {

// RIFF numbers are little-endian, so the low byte goes first: 0xFFFE is stored as FE FF.
void put_u16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(v & 0xff);
  b.push_back(v >> 8);
}
void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xff);
}
// Without the clamp a size past 4 GiB would wrap to a small number: 0x100000010 would read as 16
// bytes.
std::uint32_t clamp_u32(std::uint64_t v) {
  return v > 0xffffffffull ? 0xffffffffu : static_cast<std::uint32_t>(v);
}

// Samples collect up to this many bytes before they go to the file.
constexpr std::size_t kBufferBytes = 8192;

}  // namespace

// The float header is 12 (RIFF) + 48 (fmt) + 12 (fact) + 8 (data) = 80 bytes, the integer one 12 +
// 24 + 8 = 44. This is also the file offset of the first sample, so it must match what
// `header_with` emits.
std::size_t wav_header_size(const WavSpec& layout) {
  return layout.is_float ? 80 : 44;
}

namespace {

// The header with the given size fields (RIFF, fact, data), which are clamped to 32 bits.
std::vector<std::uint8_t> header_with(const WavSpec& layout, std::uint64_t riff, std::uint64_t frames,
                                      std::uint64_t data) {
  std::vector<std::uint8_t> h;
  h.reserve(wav_header_size(layout));
  // Bytes in one frame, a sample for every channel: 2 channels at 24 bits give 2 * 3 = 6.
  const std::uint16_t block_align = layout.channels * (layout.bits_per_sample / 8);
  const std::uint32_t fmt_size = layout.is_float ? 40 : 16;
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  put_u32(h, clamp_u32(riff));
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_u32(h, fmt_size);
  // Float samples go in the extensible form, with the fact chunk that readers of a
  // format other than integer PCM expect.
  put_u16(h, layout.is_float ? 0xFFFE : 1);
  put_u16(h, layout.channels);
  put_u32(h, layout.sample_rate);
  put_u32(h, layout.sample_rate * block_align);
  put_u16(h, block_align);
  put_u16(h, layout.bits_per_sample);
  if (layout.is_float) {
    // The 22 bytes are 2 for the valid bits, 4 for the channel mask and 16 for the subformat GUID;
    // with this size field they raise the fmt chunk from 16 to 40.
    put_u16(h, 22);                                                           // size of the extension
    put_u16(h, layout.bits_per_sample);                                       // valid bits
    // Beyond two channels the mask is 0, which assigns no speaker positions.
    put_u32(h, layout.channels == 1 ? 0x4 : layout.channels == 2 ? 0x3 : 0);  // front centre; front left and right
    put_u16(h, 3);                                                            // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
    h.insert(h.end(), {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    h.insert(h.end(), {'f', 'a', 'c', 't'});
    put_u32(h, 4);
    put_u32(h, clamp_u32(frames));
  }
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  put_u32(h, clamp_u32(data));
  return h;
}

}  // namespace

std::vector<std::uint8_t> wav_header(const WavSpec& layout, std::uint64_t data_bytes) {
  const std::uint16_t block_align = layout.channels * (layout.bits_per_sample / 8);
  // The RIFF size leaves out its own tag and size field, hence the 8: 1000 bytes of 16-bit stereo
  // give 1036 and 250 frames. A layout with no channels or under 8 bits has a zero block size and
  // must not reach the division.
  return header_with(layout, wav_header_size(layout) - 8 + data_bytes, block_align ? data_bytes / block_align : 0,
                     data_bytes);
}

std::vector<std::uint8_t> wav_stream_header(const WavSpec& layout) {
  constexpr std::uint64_t kUnknown = 0xFFFFFFFFull;
  return header_with(layout, kUnknown, kUnknown, kUnknown);
}

std::expected<std::unique_ptr<WavWriter>, std::string> WavWriter::create_file(const std::filesystem::path& path,
                                                                              const WavSpec& layout) {
  const auto b = layout.bits_per_sample;
  // Float is held to 32 bits because `write_f32` copies 4 bytes per sample. The layout is checked
  // before the file is opened, so a refused one touches no file.
  if (layout.is_float ? b != 32 : (b != 16 && b != 24 && b != 32))
    return std::unexpected(fmt::format("unsupported WAV sample width: {} bits", b));
  if (layout.channels == 0) return std::unexpected(std::string("WAV needs at least one channel"));
  auto opened = support::open_regular_file(path.string(), support::FileMode::Create);
  if (!opened) return std::unexpected(opened.error());
  std::unique_ptr<WavWriter> w(new WavWriter(std::move(*opened), layout));
  auto header = wav_header(layout, 0);
  if (auto r = append_whole(w->file_.get(), 0, header); !r) return std::unexpected(r.error());
  return w;
}

WavWriter::WavWriter(support::FileDescriptor file, WavSpec layout)
    : file_(std::move(file)), spec_(layout), header_bytes_(wav_header_size(layout)) {
  // The threshold is tested after a call's samples are all in, so the buffer can pass 8192 bytes;
  // the spare room saves reallocations.
  pending_.reserve(kBufferBytes * 2);
}

WavWriter::~WavWriter() {
  (void)finalize();
}

std::expected<void, std::string> WavWriter::write_i16(std::span<const std::int16_t> samples) {
  if (file_.get() < 0) return std::unexpected(std::string("file already closed"));
  const std::size_t width = spec_.bits_per_sample / 8;
  for (auto s : samples) {
    // The sign is extended to 32 bits before the bytes are taken, so at 16 bits -2 is stored as FE
    // FF.
    const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(s));
    for (std::size_t i = 0; i < width; ++i) pending_.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xff));
  }
  return buffered();
}

std::expected<void, std::string> WavWriter::write_int(std::span<const std::int32_t> samples) {
  if (file_.get() < 0) return std::unexpected(std::string("file already closed"));
  const std::size_t width = spec_.bits_per_sample / 8;
  for (auto s : samples) {
    // Only the low bytes are kept: at 24 bits 0x00123456 becomes 56 34 12, and a value outside the
    // width loses its top bits instead of being clamped.
    const auto v = static_cast<std::uint32_t>(s);
    for (std::size_t i = 0; i < width; ++i) pending_.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xff));
  }
  return buffered();
}

std::expected<void, std::string> WavWriter::write_f32(std::span<const float> samples) {
  if (file_.get() < 0) return std::unexpected(std::string("file already closed"));
  // The floats' memory is copied as it lies, which matches the file's byte order on a
  // little-endian host.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
  pending_.insert(pending_.end(), bytes, bytes + samples.size() * 4);
  return buffered();
}

std::expected<void, std::string> WavWriter::buffered() {
  // After a refused write every call writes at once: it answers whether the file takes
  // samples again.
  if (pending_.size() >= kBufferBytes || !error_.empty()) return flush_pending();
  // Success here means only that the samples are buffered; a later call may still report their
  // loss.
  return {};
}

// The buffer is emptied on failure too, so a refused block is not retried. As `data_bytes_` stays
// put, the next block lands at the same offset and leaves no gap.
std::expected<void, std::string> WavWriter::flush_pending() {
  if (file_.get() < 0) return std::unexpected(std::string("file already closed"));
  if (pending_.empty()) return {};
  auto r = append_whole(file_.get(), header_bytes_ + data_bytes_, pending_);
  if (r) {
    data_bytes_ += pending_.size();
    error_.clear();
  } else {
    lost_bytes_ += pending_.size();
    error_ = r.error();
  }
  pending_.clear();
  return r;
}

// Overwrites without the truncation `append_whole` does on failure, which at offset 0 would
// discard the samples.
std::expected<void, std::string> WavWriter::write_header() {
  return write_over(file_.get(), 0, wav_header(spec_, data_bytes_));
}

std::expected<void, std::string> WavWriter::sync_header() {
  // After a refused flush the header keeps its earlier, smaller sizes, which the file still
  // covers.
  if (auto r = flush_pending(); !r) return r;
  return write_header();
}

std::expected<void, std::string> WavWriter::finalize() {
  // A second call succeeds and does nothing, so the destructor may follow an explicit `finalize`.
  if (file_.get() < 0) return {};
  // The header states what the file holds, whatever the last write did.
  auto flushed = flush_pending();
  auto header = write_header();
  file_ = support::FileDescriptor();
  if (!flushed) return flushed;
  return header;
}

}  // namespace app_lib::broadcast::encoders::wav
