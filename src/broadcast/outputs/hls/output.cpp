/*
 * Packets gather in buffer_ until it reaches the byte target; flush_segment then writes it out as
 * a numbered file, times it, drops the oldest files beyond the limit and rewrites the playlist.
 * list_ and seconds_ run in parallel, one entry per listed segment, so a push or pop on one needs
 * the same on the other. Segments and playlist both reach the disk through write_whole. start has
 * to come first: it rebuilds the list from the folder and sets started_, without which
 * send_encoded drops its input and stop does nothing.
 */
#include "broadcast/outputs/hls/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "broadcast/encoders/mp3/frames.h"
#include "broadcast/encoders/opus/ogg.h"
#include "support/log.h"
#include "support/system_error_text.h"

namespace app_lib::broadcast::outputs::hls {

namespace fs = std::filesystem;

namespace {
constexpr support::ModulePath kLog{__FILE__};

// The product is taken in 128 bits because two 32-bit factors times 1000 can pass 64 bits. 6 s at
// 128 kbps gives 6 * 128 * 1000 / 8 = 96000 bytes. A zero rate or length gives 1, so each
// non-empty send then becomes a segment of its own.
std::uint64_t segment_target(std::uint32_t secs, std::uint32_t kbps) {
  const unsigned __int128 bytes = static_cast<unsigned __int128>(secs) * kbps * 1000 / 8;
  const auto capped = bytes > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
  return std::max<std::uint64_t>(capped, 1);
}

std::string errno_text() {
  return support::system_error_text(errno);
}

// Writes `bytes` to `path` through a temporary file renamed over it, so a reader never
// sees half a file and a link of that name is replaced, never followed.
broadcast::Status write_whole(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // The temporary file sits beside its target because rename works only within one file system.
  const fs::path tmp = path.string() + ".tmp";
  // O_TRUNC reuses a temporary file left by an interrupted run; O_NOFOLLOW makes the open fail if
  // that name is a symbolic link.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(fmt::format("{}: {}", tmp.string(), errno_text()));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The text is built before close and unlink, since either may change errno.
      auto text = fmt::format("{}: {}", tmp.string(), errno_text());
      ::close(fd);
      ::unlink(tmp.c_str());
      return std::unexpected(text);
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    auto text = fmt::format("{}: {}", path.string(), errno_text());
    ::unlink(tmp.c_str());
    return std::unexpected(text);
  }
  return {};
}
// The largest granule position of the Ogg pages in `bytes` (none when no page there
// ends a packet).
std::optional<std::uint64_t> last_granule(std::span<const std::uint8_t> bytes) {
  std::optional<std::uint64_t> last;
  std::size_t at = 0;
  while (bytes.size() - at >= 27 && std::memcmp(bytes.data() + at, "OggS", 4) == 0) {
    std::uint64_t granule = 0;
    // The granule position is little-endian in bytes 6 to 13 of the page header, so it is read
    // from the highest byte down.
    for (int i = 7; i >= 0; --i) granule = (granule << 8) | bytes[at + 6 + static_cast<std::size_t>(i)];
    const std::size_t lacing = bytes[at + 26];
    if (bytes.size() - at < 27 + lacing) break;
    // A page does not store its body length: it is the sum of the lacing table, e.g. 255 + 255 +
    // 90 = 600 bytes.
    std::size_t body = 0;
    for (std::size_t i = 0; i < lacing; ++i) body += bytes[at + 27 + i];
    // All ones marks a page on which no packet ends, so it carries no time.
    if (granule != UINT64_MAX) last = std::max(last.value_or(0), granule);
    at += 27 + lacing + body;
  }
  return last;
}

}  // namespace

// The kind is told from the bytes, MP3 first, then Ogg, then plain size. With granule_before at
// 480000, a last granule of 768000 gives 288000 / 48000 = 6 s, while 96000 is taken as a new
// stream and gives 2 s. By size, 96000 bytes at 128 kbps give 6 s.
double segment_seconds(std::span<const std::uint8_t> bytes, std::uint64_t& granule_before, std::uint32_t kbps,
                       double nominal) {
  if (encoders::mp3::read_frame_header(bytes)) return encoders::mp3::frames_seconds(bytes);
  if (auto granule = last_granule(bytes)) {
    // A new chained stream counts from 0 again.
    const std::uint64_t from = *granule >= granule_before ? granule_before : 0;
    granule_before = *granule;
    return static_cast<double>(*granule - from) / 48000.0;
  }
  if (kbps == 0) return nominal;
  return static_cast<double>(bytes.size()) * 8.0 / (static_cast<double>(kbps) * 1000.0);
}

