// An encoded output that feeds an Icecast 2 server as a source client (PUT, falling
// back to the legacy SOURCE method) and announces now-playing through the admin page.
//
//   IcecastOutput out(cfg);
//   out.start();                      // handshake; error text on refusal
//   out.send_encoded(packet);         // fails once the server closed the connection
//   out.update_metadata("Title", "Artist");   // waits up to 2 s for the admin page
//   auto announce = out.title_announcer();     // the same, for the output's title thread
//
// An Ogg mount (content type audio/ogg) takes its titles in the stream instead: its
// update_metadata only marks the next page to begin a new chained link with the title,
// and it has no announcer, so the worker calls that between packets.
//
// Error texts never hold the password. Thread contract: one worker thread, no locks;
// the announcer holds a copy of the settings and runs on any one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "broadcast/output.h"
#include "broadcast/outputs/icecast/ogg_titles.h"
#include "broadcast/outputs/util.h"

namespace app_lib::broadcast::outputs::icecast {

struct IcecastConfig {
  std::string host;
  std::uint16_t port = 8000;
  std::string mount = "/stream.mp3";
  std::optional<std::string> username;
  std::string password;
  std::string content_type = "audio/mpeg";
  std::string stream_name = "velko";
  std::string description;
  std::string genre = "misc";
  std::uint32_t bitrate = 128;
  bool is_public = false;
  // What the stream carries, announced in the headers (the builder passes the encoder's).
  std::uint32_t sample_rate = 48000;
  std::uint8_t channels = 2;
};

// "Artist - Title", or whichever of the two is not empty.
std::string song_text(std::string_view title, std::string_view artist);

// The request sent for `method` ("PUT" or "SOURCE"), with CR LF line ends.
std::string source_request(const IcecastConfig& cfg, std::string_view method, std::string_view clean_mount,
                           std::string_view clean_host);

class IcecastOutput final : public broadcast::EncodedSink {
 public:
  explicit IcecastOutput(IcecastConfig cfg);
  ~IcecastOutput() override { stop(); }

  const std::string& id() const override { return id_; }
  broadcast::Status start() override;
  // The same; a stop ends the name lookup, the connect or the handshake at once.
  broadcast::Status start_until(std::stop_token stop) override;
  broadcast::Status send_encoded(std::span<const std::uint8_t> bytes) override;
  void stop() override;
  broadcast::Status update_metadata(std::string_view title, std::string_view artist) override;
  broadcast::Status update_metadata_str(std::string_view song);
  broadcast::TitleAnnouncer title_announcer() const override;

 private:
  std::expected<util::TcpStream, std::string> attempt(const std::string& request, const std::string& host,
                                                      std::string& status, const std::stop_token& stop);

  bool is_ogg() const;

  IcecastConfig cfg_;
  std::string id_;
  util::SourceLink link_;
  // An Ogg mount's titles travel in the stream (see ogg_titles.h).
  OggTitles ogg_titles_;
  broadcast::Bytes ogg_out_;
};

}  // namespace app_lib::broadcast::outputs::icecast
