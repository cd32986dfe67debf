// An HTTP(S) response body read as it arrives, for a network stream input: one GET with
// the studio's request headers over a libcurl multi handle that the reading thread
// drives itself. Only http and https are spoken, also on redirects (at most 5);
// certificates are checked against the system's store; connecting and every wait for
// data are bounded to 10 seconds; a set stop flag ends every wait within 100 ms.
//
//   auto body = HttpStream::open(url, stop);            // the status is known here
//   if (!body) return "Stream connection failed: " + body.error();
//   auto n = (*body)->read(buf, sizeof buf);             // 0: the body ended (or stop)
//
// Error texts are libcurl's (no address in them) or "HTTP error {code} {reason}: {reason}".
// Thread contract: one thread at a time; blocking.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "media/media_reader.h"

namespace app_lib::media {

inline constexpr const char* kStreamUserAgent = "velko-studio/0.21.1 (Desktop Broadcast Engine)";

class HttpStream final : public ByteSource {
 public:
  static std::expected<std::unique_ptr<HttpStream>, std::string> open(const std::string& url,
                                                                      std::shared_ptr<std::atomic<bool>> stop);
  ~HttpStream() override;
  HttpStream(const HttpStream&) = delete;
  HttpStream& operator=(const HttpStream&) = delete;

  std::expected<std::size_t, std::string> read(std::uint8_t* buf, std::size_t size) override;
  // The Content-Type when it is plain visible text, else empty.
  const std::string& content_type() const { return content_type_; }

 private:
  struct Transfer;
  explicit HttpStream(std::unique_ptr<Transfer> t, std::string content_type);

  std::unique_ptr<Transfer> transfer_;
  std::string content_type_;
};

// The standard reason phrase of an HTTP status code, or empty.
std::string_view http_reason(long code);
// "HTTP error 404 Not Found: Not Found"; an unknown code reads "<unknown status code>"
// after the number and "Server Error" after the colon.
std::string http_error_text(long code);
// The address with any user and password replaced by "[REDACTED]".
std::string redact_url(std::string_view url);
// The probing hint of a stream: the address path's extension, replaced by what the
// content type names (mpeg/mp3, aac, ogg/vorbis, opus, flac).
ProbeHint stream_probe_hint(std::string_view url, std::string_view content_type);

}  // namespace app_lib::media