// The extension becomes part of a path in segment_name, so dots and separators are refused along
// with everything else outside ASCII letters and digits.
std::optional<std::string> extension_problem(const std::string& extension) {
  const bool ok =
      !extension.empty() && extension.size() <= 8 && std::all_of(extension.begin(), extension.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      });
  if (ok) return std::nullopt;
  return fmt::format("the HLS segment extension must be 1 to 8 letters or digits, not '{}'", extension);
}

std::optional<std::string> codec_extension_problem(const std::string& extension, const EncoderType& codec) {
  const auto kind = codec.kind();
  if (!kind || *kind == EncoderKind::Passthrough) return std::nullopt;
  // The first entry of each list is the one the error text recommends.
  std::vector<std::string_view> fits;
  switch (*kind) {
    case EncoderKind::Mp3:
      fits = {"mp3"};
      break;
    case EncoderKind::Opus:
      fits = {"opus", "ogg", "oga"};
      break;
    case EncoderKind::Flac:
      fits = {"flac"};
      break;
    case EncoderKind::Wav:
      fits = {"wav"};
      break;
    default:
      return std::nullopt;
  }
  std::string lower = extension;
  // The lambda takes unsigned char because tolower is undefined for negative values. Comparing in
  // lower case lets "MP3" pass.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (std::find(fits.begin(), fits.end(), lower) != fits.end()) return std::nullopt;
  return fmt::format("file_extension '{}' does not fit a {} stream (use {})", extension, codec.text(), fits.front());
}

// Six digits is a minimum width: 1234567 gives seven, which existing_segments still accepts.
std::string segment_name(std::uint64_t number, const std::string& extension) {
  return fmt::format("seg_{:06}.{}", number, extension);
}

HlsOutput::HlsOutput(HlsConfig cfg)
    : cfg_(std::move(cfg)), id_(cfg_.output_dir.string()), target_(segment_target(cfg_.segment_secs, cfg_.bitrate)) {}

