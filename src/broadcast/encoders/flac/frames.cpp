/*
 * Parses FLAC frame headers and uses that parser to renumber a frame, find the last frame of a
 * buffer and cut a buffer into frames. A frame does not state its byte length, and a sync code can
 * turn up by chance inside audio data. A boundary therefore counts only when the header passes its
 * checks and CRC-8 and the CRC-16 over the whole frame agrees. The spans from split_frames() point
 * into the caller's buffer, which must outlive them.
 */
#include "broadcast/encoders/flac/frames.h"

#include <array>

namespace app_lib::broadcast::encoders::flac {

namespace {

// CRC-8 (x^8 + x^2 + x + 1) and CRC-16 (x^16 + x^15 + x^2 + 1), both starting at zero,
// most significant bit first, as the frame header and frame footer carry them.
constexpr std::array<std::uint8_t, 256> kCrc8 = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    // Bits shifted above bit 7 never affect the lower ones and the cast drops them. For i = 1,
    // seven shifts give 0x80 and the eighth gives 0x107, stored as 0x07.
    unsigned c = i;
    for (int b = 0; b < 8; ++b) c = (c & 0x80) ? ((c << 1) ^ 0x07) : (c << 1);
    t[i] = static_cast<std::uint8_t>(c);
  }
  return t;
}();

constexpr std::array<std::uint16_t, 256> kCrc16 = [] {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    // The byte starts in the upper half because the CRC takes the highest bit first; entry 1 comes
    // out as 0x8005.
    unsigned c = i << 8;
    for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? ((c << 1) ^ 0x8005) : (c << 1);
    t[i] = static_cast<std::uint16_t>(c);
  }
  return t;
}();

// Length of the coded number whose first byte is `first`; 0 when no number starts so.
std::size_t coded_length(std::uint8_t first) {
  // The leading one bits give the length, as in UTF-8 but up to seven bytes: 0xC4 gives 2. A
  // continuation byte (10xxxxxx) and 0xFF give 0.
  if ((first & 0x80) == 0) return 1;
  if ((first & 0xE0) == 0xC0) return 2;
  if ((first & 0xF0) == 0xE0) return 3;
  if ((first & 0xF8) == 0xF0) return 4;
  if ((first & 0xFC) == 0xF8) return 5;
  if ((first & 0xFE) == 0xFC) return 6;
  if (first == 0xFE) return 7;
  return 0;
}

void put_coded(Bytes& out, std::uint64_t v) {
  if (v < 0x80) {
    out.push_back(static_cast<std::uint8_t>(v));
    return;
  }
  // From two to six bytes, n bytes hold 5n + 1 bits, so two reach up to 2047. A number of 2^31 or
  // more takes seven, which read_frame_header() refuses in a fixed-block-size frame.
  std::size_t n = 2;
  while (n < 7 && v >= (std::uint64_t{1} << (5 * n + 1))) ++n;
  // For 300, n is 2 and the prefix 0xC0; the bytes are 0xC4 (300 >> 6 is 4) and 0xAC (the low six
  // bits, 0x2C).
  const std::uint8_t prefix = static_cast<std::uint8_t>(0xFF00 >> n);
  out.push_back(static_cast<std::uint8_t>(prefix | (n == 7 ? 0 : (v >> (6 * (n - 1))))));
  for (std::size_t i = n - 1; i > 0; --i)
    out.push_back(static_cast<std::uint8_t>(0x80 | ((v >> (6 * (i - 1))) & 0x3F)));
}

bool has_sync(std::span<const std::uint8_t> b) {
  // The lowest bit of the second byte is left out of the test: it tells fixed from variable block
  // size.
  return b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xFE) == 0xF8;
}

}  // namespace

std::uint8_t crc8(std::span<const std::uint8_t> bytes) {
  std::uint8_t c = 0;
  for (auto b : bytes) c = kCrc8[c ^ b];
  return c;
}

std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
  std::uint16_t c = 0;
  for (auto b : bytes) c = static_cast<std::uint16_t>((c << 8) ^ kCrc16[(c >> 8) ^ b]);
  return c;
}

