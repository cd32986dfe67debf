#include "media/tag_size_limits.h"

#include <algorithm>

#include <fmt/format.h>
#include <taglib/flacpicture.h>
#include <taglib/tbytevector.h>
#include <taglib/tfile.h>

namespace app_lib::media {

namespace {

constexpr std::uint64_t kFlacBlockMax = 0xFFFFFF;
constexpr std::uint64_t kId3v2TagMax = 0x0FFFFFFF;
constexpr std::uint64_t kSize32Max = 0xFFFFFFFF;
constexpr std::uint64_t kId3v2HeaderBytes = 10;
// The item list's own atoms around a new cover: covr, data, and ilst, meta (with its
// hdlr), udta when the file has none of them yet.
constexpr std::uint64_t kMp4CoverAtomBytes = 8 + 16 + 8 + 12 + 33 + 8;

// 16777215 -> "16,777,215"
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

struct Atom {
  std::uint64_t offset = 0, size = 0, header = 8;
};

// The first atom named `name` among those from `begin` to `end` (one level).
std::optional<Atom> find_atom(TagLib::File& file, std::uint64_t begin, std::uint64_t end, const char* name) {
  for (std::uint64_t at = begin; at + 8 <= end;) {
    file.seek(static_cast<long>(at));
    const TagLib::ByteVector head = file.readBlock(16);
    if (head.size() < 8) return std::nullopt;
    Atom atom{at, head.toUInt(0U, true), 8};
    if (atom.size == 1 && head.size() >= 16) {
      atom.size = head.toLongLong(8U, true);
      atom.header = 16;
    } else if (atom.size == 0) {
      atom.size = end - at;  // reaches to the end
    }
    if (atom.size < atom.header || atom.size > end - at) return std::nullopt;
    if (head.mid(4, 4) == TagLib::ByteVector(name, 4)) return atom;
    at += atom.size;
  }
  return std::nullopt;
}

// Whether a track of the movie atom keeps its chunk offsets in an 'stco' table.
bool has_32bit_offsets(TagLib::File& file, const Atom& moov) {
  for (std::uint64_t at = moov.offset + moov.header; at < moov.offset + moov.size;) {
    auto trak = find_atom(file, at, moov.offset + moov.size, "trak");
    if (!trak) return false;
    std::optional<Atom> inner = trak;
    for (const char* name : {"mdia", "minf", "stbl", "stco"}) {
      if (inner) inner = find_atom(file, inner->offset + inner->header, inner->offset + inner->size, name);
    }
    if (inner) return true;
    at = trak->offset + trak->size;
  }
  return false;
}

std::string too_large(const char* what, std::uint64_t limit, std::uint64_t needed) {
  return fmt::format("the cover is too large: {} holds at most {} bytes, the new one would need {}", what,
                     grouped(limit), grouped(needed));
}

}  // namespace

std::optional<std::string> flac_block_overflow(const TagLib::FLAC::Picture& picture) {
  const std::uint64_t bytes = picture.render().size();
  if (bytes <= kFlacBlockMax) return std::nullopt;
  return too_large("a FLAC metadata block", kFlacBlockMax, bytes);
}

std::optional<std::string> vorbis_comment_overflow(const TagLib::FLAC::Picture& picture) {
  const std::uint64_t block = picture.render().size();
  const std::uint64_t bytes = sizeof("METADATA_BLOCK_PICTURE=") - 1 + (block + 2) / 3 * 4;
  if (bytes <= kSize32Max) return std::nullopt;
  return too_large("a Vorbis comment field", kSize32Max, bytes);
}

std::optional<std::string> id3v2_tag_overflow(std::uint64_t rendered_bytes) {
  const std::uint64_t bytes = rendered_bytes > kId3v2HeaderBytes ? rendered_bytes - kId3v2HeaderBytes : 0;
  if (bytes <= kId3v2TagMax) return std::nullopt;
  return too_large("an ID3v2 tag", kId3v2TagMax, bytes);
}

std::optional<std::string> riff_chunk_overflow(const char* format, std::uint64_t file_size, std::uint64_t old_tag_bytes,
                                               std::uint64_t new_tag_bytes) {
  // A chunk is its 8-byte header, its data and a pad byte after odd data; the size field
  // of the file's outer chunk counts all but its own 8 bytes.
  auto chunk = [](std::uint64_t data) { return data == 0 ? 0 : 8 + data + (data & 1); };
  const std::uint64_t rest = file_size - std::min(file_size, chunk(old_tag_bytes));
  const std::uint64_t outer = rest + chunk(new_tag_bytes) - std::min<std::uint64_t>(rest, 8);
  if (outer <= kSize32Max) return std::nullopt;
  return too_large(format, kSize32Max, outer);
}

std::optional<std::string> mp4_atom_overflow(TagLib::File& file, std::uint64_t file_size, std::uint64_t cover_bytes) {
  const std::uint64_t growth = cover_bytes + kMp4CoverAtomBytes;
  const auto moov = find_atom(file, 0, file_size, "moov");
  const std::uint64_t moov_bytes = moov ? moov->size : 0;
  if (moov_bytes + growth > kSize32Max) return too_large("an MP4 atom", kSize32Max, moov_bytes + growth);
  // Chunk offsets move when the movie atom before the media data grows.
  const auto mdat = find_atom(file, 0, file_size, "mdat");
  if (moov && mdat && moov->offset < mdat->offset && file_size + growth > kSize32Max && has_32bit_offsets(file, *moov))
    return too_large("an MP4 file with 32-bit chunk offsets", kSize32Max, file_size + growth);
  return std::nullopt;
}

}  // namespace app_lib::media
