/*
 * start_until opens the source connection, trying PUT first and the older SOURCE method if that is
 * turned down, and hands the accepted socket to link_, which carries the encoded bytes. Titles
 * take one of two ways, chosen by is_ogg: for Ogg they are woven into the stream by ogg_titles_,
 * for other types announce_song sends them to the admin page on a separate connection. Credentials
 * are checked before either kind of request is built.
 */
#include "broadcast/outputs/icecast/output.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/base64.h"
#include "support/log.h"

namespace app_lib::broadcast::outputs::icecast {

namespace {

constexpr support::ModulePath kLog{__FILE__};
// Applies to each attempt, so a start that falls back to SOURCE can use it twice.
constexpr util::Millis kConnectTimeout{3000};
// A title update waits this long for the admin page, and only on the title thread.
constexpr util::Millis kTitleTimeout{2000};

// Only code 200 under HTTP 1.0 or 1.1 counts; the reason text after it is ignored, and another
// success code such as 204 is a refusal.
bool is_ok_status(std::string_view status) {
  return status.size() > 11 && (status.starts_with("HTTP/1.0 200") || status.starts_with("HTTP/1.1 200"));
}

// The default name applies only when none is set; a name set to an empty string is used as it is.
std::string credentials(const IcecastConfig& cfg) {
  return support::base64_encode(fmt::format("{}:{}", cfg.username.value_or("source"), cfg.password));
}

broadcast::Status check_credentials(const IcecastConfig& cfg) {
  if (cfg.username)
    if (auto c = util::check_credential("Icecast user name", *cfg.username); !c) return c;
  return util::check_credential("Icecast password", cfg.password);
}

// The admin page's metadata request on a connection of its own. The server reads the
// song in the charset named (without one it takes Latin-1 and garbles UTF-8).
broadcast::Status announce_song(const IcecastConfig& cfg, std::string_view song, std::stop_token stop) {
  if (auto c = check_credentials(cfg); !c) return c;
  auto mount = util::sanitize_mount_path(cfg.mount);
  if (!mount) return std::unexpected(mount.error());
  // The request text writes its own slash after "mount=", so "/live" is reduced to "live" here and
  // goes out as "mount=/live".
  std::string_view bare = *mount;
  while (bare.starts_with('/')) bare.remove_prefix(1);
  const std::string host = util::sanitize_header_value(cfg.host, 256);
  auto request_with = [&](std::string_view encoded_song) {
    return fmt::format(
        "GET /admin/metadata?mount=/{}&mode=updinfo&song={}&charset=UTF-8 HTTP/1.0\r\nHost: {}:{}\r\nAuthorization: "
        "Basic {}\r\n\r\n",
        util::url_encode(bare), encoded_song, host, cfg.port, credentials(cfg));
  };
  // The request is built once with an empty song to measure what is left for the title. The min
  // keeps the unsigned subtraction from wrapping: a request already at the limit leaves 0.
  const std::size_t room =
      util::kMaxServerRequestBytes - std::min(util::kMaxServerRequestBytes, request_with("").size());
  // The title is shortened before it is encoded, so the cut cannot fall inside a percent escape.
  const auto request = request_with(util::url_encode(util::icy_title(song, room)));
  // The server's answer decides: a refused update is an error, not a silent success.
  auto status = util::ask_status_line(host, cfg.port, request, kTitleTimeout, std::move(stop));
  if (!status) return std::unexpected(fmt::format("Icecast metadata update failed: {}", status.error()));
  if (!is_ok_status(*status))
    return std::unexpected(
        fmt::format("Icecast refused the metadata update: {}", status->empty() ? std::string("no response") : *status));
  return {};
}

}  // namespace

// "Song" and "Band" give "Band - Song". With one of them empty the other stands alone without the
// dash, and two empty ones give an empty text.
std::string song_text(std::string_view title, std::string_view artist) {
  if (artist.empty()) return std::string(title);
  if (title.empty()) return std::string(artist);
  return fmt::format("{} - {}", artist, title);
}

// The mount and host must come in already cleaned, as they are written unchanged; the other free
// texts are cleaned here, each with its own length cap. The empty line at the end closes the
// header, and the audio follows on the same connection.
std::string source_request(const IcecastConfig& cfg, std::string_view method, std::string_view clean_mount,
                           std::string_view clean_host) {
  return fmt::format(
      "{} {} HTTP/1.0\r\n"
      "Host: {}:{}\r\n"
      "Authorization: Basic {}\r\n"
      "User-Agent: velko-desktop/{}\r\n"
      "Content-Type: {}\r\n"
      "ice-public: {}\r\n"
      "ice-name: {}\r\n"
      "ice-description: {}\r\n"
      "ice-genre: {}\r\n"
      "ice-bitrate: {}\r\n"
      "ice-channels: {}\r\n"
      "ice-samplerate: {}\r\n"
      "ice-audio-info: ice-samplerate={};ice-bitrate={};bitrate={};ice-channels={}\r\n"
      "\r\n",
      method, clean_mount, clean_host, cfg.port, credentials(cfg), VELKO_VERSION,
      util::sanitize_header_value(cfg.content_type, 128), cfg.is_public ? "1" : "0",
      util::sanitize_header_value(cfg.stream_name, 256), util::sanitize_header_value(cfg.description, 1024),
      util::sanitize_header_value(cfg.genre, 256), cfg.bitrate, cfg.channels, cfg.sample_rate, cfg.sample_rate,
      cfg.bitrate, cfg.bitrate, cfg.channels);
}

IcecastOutput::IcecastOutput(IcecastConfig cfg)
    : cfg_(std::move(cfg)), id_(fmt::format("icecast://{}:{}{}", cfg_.host, cfg_.port, cfg_.mount)) {}

// Success means only that the exchange took place: the status may be empty or a refusal, and the
// caller has to judge it. On an error `status` keeps its old value.
std::expected<util::TcpStream, std::string> IcecastOutput::attempt(const std::string& request, const std::string& host,
                                                                   std::string& status, const std::stop_token& stop) {
  auto s = util::connect_with_timeout(host, cfg_.port, kConnectTimeout, stop);
  if (!s) return std::unexpected(s.error());
  if (auto w = s->write_all(request); !w) return std::unexpected(w.error());
  auto line = util::drain_streaming_response(*s, stop);
  if (!line) return std::unexpected(line.error());
  status = *line;
  return std::move(*s);
}

broadcast::Status IcecastOutput::start() {
  // An empty stop token can never be triggered, so this form cannot be cancelled.
  return start_until({});
}

broadcast::Status IcecastOutput::start_until(std::stop_token stop) {
  if (auto c = check_credentials(cfg_); !c) return c;
  const std::string host = util::sanitize_header_value(cfg_.host, 256);
  auto mount = util::sanitize_mount_path(cfg_.mount);
  if (!mount) return std::unexpected(mount.error());

  std::string status;
  auto s = attempt(source_request(cfg_, "PUT", *mount, host), host, status, stop);
  if (!s) return std::unexpected(s.error());
  // No answer, or a 405 or 400, leads to the second method. Other refusals, such as 401 for a bad
  // password, go straight to the check below, as another method would not help.
  if (status.empty() || status.find("405") != std::string::npos || status.find("400") != std::string::npos) {
    support::log_info(kLog, "[icecast] PUT method rejected ({}); attempting legacy SOURCE handshake", status);
    // The second request needs a fresh connection, so the first is closed before the pause.
    s->close();
    if (!util::pause_unless_stopped(util::Millis(150), stop))
      return std::unexpected(std::string("Icecast handshake cancelled"));
    s = attempt(source_request(cfg_, "SOURCE", *mount, host), host, status, stop);
    if (!s) return std::unexpected(s.error());
    if (status.empty())
      return std::unexpected(std::string("Server closed connection without response (handshake rejected)"));
  }
  // Judges whichever attempt came last, since the second one overwrites the status.
  if (!is_ok_status(status)) return std::unexpected(fmt::format("Icecast rejected source: {}", status));

  // Reached only once the server has accepted, so a failed start leaves link_ untouched.
  link_.attach(std::move(*s));
  // The new connection must not receive a page held back from the old one or go on under its link
  // numbering.
  ogg_titles_.reset();
  support::log_info(kLog, "[icecast] connected to {}:{}{}", host, cfg_.port, *mount);
  return {};
}

bool IcecastOutput::is_ogg() const {
  // A substring test, so "audio/ogg" and "application/ogg" both match, with or without parameters;
  // it is case-sensitive.
  return cfg_.content_type.find("ogg") != std::string::npos;
}

broadcast::Status IcecastOutput::send_encoded(std::span<const std::uint8_t> bytes) {
  if (!is_ogg()) return link_.send(bytes);
  // Cleared on each call because push appends. It can stay empty afterwards, while a page is
  // incomplete or the first one is held back.
  ogg_out_.clear();
  ogg_titles_.push(bytes, ogg_out_);
  return link_.send(ogg_out_);
}

void IcecastOutput::stop() {
  if (!link_.is_open()) return;
  link_.close();
  support::log_info(kLog, "[icecast] disconnected from {}", id_);
}

// For Ogg, success means the title is stored; it goes out later, from within send_encoded. For
// other types the call blocks until the admin page answers or the request fails.
broadcast::Status IcecastOutput::update_metadata(std::string_view title, std::string_view artist) {
  if (is_ogg()) {
    ogg_titles_.set_title(std::string(title), std::string(artist));
    return {};
  }
  return update_metadata_str(song_text(title, artist));
}

broadcast::Status IcecastOutput::update_metadata_str(std::string_view song) {
  return announce_song(cfg_, song, {});
}

broadcast::TitleAnnouncer IcecastOutput::title_announcer() const {
  // An empty announcer means there is no request to make: Ogg titles have to go through
  // update_metadata.
  if (is_ogg()) return {};
  // The settings are copied into the callable, so it uses nothing of this object and can run on
  // another thread or outlive it.
  return [cfg = cfg_](std::string_view title, std::string_view artist, std::stop_token stop) {
    return announce_song(cfg, song_text(title, artist), std::move(stop));
  };
}

}  // namespace app_lib::broadcast::outputs::icecast
