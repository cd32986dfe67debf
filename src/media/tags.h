// Reading the raw tag values of an audio file (title, artist, album, genre,
// year, tempo, musical key) through TagLib.
//
//   RawTags tags = read_tags("/music/a.mp3");
//   if (tags.title) ...
//
// Never fails: a file TagLib cannot read, or one without a tag, gives every
// field absent. The tag used is the format's main one (ID3v2 for MP3, WAV and
// AIFF, Vorbis comments for FLAC and Ogg, the MP4 item list for M4A) when it
// carries any of these items, else the first other tag that does. An item that
// holds several values (two artists) reads as one text, the values joined by ", ".
// Thread contract: blocking file I/O; any thread except a real-time callback; no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app_lib::media {

struct RawTags {
  std::optional<std::string> title;  // as the tag holds them, not trimmed
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> genre;  // the genres below, joined
  std::vector<std::string> genres;   // each genre the tag lists, in its order
  std::optional<std::uint32_t> year;
  std::optional<float> tempo;      // beats per minute
  std::optional<std::string> key;  // trimmed, never empty
};

RawTags read_tags(const std::string& path);

}  // namespace app_lib::media
