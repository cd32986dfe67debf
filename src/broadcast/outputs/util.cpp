/*
 * Opens TCP connections to streaming servers, sends requests, reads back status lines and cleans
 * text before it goes into a request. A connection starts with a name lookup, then tries the
 * addresses one by one until a socket connects, and that socket travels on inside a TcpStream,
 * which closes it. Waits that must react to a stop request go through poll_until, which checks the
 * stop token between short polls. Failures come back as text in std::expected or a ReadStatus, not
 * as exceptions thrown here. The text helpers at the end either refuse bad input or drop and cut
 * what does not fit.
 */
#include "broadcast/outputs/util.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "broadcast/outputs/name_lookup.h"
#include "support/system_error_text.h"
#include "support/text.h"
#include "support/utf8.h"

namespace app_lib::broadcast::outputs::util {

namespace {

// The first two texts are fixed so that the phrases "would block" and "timed out" are present
// whatever wording the system uses. The caller passes the errno value in, so it must be read
// before another call can overwrite it.
std::string errno_text(int e) {
  if (e == EAGAIN || e == EWOULDBLOCK) return "Resource temporarily unavailable (would block)";
  if (e == ETIMEDOUT) return "Connection timed out (timed out)";
  return support::system_error_text(e);
}

std::expected<void, std::string> set_timeout(int fd, int option, Millis t) {
  // timeval wants whole seconds and a remainder in microseconds: 1500 ms gives tv_sec 1 and
  // tv_usec 500000. Zero in both fields means no time-out to the kernel.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  if (setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return std::unexpected(errno_text(errno));
  return {};
}

// A stop token cannot interrupt poll(), so this slice is the longest a stop request goes unseen
// during a wait.
constexpr Millis kStopSlice{50};

// poll() on one socket for `events` up to `timeout`, in slices so that `stop` is seen
// within one; the poll result (0 when the time ran out or a stop was asked for).
int poll_until(int fd, short events, Millis timeout, const std::stop_token& stop) {
  // The deadline is fixed once, so neither the slices nor interrupted polls lengthen the wait.
  // With 120 ms the polls last about 50, 50 and 20 ms.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (stop.stop_requested()) return 0;
    auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    // A zero or negative time-out ends here without a poll, even if the socket is ready. Callers
    // can therefore pass the remainder of a deadline that has already passed.
    if (left.count() <= 0) return 0;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min(left, kStopSlice).count()));
    if (n < 0 && errno == EINTR) continue;
    // Zero only means that this slice ended, so the loop goes on. A negative result leaves errno
    // for the caller to read, and a positive one may also stand for POLLERR or POLLHUP, not just
    // the events asked for.
    if (n != 0) return n;
  }
}

// One non-blocking connect bounded by the time-out; the socket is blocking again on success.
std::expected<int, std::string> connect_one(const SocketAddress& ai, Millis timeout, const std::stop_token& stop) {
  int fd = ::socket(ai.family, ai.socktype | SOCK_CLOEXEC, ai.protocol);
  if (fd < 0) return std::unexpected(errno_text(errno));
  // The original flags are kept so that the same value can be put back once connected; the
  // write_all loop and read_byte count on a blocking socket.
  int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd, ai.sockaddr_ptr(), ai.length);
  // EINPROGRESS is the normal answer of a non-blocking connect and means the outcome is still to
  // come. Any other error is final for this address.
  if (rc != 0 && errno != EINPROGRESS) {
    // Saved first because close() may change errno.
    int e = errno;
    ::close(fd);
    return std::unexpected(errno_text(e));
  }
  if (rc != 0) {
    int n = poll_until(fd, POLLOUT, timeout, stop);
    if (n == 0) {
      ::close(fd);
      // poll_until returns 0 both for a stop and for lack of time, so the token is asked again to
      // pick the message.
      return std::unexpected(std::string(stop.stop_requested() ? "connection cancelled" : "connection timed out"));
    }
    // A socket turns writable when the connect ends, whether it worked or was refused. SO_ERROR
    // tells which: 0 means connected, anything else is the errno of the failed attempt.
    int err = 0;
    socklen_t len = sizeof err;
    if (n < 0)
      err = errno;
    else
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      ::close(fd);
      return std::unexpected(errno_text(err));
    }
  }
  fcntl(fd, F_SETFL, flags);
  return fd;
}

// What a failed lookup of (host, port) tells the operator.
std::string lookup_error_text(const std::string& host, std::uint16_t port, const LookupError& e) {
  // Cancelled leaves the switch for the last return, whose wording matches what
  // connect_with_timeout reports when the stop arrives during the connect itself.
  switch (e.kind) {
    case LookupFailure::Failed:
      return fmt::format("failed to resolve {}:{}: {}", host, port, e.cause);
    case LookupFailure::Empty:
      return fmt::format("no socket address found for {}:{}", host, port);
    case LookupFailure::NoAnswer:
      return unresolved_text(host, port, e.cause);
    case LookupFailure::Cancelled:
      break;
  }
  return fmt::format("connect to {}:{} failed: connection cancelled", host, port);
}

}  // namespace

