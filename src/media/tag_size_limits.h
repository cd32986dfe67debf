// The largest tag each format can record, checked before a tag is saved: a size field
// that wraps would leave a file its format's own tools reject.
//
//   if (auto too_big = flac_block_overflow(picture)) return fail(*too_big);   // the limit's text
//
// Each check answers nothing when the new tag fits, else the text naming the limit.
// Thread contract: pure functions of their arguments (the MP4 check reads the headers of the file's atoms).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace TagLib {
namespace FLAC {
class Picture;
}
class File;
}  // namespace TagLib

namespace app_lib::media {

// A FLAC metadata block's length is 24 bits: 16,777,215 bytes.
std::optional<std::string> flac_block_overflow(const TagLib::FLAC::Picture& picture);
// A Vorbis comment field's length is 32 bits; the picture goes in it as Base64.
std::optional<std::string> vorbis_comment_overflow(const TagLib::FLAC::Picture& picture);
// An ID3v2 tag's size is a 28-bit syncsafe number: 268,435,455 bytes after its header.
// `rendered_bytes`: the whole tag as it would be saved (version 2.4).
std::optional<std::string> id3v2_tag_overflow(std::uint64_t rendered_bytes);
// A RIFF (WAV) or FORM (AIFF) chunk's size is 32 bits, and so is the whole file's:
// the file with its new ID3v2 chunk in place of the old one must stay within it.
std::optional<std::string> riff_chunk_overflow(const char* format, std::uint64_t file_size, std::uint64_t old_tag_bytes,
                                               std::uint64_t new_tag_bytes);
// The atoms above an MP4's item list have 32-bit sizes (TagLib writes them so), and so
// do the chunk offsets of an 'stco' table that move when the movie atom grows.
std::optional<std::string> mp4_atom_overflow(TagLib::File& file, std::uint64_t file_size, std::uint64_t cover_bytes);

}  // namespace app_lib::media
