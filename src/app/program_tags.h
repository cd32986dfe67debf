// Tagging a finished program recording: title (with the subtitle), host as artist, the
// show as album, genre "Broadcast Master", the year, and the front cover when the
// artwork address gives one.
//
//   auto ok = tag_program_file("/rec/Jazz_20250301_060005.mp3", session);
//   auto cover = program_artwork("data:image/png;base64,iVBORw0...");
//
// Artwork comes only from a "data:image/..." address or an absolute path to a regular
// file with an image extension (.png, .jpg, .jpeg, .gif, .webp, .bmp), at most 10 MB;
// nothing else is read and nothing is downloaded.
// Thread contract: blocking file work, any non-real-time thread (the recorder thread).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "broadcast/recorder/master_recorder.h"
#include "media/tag_writer.h"

namespace app_lib::app {

std::optional<media::CoverPicture> program_artwork(std::string_view artwork_url);

// The tag values written for `session` (the year is the current local year).
media::TagValues program_tag_values(const broadcast::recorder::ProgramRecordSession& session);

std::expected<void, std::string> tag_program_file(const std::filesystem::path& path,
                                                  const broadcast::recorder::ProgramRecordSession& session);

}  // namespace app_lib::app
