// Small network helpers shared by the Icecast and Shoutcast outputs: a TCP stream
// that owns its socket, connecting with a time-out, reading a server's status line,
// percent-encoding, and the cleaners that keep operator text from breaking
// a request. Socket writes never raise SIGPIPE.
//
//   auto s = connect_with_timeout("127.0.0.1", 8000, 3s);   // expected<TcpStream, std::string>
//   s->write_all("GET / HTTP/1.0\r\n\r\n");
//   auto status = drain_streaming_response(*s);             // "HTTP/1.0 200 OK"
//
// Thread contract: free functions without state; a TcpStream is used by one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace app_lib::broadcast::outputs::util {

using Millis = std::chrono::milliseconds;

enum class PeekResult { WouldBlock, Data, Eof };

class TcpStream {
 public:
  TcpStream() = default;
  explicit TcpStream(int fd) : fd_(fd) {}
  ~TcpStream();
  TcpStream(TcpStream&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  TcpStream& operator=(TcpStream&& o) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void close();

  // Zero clears the time-out (blocking reads or writes).
  std::expected<void, std::string> set_read_timeout(Millis t);
  std::expected<void, std::string> set_write_timeout(Millis t);
  std::expected<void, std::string> write_all(std::span<const std::uint8_t> bytes);
  std::expected<void, std::string> write_all(std::string_view text);
  // One byte; 0 bytes read means end of stream. Errors carry "would block"/"timed out".
  enum class ReadStatus { Byte, Eof, TimedOut, Error, Cancelled };
  ReadStatus read_byte(std::uint8_t& out, std::string& error);
  // The same, waiting at most `timeout` for the byte; `stop` ends the wait at once (Cancelled).
  ReadStatus read_byte_within(std::uint8_t& out, std::string& error, Millis timeout, const std::stop_token& stop);
  // Non-blocking look at the next byte without consuming it.
  std::expected<PeekResult, std::string> peek();
  // A second handle of the same socket, or a closed stream when duplication fails.
  TcpStream duplicate() const;

 private:
  int fd_ = -1;
};

// A source connection to a streaming server: the socket the audio goes out on and a
// second handle of it, looked at before each write so that a server that hung up is
// noticed at the next packet instead of after the send buffer fills.
class SourceLink {
 public:
  void attach(TcpStream stream) {
    probe_ = stream.duplicate();
    stream_ = std::move(stream);
  }
  bool is_open() const { return stream_.is_open() || probe_.is_open(); }
  // Nothing is written (and no error given) while no connection is attached.
  std::expected<void, std::string> send(std::span<const std::uint8_t> bytes);
  void close() {
    stream_.close();
    probe_.close();
  }

 private:
  TcpStream stream_;
  TcpStream probe_;
};

// `stop` ends the name lookup or the wait for the connection early ("connection
// cancelled"); a name server silent for `timeout` gives "… could not be resolved: …".
std::expected<TcpStream, std::string> connect_with_timeout(const std::string& host, std::uint16_t port, Millis timeout,
                                                           std::stop_token stop = {});
// The status line of a server's answer (1xx blocks skipped), waiting up to 3 s for each
// byte; `stop` ends the wait at once ("cancelled").
std::expected<std::string, std::string> drain_streaming_response(TcpStream& stream, std::stop_token stop = {});
// Sleeps `pause`, or less when `stop` is asked for; false then.
bool pause_unless_stopped(Millis pause, const std::stop_token& stop);
// One short request on a connection of its own (a title update): connects, writes
// `request` and reads the answer's status line (empty when the server closed without
// one), waiting at most `timeout` for the connection and again for the answer;
// `stop` ends either wait at once ("cancelled"). A silent server gives
// "no answer within 2 s".
std::expected<std::string, std::string> ask_status_line(const std::string& host, std::uint16_t port,
                                                        std::string_view request, Millis timeout, std::stop_token stop);
// The same for a server that may not answer at all: nothing within `timeout` gives no
// line (nullopt) instead of an error.
std::expected<std::optional<std::string>, std::string> ask_optional_status_line(const std::string& host,
                                                                                std::uint16_t port,
                                                                                std::string_view request,
                                                                                Millis timeout, std::stop_token stop);
std::string url_encode(std::string_view text);
std::expected<std::string, std::string> sanitize_mount_path(std::string_view mount);
std::string sanitize_header_value(std::string_view text, std::size_t max_chars);

// What an ICY metadata block (at most 255 × 16 bytes) leaves for the title in
// StreamTitle='…'; (the server's own length count included).
inline constexpr std::size_t kMaxIcyTitleBytes = 255 * 16 - 16;
// The longest request icecast2 reads (its 4 KiB request buffer less one byte); a longer
// metadata request is dropped without an answer, and its title with it.
inline constexpr std::size_t kMaxServerRequestBytes = 4095;
// A now-playing text as listeners of an ICY stream get it, as a title and nothing else:
// bad UTF-8 mended, control characters removed, a space put between a quote and a ; that
// follows it (the field ends at "';", and its text can never end it early), and cut on a
// character boundary to kMaxIcyTitleBytes and to `max_encoded` bytes once
// percent-encoded (what the request that carries it leaves room for).
std::string icy_title(std::string_view song, std::size_t max_encoded = SIZE_MAX);

// The host name used when an output names none.
std::string local_host_name();
// Refuses a user name or password that holds a line break, which could add lines to a handshake.
std::expected<void, std::string> check_credential(std::string_view what, std::string_view value);

}  // namespace app_lib::broadcast::outputs::util