std::optional<FrameHeader> read_frame_header(std::span<const std::uint8_t> b) {
  // Six bytes are the least a header can have: four fixed ones, a one-byte number and the CRC-8.
  if (b.size() < 6 || !has_sync(b)) return std::nullopt;
  FrameHeader h;
  h.fixed_block_size = (b[1] & 1) == 0;
  const unsigned block_code = b[2] >> 4;
  const unsigned rate_code = b[2] & 0x0F;
  const unsigned channels = b[3] >> 4;
  const unsigned width_code = (b[3] >> 1) & 7;
  // Codes the format reserves or forbids; refusing them also weeds out chance sync codes.
  if (block_code == 0 || rate_code == 15 || channels > 10 || width_code == 3 || (b[3] & 1) != 0) return std::nullopt;
  const std::size_t n = coded_length(b[4]);
  if (n == 0 || (n == 7 && h.fixed_block_size) || b.size() < 4 + n + 1) return std::nullopt;
  // The mask keeps the first byte's payload: 0xC4 gives 4, and with 0xAC the loop makes 4 * 64 +
  // 44 = 300.
  std::uint64_t number = n == 1 ? b[4] : (n == 7 ? 0 : (b[4] & (0x7F >> n)));
  for (std::size_t i = 1; i < n; ++i) {
    if ((b[4 + i] & 0xC0) != 0x80) return std::nullopt;
    number = (number << 6) | (b[4 + i] & 0x3F);
  }
  std::size_t at = 4 + n;
  // Reads a big-endian value and moves `at` past it, so the block size must be taken before the
  // sample rate, their order in the header.
  auto take = [&](std::size_t count) -> std::optional<std::uint32_t> {
    if (b.size() < at + count) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < count; ++i) v = (v << 8) | b[at + i];
    at += count;
    return v;
  };
  if (block_code == 1) {
    h.block_size = 192;
  } else if (block_code <= 5) {
    h.block_size = 576u << (block_code - 2);
  } else if (block_code <= 7) {
    // The stored value is the size minus one: 4095 means 4096 samples.
    auto v = take(block_code == 6 ? 1 : 2);
    if (!v) return std::nullopt;
    h.block_size = *v + 1;
  } else {
    h.block_size = 256u << (block_code - 8);
  }
  // The rate itself is not needed; its bytes are read only to reach the CRC-8.
  if (rate_code >= 12 && !take(rate_code == 12 ? 1 : 2)) return std::nullopt;
  if (b.size() < at + 1 || crc8(b.first(at)) != b[at]) return std::nullopt;
  h.number = number;
  h.length = at + 1;
  return h;
}

Bytes renumber_frame(std::span<const std::uint8_t> frame, std::uint64_t number) {
  auto h = read_frame_header(frame);
  if (!h || !h->fixed_block_size || frame.size() < h->length + 2) return {};
  const std::size_t old_coded = coded_length(frame[4]);
  Bytes out;
  // The coded number can grow by six bytes at most, from one to seven.
  out.reserve(frame.size() + 6);
  out.insert(out.end(), frame.begin(), frame.begin() + 4);
  put_coded(out, number);
  // Keeps the optional block size and rate bytes, stopping before the old CRC-8.
  out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(4 + old_coded),
             frame.begin() + static_cast<std::ptrdiff_t>(h->length - 1));
  out.push_back(crc8(out));
  out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(h->length), frame.end() - 2);
  // Made last, since it covers the new number and the new CRC-8 as well as the audio.
  const std::uint16_t c = crc16(out);
  out.push_back(static_cast<std::uint8_t>(c >> 8));
  out.push_back(static_cast<std::uint8_t>(c & 0xFF));
  return out;
}

std::optional<FrameHeader> last_frame_header(std::span<const std::uint8_t> b) {
  if (b.size() < 8) return std::nullopt;
  const std::uint16_t stated = static_cast<std::uint16_t>((b[b.size() - 2] << 8) | b[b.size() - 1]);
  // Starts at the last place where a smallest header and a CRC-16 fit, and counts down to 0
  // without wrapping. The direction matters: a CRC run over a frame and its own footer returns to
  // zero, so a run of whole frames would match from an earlier frame's start too.
  for (std::size_t at = b.size() - 8 + 1; at-- > 0;) {
    auto rest = b.subspan(at);
    if (!has_sync(rest)) continue;
    auto h = read_frame_header(rest);
    if (!h || rest.size() < h->length + 2) continue;
    if (crc16(rest.first(rest.size() - 2)) == stated) return h;
  }
  return std::nullopt;
}

std::vector<std::span<const std::uint8_t>> split_frames(std::span<const std::uint8_t> b) {
  std::vector<std::span<const std::uint8_t>> frames;
  std::size_t start = 0;
  while (start < b.size()) {
    auto h = read_frame_header(b.subspan(start));
    if (!h) return {};
    // The frame ends where the next one begins, or at the end, with its CRC-16 before.
    std::size_t end = 0;
    // Goes forward and takes the first match, because a later end could also match and swallow
    // several frames.
    for (std::size_t at = start + h->length + 2; at <= b.size(); ++at) {
      if (at < b.size() && !(has_sync(b.subspan(at)) && read_frame_header(b.subspan(at)))) continue;
      const std::uint16_t stated = static_cast<std::uint16_t>((b[at - 2] << 8) | b[at - 1]);
      if (crc16(b.subspan(start, at - 2 - start)) == stated) {
        end = at;
        break;
      }
    }
    // One frame without a valid end discards the whole result, so a caller never gets part of a
    // run.
    if (end == 0) return {};
    frames.push_back(b.subspan(start, end - start));
    start = end;
  }
  return frames;
}

}  // namespace app_lib::broadcast::encoders::flac
