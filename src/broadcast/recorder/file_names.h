// How recordings are named and given their final names: the title slug, the local
// time stamps, the formats a recording may take, our own compliance segment names, and
// a rename that never replaces an earlier file.
//
//   auto format = parse_recording_format("WAV");        // RecordingFormat::Wav
//   std::string name = fmt::format("{}_{}.{}", sanitize_slug("Morning Show"),
//                                  local_stamp(now, "%Y%m%d_%H%M%S"), format_extension(*format));
//   auto final = rename_no_replace(part, target);       // target, or target_2, _3, ... when taken
//
// Thread contract: pure functions and file-system calls, any non-real-time thread.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace app_lib::broadcast::recorder {

enum class RecordingFormat { Mp3, Wav, Flac };

// "mp3", "wav" or "flac" in any letter case; anything else is refused with
// "Unsupported recording format: {} (choose mp3, wav or flac)".
std::expected<RecordingFormat, std::string> parse_recording_format(std::string_view text);
std::string_view format_extension(RecordingFormat format);

// Letters and digits of any script and "-" stay; every other character becomes "_";
// leading and trailing "_" go. May answer the empty text.
std::string sanitize_slug(std::string_view title);

// strftime of the local time at `t`.
std::string local_stamp(std::chrono::system_clock::time_point t, const char* pattern);

// True for the names the compliance logger gives its finished segments, and only
// those: "compliance_YYYY-MM-DD_HH-MM-SS" with an optional "_N" collision suffix and
// the extension "mp3", "wav" or "flac".
bool is_compliance_segment_name(std::string_view name);
// The same for a segment still being written: such a name followed by ".part".
bool is_compliance_part_name(std::string_view name);

// `path` with "_{n}" before its extension ("a/b.mp3", 2 -> "a/b_2.mp3").
std::filesystem::path numbered_path(const std::filesystem::path& path, unsigned n);

// Moves `from` to `to`, or to the first free numbered_path of it when `to` is taken;
// never replaces an existing file. Answers the path the file now has, or the error.
std::expected<std::filesystem::path, std::string> rename_no_replace(const std::filesystem::path& from,
                                                                    const std::filesystem::path& to);

}  // namespace app_lib::broadcast::recorder
