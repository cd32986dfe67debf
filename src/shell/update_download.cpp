/*
 * Fetches one file over the network into memory, under limits the caller sets. The address is
 * checked first, then a curl handle runs the transfer on the calling thread and reports back
 * through two callbacks. Both callbacks share one Transfer on the stack of fetch_update_file,
 * which holds the body, the cap, the stop token and the reason for an early end. After the
 * transfer that state is read before curl's own result code, because it knows the cause more
 * exactly.
 */
#include "shell/update_download.h"

#include <curl/curl.h>

#include <memory>

#include <fmt/format.h>

namespace app_lib::shell {
namespace {

struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
};

// Copies the part out and frees curl's string at once, so callers own a plain string. A part that
// is missing or cannot be read comes back empty, which matches no accepted scheme or host.
std::string url_part(CURLU* u, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, 0) != CURLUE_OK || !value) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

struct Transfer {
  std::string body;
  std::size_t max_bytes = 0;
  const FetchProgress* progress = nullptr;
  bool started = false;
  bool too_big = false;
  CURL* curl = nullptr;
  std::stop_token stop;
};

// Runs at the first data rather than before the transfer, because the length is known only once
// the response headers are in. The flag keeps it to one call per download; an unknown length (-1)
// is reported as 0.
void announce(Transfer& t) {
  if (t.started) return;
  t.started = true;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (t.progress && *t.progress) (*t.progress)(length > 0 ? std::uint64_t(length) : 0, 0);
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  announce(t);
  // A body of exactly max_bytes is accepted. With a cap of 10 and 8 bytes held, a chunk of 4 would
  // make 12 and is refused before it is stored, so memory stays within the cap even when the
  // server announced no length.
  if (t.body.size() + n > t.max_bytes) {
    t.too_big = true;
    return 0;  // ends the transfer
  }
  t.body.append(data, n);
  if (t.progress && *t.progress) (*t.progress)(0, n);
  return n;
}

// curl calls this during the transfer, also while no data arrives, so a stop request is noticed on
// a stalled connection. A nonzero result makes curl end with CURLE_ABORTED_BY_CALLBACK.
int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

bool global_init() {
  // The static runs the initialisation once, even with several threads calling. A failure is
  // remembered as well, so later downloads fail without another attempt.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace

bool update_address_allowed(const std::string& url) {
  CurlUrl u;
  if (!u.h || curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  const std::string scheme = url_part(u.h, CURLUPART_SCHEME);
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  const std::string host = url_part(u.h, CURLUPART_HOST);
  return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

std::expected<std::string, std::string> fetch_update_file(const std::string& url, const FetchLimits& limits,
                                                          const FetchProgress& progress) {
  if (!update_address_allowed(url))
    return std::unexpected(fmt::format("the update address must be an https:// address: {}", url));
  if (!global_init()) return std::unexpected(std::string("the network library could not start"));
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("the network library could not start"));

  Transfer t;
  t.max_bytes = limits.max_bytes;
  t.progress = &progress;
  t.curl = curl.get();
  t.stop = limits.stop;
  char error[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  // Applies to each redirect, so a download that began on a loopback http address can still only
  // be sent on to https.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Without this a 404 would count as success and its error page would be returned as the file.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_s);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.stall_timeout_s);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "velko-updater");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_tick);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  // curl leaves the progress callback uncalled by default; without this line a stop request would
  // have no effect.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = curl_easy_perform(h);
  // Must come before the check of rc: the refused chunk reaches curl as a write error, which would
  // hide the real reason.
  if (t.too_big) return std::unexpected(fmt::format("the download from {} is larger than {} bytes", url, t.max_bytes));
  if (rc == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(fmt::format("downloading {} was cancelled", url));
  if (rc != CURLE_OK)
    return std::unexpected(fmt::format("downloading {} failed: {}", url, error[0] ? error : curl_easy_strerror(rc)));
  announce(t);  // an empty body still starts and ends
  return std::move(t.body);
}

}  // namespace app_lib::shell
