/*
 * Builds and recognises recording file names and moves finished files to names that are free. The
 * compliance logger takes its format, extension and time stamp from here, and its folder scans use
 * the two name checks to decide which files they may delete or rename. The pattern that
 * open_segment() formats, the suffix from numbered_path() and the check in
 * is_compliance_segment_name() must therefore change together, or old segments are no longer
 * purged.
 */
#include "broadcast/recorder/file_names.h"

#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <wctype.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "support/system_error_text.h"
#include "support/utf8.h"

namespace app_lib::broadcast::recorder {
namespace {

// Only the first text is lowered, so the second must already be lower case: "WAV" matches "wav",
// but not the other way round.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// The one code point of a well-formed sequence.
char32_t decode(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (s.size() == 1) return b0;
  // The lead byte keeps 5, 4 or 3 bits for lengths 2, 3 and 4, and each further byte adds 6. C3 A9
  // gives 3, then 3 * 64 + 41 = 233, which is "é". The text must not be empty.
  char32_t c = b0 & (s.size() == 2 ? 0x1F : s.size() == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < s.size(); ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return c;
}

// Unicode letters and digits through the C.UTF-8 character classes; without that
// locale, every code point outside ASCII counts as a letter (a title keeps its words).
bool is_alnum(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // Created once and kept for the life of the process, so the result doesn't depend on the locale
  // the program has set.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (!utf8) return true;
  return iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

// Answers false when the range runs past the end, so callers may ask without checking the length
// first.
bool digits(std::string_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return false;
  for (std::size_t i = at; i < at + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

std::expected<RecordingFormat, std::string> parse_recording_format(std::string_view text) {
  if (ascii_iequals(text, "mp3")) return RecordingFormat::Mp3;
  if (ascii_iequals(text, "wav")) return RecordingFormat::Wav;
  if (ascii_iequals(text, "flac")) return RecordingFormat::Flac;
  return std::unexpected(fmt::format("Unsupported recording format: {} (choose mp3, wav or flac)", text));
}

std::string_view format_extension(RecordingFormat format) {
  switch (format) {
    case RecordingFormat::Wav:
      return "wav";
    case RecordingFormat::Flac:
      return "flac";
    case RecordingFormat::Mp3:
      break;
  }
  return "mp3";
}

// Each refused character becomes one "_", however many bytes it has, and runs are not merged: "Hi,
// Bob!" turns into "Hi__Bob_" and is trimmed to "Hi__Bob".
std::string sanitize_slug(std::string_view title) {
  std::string out;
  out.reserve(title.size());
  for (std::size_t at = 0; at < title.size();) {
    const std::size_t n = support::utf8_sequence_length(title, at);
    if (n == 0) {  // a byte that starts no character
      out += '_';
      ++at;
      continue;
    }
    const std::string_view seq = title.substr(at, n);
    const char32_t c = decode(seq);
    if (c == '-' || is_alnum(c))
      out += seq;
    else
      out += '_';
    at += n;
  }
  const auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of('_');
  return out.substr(first, last - first + 1);
}

std::string local_stamp(std::chrono::system_clock::time_point t, const char* pattern) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[64];
  // strftime answers 0 when the text and its terminator don't fit in 64 bytes, and the stamp is
  // then empty. Local time repeats an hour when clocks go back, so stamps are not unique.
  const std::size_t n = std::strftime(buf, sizeof buf, pattern, &local);
  return std::string(buf, n);
}

bool is_compliance_segment_name(std::string_view name) {
  constexpr std::string_view prefix = "compliance_";
  if (!name.starts_with(prefix)) return false;
  // The stamp starts at 11 and takes 19 characters, so a suffix or extension starts at 30. Only
  // digits and separators are checked, not whether the date exists.
  std::size_t at = prefix.size();
  // YYYY-MM-DD_HH-MM-SS
  if (!digits(name, at, 4) || name.size() < at + 19 || name[at + 4] != '-' || !digits(name, at + 5, 2) ||
      name[at + 7] != '-' || !digits(name, at + 8, 2) || name[at + 10] != '_' || !digits(name, at + 11, 2) ||
      name[at + 13] != '-' || !digits(name, at + 14, 2) || name[at + 16] != '-' || !digits(name, at + 17, 2))
    return false;
  at += 19;
  if (at < name.size() && name[at] == '_') {
    const std::size_t start = ++at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    // A "_" must be followed by at least one digit: "_2.mp3" passes, "_.mp3" doesn't.
    if (at == start) return false;
  }
  // The whole remainder must be the extension, in lower case, which is why "….wav.part" is refused
  // here.
  const std::string_view ext = name.substr(at);
  return ext == ".mp3" || ext == ".wav" || ext == ".flac";
}

bool is_compliance_part_name(std::string_view name) {
  return name.ends_with(".part") && is_compliance_segment_name(name.substr(0, name.size() - 5));
}

std::filesystem::path numbered_path(const std::filesystem::path& path, unsigned n) {
  auto out = path;
  out.replace_filename(fmt::format("{}_{}{}", path.stem().string(), n, path.extension().string()));
  return out;
}

std::expected<std::filesystem::path, std::string> rename_no_replace(const std::filesystem::path& from,
                                                                    const std::filesystem::path& to) {
  // The first try is the plain name, then _2 up to _9999.
  for (unsigned n = 1; n < 10000; ++n) {
    const auto target = n == 1 ? to : numbered_path(to, n);
    // The kernel checks and renames in one step, so a file created by another process in between
    // can't be overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    // Only a taken name leads to the next number; any other error would recur, so it is returned
    // at once.
    if (errno != EEXIST) return std::unexpected(support::system_error_text(errno));
  }
  return std::unexpected(fmt::format("No free name for {}", to.string()));
}

}  // namespace app_lib::broadcast::recorder
