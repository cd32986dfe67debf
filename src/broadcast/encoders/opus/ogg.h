// Ogg pages as the Opus encoder writes them (one packet per page) and the few reads
// the outputs need: the length of a page, and the header pages that open an Ogg Opus
// stream, so that an output cutting the stream into pieces can start each with them.
//
//   Bytes page = ogg_page(kOggBeginOfStream, 0, serial, 0, opus_head);
//   std::size_t n = ogg_stream_header_length(first_packet);   // 0: no Ogg Opus start
//
// Thread contract: free functions; the CRC table is built once and only read after.
#pragma once

#include <cstdint>
#include <span>

#include "broadcast/encoder.h"

namespace app_lib::broadcast::encoders::opus {

inline constexpr std::uint8_t kOggContinued = 0;
inline constexpr std::uint8_t kOggBeginOfStream = 2;
inline constexpr std::uint8_t kOggEndOfStream = 4;

// CRC-32 of Ogg: polynomial 0x04C11DB7, not reflected, initial 0, no final inversion.
std::uint32_t ogg_crc32(std::span<const std::uint8_t> bytes);

// One page holding exactly one whole packet.
broadcast::Bytes ogg_page(std::uint8_t header_type, std::uint64_t granule, std::uint32_t serial, std::uint32_t sequence,
                          std::span<const std::uint8_t> packet);

// The length of the whole page at the front of `bytes`; 0 when they do not begin with
// a complete page.
std::size_t ogg_page_length(std::span<const std::uint8_t> bytes);

// The length of the OpusHead and OpusTags pages at the front of `bytes`; 0 when the
// bytes do not begin with them.
std::size_t ogg_stream_header_length(std::span<const std::uint8_t> bytes);

}  // namespace app_lib::broadcast::encoders::opus