TcpStream::~TcpStream() {
  close();
}

TcpStream& TcpStream::operator=(TcpStream&& o) noexcept {
  // Without this test a self-assignment would close the socket and then keep -1. Otherwise the old
  // socket is closed before the new one is taken over, and the source is left at -1 so that its
  // destructor does not close the moved descriptor.
  if (this != &o) {
    close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

// Resetting fd_ makes a repeated close harmless. A stale number could by then belong to another
// file that the process has opened.
void TcpStream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<void, std::string> TcpStream::set_read_timeout(Millis t) {
  return set_timeout(fd_, SO_RCVTIMEO, t);
}
std::expected<void, std::string> TcpStream::set_write_timeout(Millis t) {
  return set_timeout(fd_, SO_SNDTIMEO, t);
}

// Loops because send() may take only part of the data. The write time-out applies to each send()
// call, not to the whole buffer, and an expired one shows up as the "would block" text. After an
// error the number of bytes already sent is not reported, so the caller cannot resume in the
// middle.
std::expected<void, std::string> TcpStream::write_all(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that would end the process by default.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::string> TcpStream::write_all(std::string_view text) {
  return write_all(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// `out` holds a new byte only when the result is Byte, and `error` is set only for Error.
TcpStream::ReadStatus TcpStream::read_byte(std::uint8_t& out, std::string& error) {
  while (true) {
    ssize_t n = ::recv(fd_, &out, 1, 0);
    if (n == 1) return ReadStatus::Byte;
    if (n == 0) return ReadStatus::Eof;
    if (errno == EINTR) continue;
    // With SO_RCVTIMEO set, an expired blocking recv() reports EAGAIN, so these codes mean a quiet
    // peer and not a broken connection.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) return ReadStatus::TimedOut;
    error = errno_text(errno);
    return ReadStatus::Error;
  }
}

TcpStream::ReadStatus TcpStream::read_byte_within(std::uint8_t& out, std::string& error, Millis timeout,
                                                  const std::stop_token& stop) {
  // The wait happens in poll_until, where the stop token is seen; read_byte is called only once
  // the socket has something to report, which may also be end of stream or an error.
  const int ready = poll_until(fd_, POLLIN, timeout, stop);
  if (ready == 0) return stop.stop_requested() ? ReadStatus::Cancelled : ReadStatus::TimedOut;
  if (ready < 0) {
    error = errno_text(errno);
    return ReadStatus::Error;
  }
  return read_byte(out, error);
}

bool pause_unless_stopped(Millis pause, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // The predicate is always false, so a spurious wake-up cannot end the pause early; only the
  // elapsed time or the stop token does. The mutex is local because it guards no data and is there
  // just to satisfy the condition variable.
  woken.wait_for(lock, stop, pause, [] { return false; });
  return !stop.stop_requested();
}

std::expected<PeekResult, std::string> TcpStream::peek() {
  std::uint8_t b;
  while (true) {
    // MSG_DONTWAIT makes this one call non-blocking. Setting O_NONBLOCK instead would also change
    // the handles made by duplicate(), as they share their status flags.
    ssize_t n = ::recv(fd_, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 1) return PeekResult::Data;
    if (n == 0) return PeekResult::Eof;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return PeekResult::WouldBlock;
    return std::unexpected(errno_text(errno));
  }
}

// Both descriptors refer to one open socket: time-outs and flags set through either apply to both,
// and the connection is not released until both are closed. A failed fcntl returns -1, which is
// just what a closed TcpStream holds.
TcpStream TcpStream::duplicate() const {
  if (fd_ < 0) return TcpStream();
  int d = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  return TcpStream(d);
}

std::expected<TcpStream, std::string> connect_with_timeout(const std::string& host, std::uint16_t port, Millis timeout,
                                                           std::stop_token stop) {
  auto found = lookup_host(host, port, SOCK_STREAM, AF_UNSPEC, timeout, stop);
  if (!found) return std::unexpected(lookup_error_text(host, port, found.error()));
  std::string last_error = "no address tried";
  // `timeout` applies afresh to each address, on top of the lookup. With 3 s and two silent
  // addresses, the connects alone can take 6 s. Only the last address's error reaches the caller.
  for (const SocketAddress& ai : *found) {
    if (stop.stop_requested()) {
      last_error = "connection cancelled";
      break;
    }
    auto fd = connect_one(ai, timeout, stop);
    if (!fd) {
      last_error = fd.error();
      continue;
    }
    // From here the stream owns the descriptor and closes it on destruction.
    TcpStream s(*fd);
    (void)s.set_read_timeout(Millis(5000));
    (void)s.set_write_timeout(Millis(5000));
    int one = 1;
    // Turns off Nagle's algorithm, so small packets leave at once instead of waiting for earlier
    // ones to be acknowledged.
    setsockopt(*fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
  }
  return std::unexpected(fmt::format("connect to {}:{} failed: {}", host, port, last_error));
}

namespace {

// Takes everything before the first newline, or the whole buffer if there is none, so an answer
// that was cut short still yields what arrived. An empty buffer gives an empty string.
std::string first_line(const std::vector<std::uint8_t>& buf) {
  std::size_t end = 0;
  while (end < buf.size() && buf[end] != '\n') ++end;
  std::string line(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(end));
  // Invalid UTF-8 sequences become U+FFFD; status lines are ASCII in practice.
  return support::trim(support::utf8_lossy(line));
}

bool is_informational(const std::string& line) {
  return line.size() >= 10 && (line.starts_with("HTTP/1.0 1") || line.starts_with("HTTP/1.1 1"));
}

// Drops whole informational (1xx) header blocks from the front; true once the buffer
// holds the end of the answer's own header block.
bool final_header_complete(std::vector<std::uint8_t>& buf) {
  static constexpr std::string_view kEnd = "\r\n\r\n";
  // One read can bring several blocks. For "HTTP/1.1 100 Continue" followed by "HTTP/1.1 200 OK",
  // the first pass erases the 100 block with its blank line and the second finds the 200 block, or
  // returns false if its end has yet to arrive.
  while (true) {
    auto end = std::search(buf.begin(), buf.end(), kEnd.begin(), kEnd.end());
    if (end == buf.end()) return false;
    if (!is_informational(first_line(buf))) return true;
    buf.erase(buf.begin(), end + 4);
  }
}

}  // namespace

// Reads byte by byte so that nothing after the blank line is consumed; the stream belongs to the
// caller and stays open. End of stream or a silent server is not an error here: the first line of
// whatever came is returned, possibly empty.
std::expected<std::string, std::string> drain_streaming_response(TcpStream& stream, std::stop_token stop) {
  std::vector<std::uint8_t> buf;
  buf.reserve(512);
  std::size_t total = 0;
  while (true) {
    std::uint8_t b;
    std::string error;
    auto st = stream.read_byte_within(b, error, Millis(3000), stop);
    if (st == TcpStream::ReadStatus::Error) return std::unexpected(error);
    if (st == TcpStream::ReadStatus::Cancelled) return std::unexpected(std::string("cancelled"));
    if (st != TcpStream::ReadStatus::Byte) break;
    buf.push_back(b);
    // Counts across informational blocks too, while `buf` is cleared after each. A server that
    // keeps sending 1xx blocks therefore still meets the 16384 limit.
    ++total;
    auto n = buf.size();
    if (n >= 4 && buf[n - 4] == '\r' && buf[n - 3] == '\n' && buf[n - 2] == '\r' && buf[n - 1] == '\n') {
      if (is_informational(first_line(buf))) {
        buf.clear();
        if (total > 16384) break;
        continue;
      }
      break;
    }
    if (total > 16384) break;
  }
  (void)stream.set_read_timeout(Millis(0));
  return first_line(buf);
}

std::expected<std::string, std::string> ask_status_line(const std::string& host, std::uint16_t port,
                                                        std::string_view request, Millis timeout,
                                                        std::stop_token stop) {
  auto line = ask_optional_status_line(host, port, request, timeout, std::move(stop));
  if (!line) return std::unexpected(line.error());
  std::optional<std::string>& answer = *line;
  // No value means that the server stayed silent, which is an error here. An empty string, from a
  // server that closed without a line, passes through as a success.
  if (!answer)
    return std::unexpected(fmt::format("no answer within {:g} s", static_cast<double>(timeout.count()) / 1000.0));
  return std::move(*answer);
}

std::expected<std::optional<std::string>, std::string> ask_optional_status_line(const std::string& host,
                                                                                std::uint16_t port,
                                                                                std::string_view request,
                                                                                Millis timeout, std::stop_token stop) {
  auto s = connect_with_timeout(host, port, timeout, stop);
  if (!s) return std::unexpected(s.error());
  if (auto w = s->write_all(request); !w) return std::unexpected(w.error());
  // The answer is read in chunks: the connection is ours alone and closes after it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<std::uint8_t> buf;
  // The size is checked before each read of up to 1024 bytes, so the buffer can reach at most
  // 16384 + 1024 = 17408 bytes.
  while (buf.size() <= 16384) {
    auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    int ready = poll_until(s->fd(), POLLIN, left, stop);
    if (ready == 0) {
      if (stop.stop_requested()) return std::unexpected(std::string("cancelled"));
      // Time ran out after part of an answer arrived: its first line is still returned, and
      // nullopt is kept for complete silence.
      if (!buf.empty()) break;
      return std::nullopt;
    }
    std::uint8_t chunk[1024];
    ssize_t n = ::recv(s->fd(), chunk, sizeof chunk, MSG_DONTWAIT);
    // Readiness from poll() is no promise that recv() finds data, so an empty read goes back to
    // waiting under the same deadline.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) return std::unexpected(errno_text(errno));
    if (n == 0) break;
    buf.insert(buf.end(), chunk, chunk + n);
    if (final_header_complete(buf)) break;
  }
  return first_line(buf);
}

// Works on bytes, not characters: a space becomes %20 and "é" (C3 A9 in UTF-8) becomes %C3%A9. A
// slash is encoded as well, so pass single values and not whole paths.
std::string url_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::expected<std::string, std::string> sanitize_mount_path(std::string_view mount) {
  // Checked on the raw text, before trimming, so a line break at either end is refused rather than
  // quietly removed.
  if (mount.find_first_of("\r\n") != std::string_view::npos)
    return std::unexpected(std::string("Invalid mount path: newline characters forbidden"));
  std::string m = support::trim(mount);
  // "live.mp3" becomes "/live.mp3", and an empty mount becomes "/".
  if (!m.starts_with('/')) m.insert(m.begin(), '/');
  if (m.find("..") != std::string::npos)
    return std::unexpected(std::string("Invalid mount path: traversal sequence '..' forbidden"));
  for (unsigned char c : m) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
              c == '_' || c == '-';
    if (!ok) return std::unexpected(std::string("Invalid mount path: only alphanumeric, '/', '.', '_', '-' allowed"));
  }
  return m;
}

// Line breaks are dropped because they would end the header line. The limit counts UTF-8
// characters, not bytes: with max_chars 2, "né!" gives "né", which is three bytes.
std::string sanitize_header_value(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') continue;
    bool continuation = (c & 0xC0) == 0x80;
    // Only a byte that starts a character can hit the limit, so the continuation bytes of the last
    // accepted character still get through and it is never split.
    if (!continuation) {
      if (chars == max_chars) break;
      ++chars;
    }
    out += static_cast<char>(c);
  }
  return out;
}

std::string icy_title(std::string_view song, std::size_t max_encoded) {
  const std::string text = support::utf8_lossy(song);
  std::string out;
  std::size_t encoded = 0;
  for (std::size_t at = 0; at < text.size();) {
    // At least one byte is taken each time, so the loop moves on even if the sequence length comes
    // back as 0.
    const std::size_t n = std::max<std::size_t>(support::utf8_sequence_length(text, at), 1);
    const std::string_view ch(text.data() + at, n);
    at += n;
    const auto lead = static_cast<unsigned char>(ch[0]);
    // C0 controls, DEL, and the C1 controls (U+0080 to U+009F, "\xC2\x80" to "\xC2\x9F").
    if (lead < 0x20 || lead == 0x7F) continue;
    if (n == 2 && lead == 0xC2 && static_cast<unsigned char>(ch[1]) < 0xA0) continue;
    // The field ends at "';": a ; right after a quote is kept apart from it.
    const std::string_view piece = ch == ";" && out.ends_with('\'') ? std::string_view(" ;") : ch;
    // Both limits are tested on the piece as it will be written. The text "';" becomes "' ;",
    // whose added " ;" costs 2 raw bytes and 6 encoded ones (%20%3B).
    const std::size_t piece_encoded = url_encode(piece).size();
    // Stops at the first piece that does not fit instead of skipping it, so the result is a clean
    // cut and not a text with gaps.
    if (out.size() + piece.size() > kMaxIcyTitleBytes || encoded + piece_encoded > max_encoded) break;
    out += piece;
    encoded += piece_encoded;
  }
  return out;
}

std::string local_host_name() {
  return "localhost";
}

std::expected<void, std::string> check_credential(std::string_view what, std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos)
    return std::unexpected(fmt::format("{} must not contain line breaks", what));
  return {};
}

// The probe is only peeked at and the audio goes out through the stream. Waiting data and no data
// both let the write go ahead; end of stream or a socket error stops it. If duplication failed in
// attach, the probe is closed and this check is skipped.
std::expected<void, std::string> SourceLink::send(std::span<const std::uint8_t> bytes) {
  if (probe_.is_open()) {
    auto p = probe_.peek();
    if (!p) return std::unexpected(fmt::format("Socket error: {}", p.error()));
    if (*p == PeekResult::Eof) return std::unexpected(std::string("Server closed connection (EOF)"));
  }
  if (!stream_.is_open()) return {};
  return stream_.write_all(bytes);
}

}  // namespace app_lib::broadcast::outputs::util
