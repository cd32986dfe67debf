#include "broadcast/encoders/wav/wav_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "support/regular_file.h"

namespace app_lib::broadcast::encoders::wav {

namespace {

void put_u16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(v & 0xff);
  b.push_back(v >> 8);
}
void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xff);
}
std::uint32_t clamp_u32(std::uint64_t v) {
  return v > 0xffffffffull ? 0xffffffffu : static_cast<std::uint32_t>(v);
}

std::string errno_text() {
  return std::strerror(errno);
}

}  // namespace

std::size_t wav_header_size(const WavSpec& layout) {
  return layout.is_float ? 80 : 44;
}

std::vector<std::uint8_t> wav_header(const WavSpec& layout, std::uint64_t data_bytes) {
  std::vector<std::uint8_t> h;
  h.reserve(wav_header_size(layout));
  const std::uint16_t block_align = layout.channels * (layout.bits_per_sample / 8);
  const std::uint32_t fmt_size = layout.is_float ? 40 : 16;
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  put_u32(h, clamp_u32(wav_header_size(layout) - 8 + data_bytes));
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
    put_u16(h, 22);                                                           // size of the extension
    put_u16(h, layout.bits_per_sample);                                       // valid bits
    put_u32(h, layout.channels == 1 ? 0x4 : layout.channels == 2 ? 0x3 : 0);  // front centre; front left and right
    put_u16(h, 3);                                                            // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
    h.insert(h.end(), {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    h.insert(h.end(), {'f', 'a', 'c', 't'});
    put_u32(h, 4);
    put_u32(h, clamp_u32(block_align ? data_bytes / block_align : 0));
  }
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  put_u32(h, clamp_u32(data_bytes));
  return h;
}

std::expected<std::unique_ptr<WavWriter>, std::string> WavWriter::create_file(const std::filesystem::path& path,
                                                                              const WavSpec& layout) {
  const auto b = layout.bits_per_sample;
  if (layout.is_float ? b != 32 : (b != 16 && b != 24 && b != 32))
    return std::unexpected(fmt::format("unsupported WAV sample width: {} bits", b));
  if (layout.channels == 0) return std::unexpected(std::string("WAV needs at least one channel"));
  auto opened = support::open_regular_stream(path.string(), support::FileMode::Create);
  if (!opened) return std::unexpected(opened.error());
  std::FILE* f = *opened;
  std::unique_ptr<WavWriter> w(new WavWriter(f, layout));
  std::setvbuf(f, w->buffer_, _IOFBF, sizeof w->buffer_);
  auto header = wav_header(layout, 0);
  if (auto r = w->put(header.data(), header.size()); !r) return std::unexpected(r.error());
  return w;
}

WavWriter::~WavWriter() {
  if (file_) (void)finalize();
}

std::expected<void, std::string> WavWriter::put(const void* data, std::size_t n) {
  if (!file_) return std::unexpected(std::string("file already closed"));
  if (n && std::fwrite(data, 1, n, file_) != n) return std::unexpected(errno_text());
  return {};
}

std::expected<void, std::string> WavWriter::write_i16(std::span<const std::int16_t> samples) {
  const std::size_t width = spec_.bits_per_sample / 8;
  scratch_.resize(samples.size() * width);
  std::uint8_t* p = scratch_.data();
  for (auto s : samples) {
    std::int32_t v = s;
    for (std::size_t i = 0; i < width; ++i)
      *p++ = static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff);
  }
  auto r = put(scratch_.data(), scratch_.size());
  if (r) data_bytes_ += scratch_.size();
  return r;
}

std::expected<void, std::string> WavWriter::write_f32(std::span<const float> samples) {
  auto r = put(samples.data(), samples.size() * 4);
  if (r) data_bytes_ += samples.size() * 4;
  return r;
}

std::expected<void, std::string> WavWriter::sync_header() {
  if (!file_) return std::unexpected(std::string("file already closed"));
  if (std::fflush(file_) != 0) return std::unexpected(errno_text());
  // pwrite leaves the stream's position at the end, where the next samples go.
  auto header = wav_header(spec_, data_bytes_);
  if (::pwrite(fileno(file_), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
    return std::unexpected(errno_text());
  return {};
}

std::expected<void, std::string> WavWriter::finalize() {
  if (!file_) return {};
  std::string error;
  auto header = wav_header(spec_, data_bytes_);
  if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0 ||
      std::fwrite(header.data(), 1, header.size(), file_) != header.size() || std::fflush(file_) != 0)
    error = errno_text();
  if (std::fclose(file_) != 0 && error.empty()) error = errno_text();
  file_ = nullptr;
  if (!error.empty()) return std::unexpected(error);
  return {};
}

}  // namespace app_lib::broadcast::encoders::wav