std::deque<std::uint64_t> HlsOutput::existing_segments() const {
  std::deque<std::uint64_t> found;
  std::error_code ec;
  const std::string suffix = "." + cfg_.extension;
  for (fs::directory_iterator it(cfg_.output_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("seg_") || !name.ends_with(suffix)) continue;
    // Prefix and suffix cannot overlap, as "seg_" has no dot and the suffix starts with one, so
    // this length never goes below zero.
    const std::string_view digits(name.data() + 4, name.size() - 4 - suffix.size());
    if (digits.size() < 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::uint64_t n = 0;
    auto [end_ptr, err] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // from_chars reports a number too large for 64 bits, and such a file is left alone.
    if (err != std::errc() || end_ptr != digits.data() + digits.size()) continue;
    // symlink_status looks at the entry itself, so a link to a regular file does not count as a
    // segment.
    if (it->symlink_status(ec).type() != fs::file_type::regular) continue;
    found.push_back(n);
  }
  // Directory order is unspecified; the callers rely on front being the oldest and back the
  // newest.
  std::sort(found.begin(), found.end());
  return found;
}

broadcast::Status HlsOutput::start() {
  if (auto bad = extension_problem(cfg_.extension)) return std::unexpected(*bad);
  std::error_code ec;
  fs::create_directories(cfg_.output_dir, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", id_, ec.message()));
  buffer_.clear();
  // Continue after whatever this folder already holds of ours, listed as before.
  list_ = existing_segments();
  // With 41 as the highest number on disk and counter_ at 0, the next segment is 42. The max also
  // keeps a counter that is already ahead, for a second start on the same object.
  if (!list_.empty()) counter_ = std::max(counter_, list_.back() + 1);
  // Segments of an earlier run are timed by their size at the stream's bit rate (what
  // came before them is gone, and reading them all would hold up the start).
  seconds_.clear();
  for (auto n : list_) {
    std::error_code size_error;
    const auto size = fs::file_size(cfg_.output_dir / segment_name(n, cfg_.extension), size_error);
    seconds_.push_back(size_error || cfg_.bitrate == 0
                           ? cfg_.segment_secs
                           : static_cast<double>(size) * 8.0 / (static_cast<double>(cfg_.bitrate) * 1000.0));
  }
  granule_ = 0;
  started_ = true;
  support::log_info(kLog, "[hls] writing to '{}' ({}-s segments, max {})", id_, cfg_.segment_secs, cfg_.max_segments);
  return {};
}

broadcast::Status HlsOutput::send_encoded(std::span<const std::uint8_t> bytes) {
  if (!started_) return {};
  const std::size_t header_len = encoders::opus::ogg_stream_header_length(bytes);
  if (header_len) headers_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(header_len));
  // Stored headers go in front only when a segment opens and the new bytes don't bring their own;
  // otherwise they would stand there twice.
  if (buffer_.empty() && !headers_.empty() && header_len == 0)
    buffer_.insert(buffer_.end(), headers_.begin(), headers_.end());
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  // The cut falls only between calls, so a segment overshoots rather than splits a packet: with a
  // target of 96000, 95900 bytes plus a packet of 400 make a segment of 96300.
  if (buffer_.size() >= target_) return flush_segment();
  return {};
}

broadcast::Status HlsOutput::flush_segment() {
  if (buffer_.empty()) return {};
  // On failure the buffer and counter_ stay as they are, so the next send retries the same number
  // with the audio kept and the new bytes added.
  if (auto r = write_whole(cfg_.output_dir / segment_name(counter_, cfg_.extension), buffer_); !r) return r;
  list_.push_back(counter_);
  seconds_.push_back(segment_seconds(buffer_, granule_, cfg_.bitrate, cfg_.segment_secs));
  ++counter_;
  buffer_.clear();
  // Zero means no limit. The loop can remove several at once, as when a restart finds more
  // segments than the limit allows.
  if (cfg_.max_segments != 0) {
    while (list_.size() > cfg_.max_segments) {
      std::error_code ec;
      fs::remove(cfg_.output_dir / segment_name(list_.front(), cfg_.extension), ec);
      list_.pop_front();
      seconds_.pop_front();
    }
  }
  return write_playlist(false);
}

broadcast::Status HlsOutput::write_playlist(bool final) {
  // No listed segment may round to more than the target (a quiet VBR stream can fill
  // a size-cut segment slowly).
  std::uint64_t target = std::uint64_t{cfg_.segment_secs} + 1;
  // With 6-s segments the target is 7; a segment of 9.6 s rounds to 10 and raises it to 10.
  for (double secs : seconds_) target = std::max(target, static_cast<std::uint64_t>(std::llround(secs)));
  std::string text = fmt::format("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:{}\n#EXT-X-MEDIA-SEQUENCE:{}\n",
                                 target, list_.empty() ? 0 : list_.front());
  std::string base = cfg_.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  for (std::size_t i = 0; i < list_.size(); ++i) {
    const auto name = segment_name(list_[i], cfg_.extension);
    // The test is on the configured URL, not the stripped one: a base of "/" strips to nothing but
    // still gives "/seg_000042.mp3".
    if (cfg_.base_url.empty())
      text += fmt::format("#EXTINF:{:.3f},\n{}\n", seconds_[i], name);
    else
      text += fmt::format("#EXTINF:{:.3f},\n{}/{}\n", seconds_[i], base, name);
  }
  if (final) text += "#EXT-X-ENDLIST\n";
  return write_whole(cfg_.output_dir / "playlist.m3u8",
                     std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void HlsOutput::stop() {
  if (!started_) return;
  // Cleared first, so a second stop returns at once; flush_segment does not look at the flag and
  // can still write the rest.
  started_ = false;
  if (!buffer_.empty())
    if (auto r = flush_segment(); !r) support::log_warn(kLog, "[hls] error flushing final segment: {}", r.error());
  if (auto r = write_playlist(true); !r) support::log_warn(kLog, "[hls] error writing final playlist: {}", r.error());
  support::log_info(kLog, "[hls] finished — {} segments in '{}'", counter_, id_);
}

}  // namespace app_lib::broadcast::outputs::hls
