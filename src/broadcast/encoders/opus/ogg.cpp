/*
 * Writes single-packet Ogg pages and measures pages already written. ogg_page() lays out a 27-byte
 * header, the segment table and the packet, then stores a checksum over the whole page. The
 * readers rely on the same layout: ogg_page_length() proves a page complete before
 * ogg_stream_header_length() looks inside it.
 */
#include "broadcast/encoders/opus/ogg.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace app_lib::broadcast::encoders::opus {

namespace {

const std::array<std::uint32_t, 256>& crc_table() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i << 24;
      // Runs one byte through the polynomial bit by bit, top bit first, so that ogg_crc32() needs
      // a single lookup per byte.
      for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  return table;
}

void put_le(broadcast::Bytes& out, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at, const char* magic) {
  const std::size_t n = std::strlen(magic);
  return bytes.size() >= at + n && std::memcmp(bytes.data() + at, magic, n) == 0;
}

// Where the packet of the single-packet page at `bytes` begins.
std::size_t payload_offset(std::span<const std::uint8_t> bytes) {
  // Reads byte 26, so callers first need a nonzero ogg_page_length().
  return 27 + static_cast<std::size_t>(bytes[26]);
}

}  // namespace

std::uint32_t ogg_crc32(std::span<const std::uint8_t> bytes) {
  const auto& table = crc_table();
  std::uint32_t crc = 0;
  for (std::uint8_t b : bytes) crc = table[((crc >> 24) ^ b) & 0xFF] ^ (crc << 8);
  return crc;
}

broadcast::Bytes ogg_page(std::uint8_t header_type, std::uint64_t granule, std::uint32_t serial, std::uint32_t sequence,
                          std::span<const std::uint8_t> packet) {
  // A packet ends at the first segment shorter than 255, so there is always one more than the full
  // ones: 300 bytes give 255, 45 and 510 bytes give 255, 255, 0. The count must fit one byte,
  // which holds for packets up to 65024 bytes.
  const std::size_t lacing = packet.size() / 255 + 1;
  broadcast::Bytes page(27 + lacing + packet.size(), 0);
  std::memcpy(page.data(), "OggS", 4);
  page[4] = 0;
  page[5] = header_type;
  put_le(page, 6, granule, 8);
  put_le(page, 14, serial, 4);
  put_le(page, 18, sequence, 4);
  page[26] = static_cast<std::uint8_t>(lacing);
  std::fill_n(page.begin() + 27, lacing - 1, std::uint8_t{255});
  page[27 + lacing - 1] = static_cast<std::uint8_t>(packet.size() % 255);
  std::copy(packet.begin(), packet.end(), page.begin() + static_cast<std::ptrdiff_t>(27 + lacing));
  // Must be the last write: the checksum covers the finished page with its own four bytes still
  // zero.
  put_le(page, 22, ogg_crc32(page), 4);
  return page;
}

std::size_t ogg_page_length(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 27 || !starts_with(bytes, 0, "OggS")) return 0;
  const std::size_t segments = bytes[26];
  if (bytes.size() < 27 + segments) return 0;
  std::size_t body = 0;
  // The table may describe several packets or none; the body is the sum of its entries in either
  // case.
  for (std::size_t i = 0; i < segments; ++i) body += bytes[27 + i];
  const std::size_t total = 27 + segments + body;
  return bytes.size() >= total ? total : 0;
}

std::size_t ogg_stream_header_length(std::span<const std::uint8_t> bytes) {
  const std::size_t head = ogg_page_length(bytes);
  // The length test comes first because it guarantees that bytes 5 and 26 exist.
  if (head == 0 || !(bytes[5] & kOggBeginOfStream) || !starts_with(bytes, payload_offset(bytes), "OpusHead")) return 0;
  auto rest = bytes.subspan(head);
  const std::size_t tags = ogg_page_length(rest);
  if (tags == 0 || !starts_with(rest, payload_offset(rest), "OpusTags")) return 0;
  // With the packets this encoder builds, that is 47 + 57 = 104 bytes.
  return head + tags;
}

}  // namespace app_lib::broadcast::encoders::opus
