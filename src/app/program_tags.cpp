/*
 * Builds the tags of a finished recording from its session and writes them into the audio file.
 * The session's texts become tag values, the artwork address is resolved to picture bytes, and the
 * result goes to the tag writer. Artwork that is refused only leaves the cover unset; the other
 * tags are still written.
 */
#include "app/program_tags.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "support/regular_file.h"
#include "support/text.h"

namespace app_lib::app {
namespace {

// 10,485,760 bytes, for embedded and file artwork alike; a picture of exactly this size is
// accepted.
constexpr std::size_t kMaxArtworkBytes = std::size_t{10} * 1024 * 1024;

std::string lower(std::string_view s) {
  std::string out(s);
  // Changes ASCII letters only, whatever the locale, so .JPG matches .jpg.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return out;
}

bool has_image_extension(const std::filesystem::path& p) {
  const auto ext = lower(p.extension().string());
  for (const char* known : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp"})
    if (ext == known) return true;
  return false;
}

// At most kMaxArtworkBytes of a regular file; nothing when it is larger or unreadable.
std::optional<std::string> read_small_file(const std::string& path) {
  auto fd = support::open_regular_file(path, support::FileMode::Read);
  if (!fd) return std::nullopt;
  struct stat st {};
  // The size is taken from the open descriptor, so it belongs to the file being read even if the
  // path is replaced meanwhile.
  if (::fstat(fd->get(), &st) != 0 || st.st_size < 0 || static_cast<std::size_t>(st.st_size) > kMaxArtworkBytes)
    return std::nullopt;
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  // read() may deliver less than asked, hence the loop. It stops at the size measured above, so a
  // file that grows cannot exceed the limit.
  while (got < bytes.size()) {
    const auto n = ::read(fd->get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Cuts off the zero filling if the file shrank after it was measured.
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::optional<media::CoverPicture> program_artwork(std::string_view url) {
  if (url.starts_with("data:image/")) {
    // An image data address is settled within this branch; a refused one is never tried as a path.
    if (url.find(";base64,") == std::string_view::npos) return std::nullopt;
    auto cover = media::cover_from_text(url);
    if (!cover || cover->bytes.empty() || cover->bytes.size() > kMaxArtworkBytes) return std::nullopt;
    return cover;
  }
  const std::filesystem::path path(url);
  // A web address does not begin with a slash, so it counts as a relative path and stops here.
  if (!path.is_absolute() || !has_image_extension(path)) return std::nullopt;
  auto bytes = read_small_file(std::string(url));
  if (!bytes || bytes->empty()) return std::nullopt;
  return media::CoverPicture{std::move(*bytes), url.ends_with(".png") ? "image/png" : "image/jpeg"};
}

media::TagValues program_tag_values(const broadcast::recorder::ProgramRecordSession& s) {
  media::TagValues v;
  const std::string subtitle = s.subtitle ? support::trim(*s.subtitle) : std::string();
  // A subtitle of blanks counts as none, which avoids a dangling dash: "Jazz" with " Late " gives
  // "Jazz - Late".
  v.title = subtitle.empty() ? s.title : fmt::format("{} - {}", s.title, subtitle);
  v.artist = s.host_name;
  v.album = s.title;
  v.genre = "Broadcast Master";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900, so 125 becomes 2025.
  v.year = static_cast<std::uint32_t>(local.tm_year + 1900);
  if (s.artwork_url) v.cover = program_artwork(*s.artwork_url);
  return v;
}

std::expected<void, std::string> tag_program_file(const std::filesystem::path& path,
                                                  const broadcast::recorder::ProgramRecordSession& session) {
  return media::metadata::tag_audio_file(path.string(), program_tag_values(session));
}

}  // namespace app_lib::app
