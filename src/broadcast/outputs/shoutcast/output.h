// An encoded output that feeds a Shoutcast server through the legacy source protocol:
// a password line, an "OK" reply, ICY headers, then the stream on the same connection.
// Now-playing goes to the server's admin.cgi page on its base port, the source port
// less one (a Shoutcast server, and icecast2's Shoutcast-compatible listener, take
// sources one above the port they serve listeners and admin.cgi on). The page's answer
// is waited for up to 2 s; an error status is a refusal, while no answer (many servers
// close without one) is no error.
//
//   ShoutcastOutput out(cfg);   out.start();   out.send_encoded(packet);
//   auto announce = out.title_announcer();   // now-playing, for the output's title thread
//
// Error texts never hold the password. Thread contract: one worker thread, no locks;
// the announcer holds a copy of the settings and runs on any one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "broadcast/output.h"
#include "broadcast/outputs/util.h"

namespace app_lib::broadcast::outputs::shoutcast {

struct ShoutcastConfig {
  std::string host = util::local_host_name();
  std::uint16_t port = 8000;
  std::string mount = "1";
  std::optional<std::string> username;
  std::string password = "quillbox";
  std::string content_type = "audio/mpeg";
  std::string stream_name;
  std::string genre = "misc";
  std::string url = "http://" + util::local_host_name();
  std::uint32_t bitrate = 128;
  bool is_public = false;
};

// The port admin.cgi is asked on: the base port below the source port.
std::uint16_t admin_port(std::uint16_t source_port);
// The stream number carried by the mount's first segment; 1 when it has none.
std::uint32_t stream_id(std::string_view mount);
// The first line of the handshake, without its line end.
std::string password_line(const ShoutcastConfig& cfg);
// One reply line: LF ends it, CR is skipped, at most 1,025 bytes; trimmed. Each byte is
// waited for at most `timeout`; `stop` ends the wait at once ("cancelled").
std::expected<std::string, std::string> read_shoutcast_line(util::TcpStream& stream, util::Millis timeout,
                                                            const std::stop_token& stop = {});

class ShoutcastOutput final : public broadcast::EncodedSink {
 public:
  explicit ShoutcastOutput(ShoutcastConfig cfg);
  ~ShoutcastOutput() override { stop(); }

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
  ShoutcastConfig cfg_;
  std::string id_;
  util::SourceLink link_;
};

}  // namespace app_lib::broadcast::outputs::shoutcast
