// Cover pictures of audio files: reading the embedded front cover as a data
// URL, and telling an image's real type from its first bytes.
//
//   auto url = metadata::extract_cover_art("/music/a.mp3");   // "data:image/png;base64,..." or nothing
//   auto mime = image_mime_from_bytes(bytes);                 // "image/webp" or nothing
//
// Only the file's primary tag is searched (ID3v2 for MP3, WAV and AIFF, the
// Vorbis comments with the picture blocks for FLAC, Ogg Vorbis and Opus, the
// item list for MP4), or its first tag when it has no primary one.
// Thread contract: pure functions of the file, blocking, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app_lib::media {

// PNG, JPEG, GIF, WebP or BMP by signature.
std::optional<std::string> image_mime_from_bytes(std::string_view bytes);

namespace metadata {

std::optional<std::string> extract_cover_art(const std::string& path);

}  // namespace metadata
}  // namespace app_lib::media
