/*
 * Reads an HTTP or HTTPS body on demand on top of libcurl, which delivers data by callback, and
 * adds helpers for error texts, URL redaction and format hints. Opening builds a transfer, drives
 * it until body bytes arrive, it ends or it is stopped, and judges the status before handing out
 * the stream. After that the transfer advances only inside a read that finds the buffer empty; no
 * background thread is started here. The body callback, pump and read share one buffer and offset,
 * and a stop flag shared with the caller ends both opening and reading.
 */
#include "media/http_stream.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

namespace app_lib::media {
namespace {

constexpr long kTimeoutSecs = 10;
// Also about how long a stop request can go unnoticed while the network is quiet.
constexpr int kPollMs = 100;

void global_init() {
  static std::once_flag once;
  // libcurl's global setup must come before its other calls, and call_once makes simultaneous
  // first opens wait for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool visible_text(std::string_view s) {
  for (unsigned char c : s)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return false;
  return true;
}

}  // namespace

// libcurl keeps raw pointers to this object and its error array, so it must stay at one address
// while the transfer lives; the stream therefore holds it by unique_ptr.
struct HttpStream::Transfer {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::shared_ptr<std::atomic<bool>> stop;
  std::string buffer;  // received and not yet read
  std::size_t offset = 0;
  bool done = false;
  CURLcode result = CURLE_OK;
  char error[CURL_ERROR_SIZE] = {};

  // The easy handle leaves the multi handle before either is cleaned up, and the header list goes
  // last because the easy handle refers to it without copying. The null checks cover an open that
  // failed half-way.
  ~Transfer() {
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (headers) curl_slist_free_all(headers);
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    t->buffer.append(data, size * count);
    // Any other count than the one offered would make libcurl abort the transfer. The call comes
    // from within curl_multi_perform, so the buffer is touched only on the reading thread.
    return size * count;
  }

  std::size_t waiting() const { return buffer.size() - offset; }
  // Without a flag the transfer cannot be stopped from outside. Relaxed order is enough because
  // the flag announces no other data.
  bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }

  // The array starts zeroed, so an empty first byte means libcurl left no detail and the generic
  // text for the code is used.
  std::string failure_text() const { return error[0] ? std::string(error) : std::string(curl_easy_strerror(result)); }

  // Drives the transfer until data waits, it ends, or the stop flag is set; libcurl's own
  // limits (connect and low-speed time-outs) bound how long this takes.
  void pump() {
    while (!done && waiting() == 0 && !stopped()) {
      int running = 0;
      // A failure of the multi handle brings no result for the transfer itself, so it is recorded
      // as a receive error.
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        done = true;
        result = CURLE_RECV_ERROR;
        return;
      }
      int left = 0;
      // The end of a transfer is announced only through this queue. The result is copied at once
      // because the message does not outlive later libcurl calls.
      while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE) {
          done = true;
          result = msg->data.result;
        }
      // Without this return, bytes that have just arrived could wait out a whole poll interval.
      if (done || waiting() > 0) return;
      curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
  }
};

HttpStream::HttpStream(std::unique_ptr<Transfer> t, std::string content_type)
    : transfer_(std::move(t)), content_type_(std::move(content_type)) {}

HttpStream::~HttpStream() = default;

std::expected<std::unique_ptr<HttpStream>, std::string> HttpStream::open(const std::string& url,
                                                                         std::shared_ptr<std::atomic<bool>> stop) {
  global_init();
  // Each early return below releases the handles and headers through this owner.
  auto t = std::make_unique<Transfer>();
  t->stop = std::move(stop);
  t->multi = curl_multi_init();
  t->easy = curl_easy_init();
  if (!t->multi || !t->easy) return std::unexpected(std::string("cannot start an HTTP transfer"));
  for (const char* h :
       {"User-Agent: velko-studio/0.21.1 (Desktop Broadcast Engine)", "Icy-MetaData: 0", "Accept: audio/*, */*"})
    t->headers = curl_slist_append(t->headers, h);
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  // Both limits are needed: one covers the given URL, the other the targets of redirects.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kTimeoutSecs);
  // Less than one byte a second for ten seconds ends the transfer: no read waits longer.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kTimeoutSecs);
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_multi_add_handle(t->multi, e);

  // Headers precede the body, so once bytes wait the status code is known.
  t->pump();
  if (t->stopped()) return std::unexpected(std::string("stopped"));
  long code = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
  // Code 0 means no response arrived, so libcurl's text is the only explanation. With a response
  // the status takes precedence: a 404 whose body breaks off is still reported as 404, and a
  // transfer error after a 2xx status is caught last.
  if (t->done && t->result != CURLE_OK && code == 0) return std::unexpected(t->failure_text());
  if (code < 200 || code > 299) return std::unexpected(http_error_text(code));
  if (t->done && t->result != CURLE_OK) return std::unexpected(t->failure_text());
  const char* type = nullptr;
  curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &type);
  // A missing type, or one with control or non-ASCII characters, counts as none.
  std::string content_type = type && visible_text(type) ? type : "";
  return std::unique_ptr<HttpStream>(new HttpStream(std::move(t), std::move(content_type)));
}

