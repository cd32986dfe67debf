/*
 * Logs in to a Shoutcast server as a source and streams encoded bytes over that connection, while
 * song titles travel apart from it as short HTTP requests. start_until runs the whole handshake on
 * a local stream and hands it to link_ at the very end, so send_encoded and stop deal with a
 * finished connection. The mount text is reduced to a stream number that shapes the password line,
 * the id and the title request. Titles need the settings but no open link_.
 */
#include "broadcast/outputs/shoutcast/output.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "broadcast/outputs/icecast/output.h"
#include "support/log.h"
#include "support/text.h"

namespace app_lib::broadcast::outputs::shoutcast {

namespace {
constexpr support::ModulePath kLog{__FILE__};
constexpr util::Millis kConnectTimeout{3000};
// A title update waits this long for admin.cgi's answer, and only on the title thread.
constexpr util::Millis kTitleTimeout{2000};

// True when the password goes out alone: a missing, blank or "source" user name counts as none.
// The comparison is case-sensitive, so "Source" is sent as a name.
bool plain_user(const std::optional<std::string>& user) {
  if (!user) return true;
  auto u = support::trim(*user);
  return u.empty() || u == "source";
}
}  // namespace

namespace {

// "HTTP/1.0 403 Forbidden" and the like.
bool is_error_status(std::string_view line) {
  if (!line.starts_with("HTTP/")) return false;
  // In "HTTP/1.0 403 Forbidden" the first space is at index 8, so index 9 holds the '4' that
  // decides.
  const auto space = line.find(' ');
  return space != std::string_view::npos && space + 1 < line.size() &&
         (line[space + 1] == '4' || line[space + 1] == '5');
}

// admin.cgi's update request on a connection of its own, to the server's base port.
broadcast::Status announce_song(const ShoutcastConfig& cfg, std::string_view song, std::stop_token stop) {
  const std::string host = util::sanitize_header_value(cfg.host, 256);
  const std::uint16_t port = admin_port(cfg.port);
  auto request_with = [&](std::string_view encoded_song) {
    return fmt::format(
        "GET /admin.cgi?mode=updinfo&pass={}&song={}&sid={} HTTP/1.0\r\nHost: {}:{}\r\nUser-Agent: Mozilla/5.0 (velko "
        "Studio)\r\n\r\n",
        util::url_encode(cfg.password), encoded_song, stream_id(cfg.mount), host, port);
  };
  // The request is built once with an empty song to measure its fixed part; the rest of the limit
  // goes to icy_title. The min keeps the unsigned subtraction from wrapping when the fixed part
  // alone is too long.
  const std::size_t room =
      util::kMaxServerRequestBytes - std::min(util::kMaxServerRequestBytes, request_with("").size());
  const auto request = request_with(util::url_encode(util::icy_title(song, room)));
  auto status = util::ask_optional_status_line(host, port, request, kTitleTimeout, std::move(stop));
  if (!status) return std::unexpected(fmt::format("Shoutcast metadata update failed: {}", status.error()));
  // Many servers take the title and close without a word, or keep silent: only an
  // answer with an error status (4xx, 5xx) is a refusal.
  const std::optional<std::string>& answer = *status;
  if (!answer || !is_error_status(*answer)) return {};
  return std::unexpected(fmt::format("Shoutcast refused the metadata update: {}", *answer));
}

}  // namespace

std::uint16_t admin_port(std::uint16_t source_port) {
  // 8001 becomes 8000. 1 and 0 stay as they are, since 1 would turn into port 0 and 0 would wrap
  // to 65535.
  return source_port > 1 ? static_cast<std::uint16_t>(source_port - 1) : source_port;
}

std::uint32_t stream_id(std::string_view mount) {
  while (mount.starts_with('/')) mount.remove_prefix(1);
  auto seg = mount.substr(0, mount.find('/'));
  // from_chars takes no plus sign, so one is dropped first: "/+2/live" loses its slash, yields the
  // segment "+2", then "2", and gives 2.
  if (seg.starts_with('+')) seg.remove_prefix(1);
  if (seg.empty()) return 1;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(seg.data(), seg.data() + seg.size(), v);
  // The whole segment has to be a number that fits 32 bits: "live", "2x" and "4294967296" fall
  // back to 1. A plain "0" passes and is returned as 0.
  if (ec != std::errc() || end != seg.data() + seg.size()) return 1;
  return v;
}

std::string password_line(const ShoutcastConfig& cfg) {
  const auto sid = stream_id(cfg.mount);
  std::string line = plain_user(cfg.username)
                         ? support::trim(cfg.password)
                         : fmt::format("{}:{}", support::trim(cfg.username.value_or("")), support::trim(cfg.password));
  // Streams 0 and 1 get no suffix. User "dj" with password "pw" on mount "/2" gives "dj:pw,2", on
  // mount "/1" just "dj:pw".
  if (sid >= 2) line += fmt::format(",{}", sid);
  return line;
}

std::expected<std::string, std::string> read_shoutcast_line(util::TcpStream& stream, util::Millis timeout,
                                                            const std::stop_token& stop) {
  std::string bytes;
  while (bytes.size() < 1025) {
    std::uint8_t b;
    std::string error;
    auto st = stream.read_byte_within(b, error, timeout, stop);
    if (st == util::TcpStream::ReadStatus::Error) return std::unexpected(error);
    if (st == util::TcpStream::ReadStatus::Cancelled) return std::unexpected(std::string("cancelled"));
    // A status other than a byte ends the line without an error, and what has arrived so far is
    // returned. An empty result can therefore mean a blank line as well as a server that sent
    // nothing.
    if (st != util::TcpStream::ReadStatus::Byte || b == '\n') break;
    if (b == '\r') continue;
    bytes += static_cast<char>(b);
  }
  return support::trim(bytes);
}

ShoutcastOutput::ShoutcastOutput(ShoutcastConfig cfg)
    : cfg_(std::move(cfg)), id_(fmt::format("shoutcast://{}:{}/{}", cfg_.host, cfg_.port, stream_id(cfg_.mount))) {}

broadcast::Status ShoutcastOutput::start() {
  return start_until({});
}

broadcast::Status ShoutcastOutput::start_until(std::stop_token stop) {
  if (cfg_.username)
    if (auto c = util::check_credential("Shoutcast user name", *cfg_.username); !c) return c;
  if (auto c = util::check_credential("Shoutcast password", cfg_.password); !c) return c;
  const std::string host = util::sanitize_header_value(cfg_.host, 256);
  // The name has no default, so a blank one fails before any connection is made, while a blank
  // genre or url below is replaced.
  const std::string name = support::trim(util::sanitize_header_value(cfg_.stream_name, 256));
  if (name.empty()) return std::unexpected(std::string("Shoutcast requires a non-empty Stream Name (icy-name header)"));
  std::string genre = util::sanitize_header_value(cfg_.genre, 256);
  if (support::trim(genre).empty()) genre = "misc";
  std::string url = util::sanitize_header_value(cfg_.url, 512);
  if (support::trim(url).empty()) url = "http://" + util::local_host_name();
  const std::string where = fmt::format("{}:{}", host, cfg_.port);

  auto s = util::connect_with_timeout(host, cfg_.port, kConnectTimeout, stop);
  if (!s) return std::unexpected(s.error());
  if (auto w = s->write_all(password_line(cfg_) + "\r\n"); !w)
    return std::unexpected(fmt::format("send auth to {}: {}", where, w.error()));
  auto reply = read_shoutcast_line(*s, util::Millis(5000), stop);
  if (!reply) return std::unexpected(reply.error());
  const std::string& line = *reply;
  if (line.empty())
    return std::unexpected(std::string("Shoutcast server closed connection without response (check host and port)"));
  if (line.find("Invalid Password") != std::string::npos)
    return std::unexpected(std::string("Shoutcast authentication failed: Invalid Password"));
  // OK2 may be followed by more lines, which are read and dropped up to a blank line or 200 ms of
  // silence. A stop ends this loop like a failed read, hence the separate check after it; other
  // read errors just end the loop.
  if (line.starts_with("OK2")) {
    while (true) {
      auto extra = read_shoutcast_line(*s, util::Millis(200), stop);
      if (!extra || extra->empty()) break;
    }
    if (stop.stop_requested()) return std::unexpected(std::string("Shoutcast handshake cancelled"));
  } else if (!line.starts_with("OK")) {
    if (line.size() >= 5 && line.starts_with("HTTP/"))
      return std::unexpected(fmt::format(
          "Server replied with HTTP response '{}'. If this is an Icecast server, configure it as Icecast 2.", line));
    return std::unexpected(fmt::format("Shoutcast rejected authentication: {}", line));
  }
  auto headers = fmt::format("icy-name:{}\r\nicy-genre:{}\r\nicy-url:{}\r\nicy-pub:{}\r\nicy-br:{}\r\n\r\n", name,
                             genre, url, cfg_.is_public ? "1" : "0", cfg_.bitrate);
  if (auto w = s->write_all(headers); !w)
    return std::unexpected(fmt::format("send ICY headers to {}: {}", where, w.error()));
  // Only a visible end of stream fails the start here; a peek that fails or shows anything else
  // lets it go on.
  if (auto p = s->peek(); p && *p == util::PeekResult::Eof)
    return std::unexpected(std::string("Shoutcast server rejected stream headers and closed connection"));

  // Up to here the connection belongs to the local s, so each failed step above leaves link_
  // untouched.
  link_.attach(std::move(*s));
  support::log_info(kLog, "[shoutcast] connected to {} (stream {})", where, stream_id(cfg_.mount));
  return {};
}

broadcast::Status ShoutcastOutput::send_encoded(std::span<const std::uint8_t> bytes) {
  return link_.send(bytes);
}

void ShoutcastOutput::stop() {
  if (!link_.is_open()) return;
  link_.close();
  support::log_info(kLog, "[shoutcast] disconnected from {}", id_);
}

broadcast::Status ShoutcastOutput::update_metadata(std::string_view title, std::string_view artist) {
  return update_metadata_str(icecast::song_text(title, artist));
}

broadcast::Status ShoutcastOutput::update_metadata_str(std::string_view song) {
  // The empty token cannot be stopped, so this call, unlike the announcer's, ends only with an
  // answer, a failure or the time-out.
  return announce_song(cfg_, song, {});
}

broadcast::TitleAnnouncer ShoutcastOutput::title_announcer() const {
  return [cfg = cfg_](std::string_view title, std::string_view artist, std::stop_token stop) {
    return announce_song(cfg, icecast::song_text(title, artist), std::move(stop));
  };
}

}  // namespace app_lib::broadcast::outputs::shoutcast
