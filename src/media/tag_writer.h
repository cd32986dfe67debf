// Writing descriptive tags and a front cover into an audio file in place.
//
//   TagValues v{.title = "News", .cover = cover_from_text(data_url)};
//   auto ok = metadata::tag_audio_file("/rec/show.mp3", v);   // expected<void, string>
//
// Only the file's primary tag is written (ID3v2.4 for MP3, WAV and AIFF, the
// Vorbis comments for FLAC, Ogg Vorbis and Opus, the item list for MP4); other
// tags in the file stay as they are. Absent values keep what the tag holds.
// A read-only file is refused, never made writable. A cover the format cannot
// hold (tag_size_limits.h) is refused with the limit's text, the file untouched. The cover is labelled with
// the type its bytes really are (PNG, JPEG, GIF, WebP, BMP), falling back to
// the given MIME text when the bytes have no known signature.
//
// Thread contract: blocking, any thread; writes to one file are serialised
// inside the process, writes to different files run side by side.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace app_lib::media {

struct CoverPicture {
  std::string bytes;
  std::string mime;
};

struct TagValues {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> genre;
  std::optional<std::uint32_t> year;
  std::optional<CoverPicture> cover;
};

// A cover sent by the page: a data URL ("data:{mime};base64,{payload}") or
// bare Base64 (then "image/jpeg"). Nothing when the payload is not Base64.
std::optional<CoverPicture> cover_from_text(std::string_view text);

// The MIME type a written picture is labelled with.
std::string cover_label_mime(const CoverPicture& cover);

namespace metadata {

std::expected<void, std::string> tag_audio_file(const std::string& path, const TagValues& values);

}  // namespace metadata
}  // namespace app_lib::media