std::expected<std::size_t, std::string> HttpStream::read(std::uint8_t* buf, std::size_t size) {
  Transfer& t = *transfer_;
  // A stop reads like the end of the stream, 0 bytes and no error. It is tested again after the
  // pump because it can arrive during the wait.
  if (t.stopped()) return 0;
  t.pump();
  if (t.stopped()) return 0;
  // With nothing waiting and no stop, the transfer has ended. Bytes received before a failure are
  // handed out first, and the error comes only on the read after them.
  if (t.waiting() == 0) {
    if (t.result != CURLE_OK) return std::unexpected(t.failure_text());
    return 0;
  }
  std::size_t n = std::min(size, t.waiting());
  std::copy_n(t.buffer.data() + t.offset, n, buf);
  t.offset += n;
  // The offset spares moving the rest on each read: 16384 bytes read in steps of 4096 put it at
  // 4096, 8192 and 12288, then back to 0. The pump asks for more only when nothing waits, so
  // unread data does not pile up across reads.
  if (t.offset == t.buffer.size()) {
    t.buffer.clear();
    t.offset = 0;
  }
  return n;
}

std::string_view http_reason(long code) {
  switch (code) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

std::string http_error_text(long code) {
  // 404 gives "HTTP error 404 Not Found: Not Found"; a code outside the table, such as 520, gives
  // "HTTP error 520 <unknown status code>: Server Error".
  std::string_view reason = http_reason(code);
  return fmt::format("HTTP error {} {}: {}", code, reason.empty() ? "<unknown status code>" : reason,
                     reason.empty() ? "Server Error" : reason);
}

std::string redact_url(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const auto start = scheme + 3;
  // The authority ends at the first slash, question mark or hash, so an @ further on is not taken
  // for the end of a login.
  const auto end = url.find_first_of("/?#", start);
  const auto authority = url.substr(start, end == std::string_view::npos ? url.npos : end - start);
  // The last @ counts because a password may contain one itself: user:p@w@host becomes
  // [REDACTED]@host. Text without a scheme or login comes back unchanged.
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + "[REDACTED]" + std::string(url.substr(start + at));
}

ProbeHint stream_probe_hint(std::string_view url, std::string_view content_type) {
  ProbeHint hint;
  const auto scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    auto path_start = url.find('/', scheme + 3);
    if (path_start != std::string_view::npos) {
      auto path = url.substr(path_start);
      // The query goes first, so a dot or slash in it cannot pass for part of the name:
      // /live/stream.mp3?v=1.2 gives mp3.
      path = path.substr(0, path.find_first_of("?#"));
      auto slash = path.rfind('/');
      auto name = path.substr(slash + 1);
      auto dot = name.rfind('.');
      if (dot != std::string_view::npos && dot + 1 < name.size()) hint.extension = std::string(name.substr(dot + 1));
    }
  }
  auto has = [&](std::string_view s) { return content_type.find(s) != std::string_view::npos; };
  // A recognised content type overrides the URL's extension; an unknown one leaves it. The order
  // matters: audio/ogg; codecs=opus matches ogg first and so names the container.
  if (has("mpeg") || has("mp3"))
    hint.extension = "mp3";
  else if (has("aac"))
    hint.extension = "aac";
  else if (has("ogg") || has("vorbis"))
    hint.extension = "ogg";
  else if (has("opus"))
    hint.extension = "opus";
  else if (has("flac"))
    hint.extension = "flac";
  return hint;
}

}  // namespace app_lib::media
