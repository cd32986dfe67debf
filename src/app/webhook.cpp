/*
 * Posts the now-playing record as JSON from a worker lane, and checks the addresses it may go to.
 * A post stores its job as the latest and schedules a drain unless one is already pending. The
 * drain takes jobs until none is left, sending each with the mutex released, so several posts
 * during one slow send collapse into the last. A failed send is logged and not retried.
 */
#include "app/webhook.h"

#include <curl/curl.h>

#include "app/engine_worker.h"
#include "support/json_text.h"
#include "support/log.h"
#include "support/text.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};
// Caps the whole transfer, connecting included, at 5 seconds.
constexpr long kTimeoutMs = 5000;

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// Claiming fewer bytes than were offered would make libcurl abort the transfer.
size_t discard_body(char*, size_t size, size_t count, void*) {
  return size * count;  // the answer's body is not read
}

// A nonzero answer makes libcurl end the transfer, so a stop need not wait for the timeout.
int abort_on_stop(void* token, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::stop_token*>(token)->stop_requested() ? 1 : 0;
}

}  // namespace

// Gives the log lines the host alone, leaving out the address's path, query and user name.
std::string url_host(const std::string& url) {
  std::string host = "(invalid address)";
  CURLU* u = curl_url();
  if (!u) return host;
  char* part = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
    host = part;
    curl_free(part);
  }
  curl_url_cleanup(u);
  return host;
}

// An absent or blank address passes.
std::expected<void, std::string> check_webhook_url(const std::optional<std::string>& url) {
  if (!url || support::is_blank(*url)) return {};
  bool web = false;
  if (CURLU* u = curl_url()) {
    char* scheme = nullptr;
    char* host = nullptr;
    // Only the schemes libcurl knows parse; the host must be there.
    if (curl_url_set(u, CURLUPART_URL, url->c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host) {
      const std::string_view s(scheme);  // libcurl gives it in lower case
      web = s == "http" || s == "https";
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(u);
  }
  if (!web) return std::unexpected(std::string(kWebhookUrlRefused));
  return {};
}

WebhookResult post_json(const std::string& url, const std::string& body, std::stop_token stop) {
  // Built on the first call; C++ runs a local static's initialisation once even when threads race
  // to it.
  static CurlGlobal global;
  WebhookResult result;
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error = "the HTTP client could not be built";
    return result;
  }
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The address is a setting anyone with the page can change: nothing but the web.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A redirect is not followed: a 302 is the final status and counts as not delivered.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for timeouts, which do not mix with threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // libcurl keeps this pointer without copying, so body must live until the transfer ends.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  // The progress callback is called only when this is switched off.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_on_stop);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop);
  CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) {
    // A 204 is delivered and a 404 is not, yet both leave error empty; drain uses a nonzero status
    // to tell an answer from a failed transfer.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.delivered = result.status >= 200 && result.status < 300;
  } else {
    result.error = curl_easy_strerror(code);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

void NowPlayingWebhook::post(std::string url, const support::Json& record) {
  bool schedule = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->latest = Job{std::move(url), support::dump_json_text(record)};
    // The first post finds false and schedules; one arriving before the drain ends finds true and
    // just replaces the job.
    schedule = !std::exchange(state_->scheduled, true);
  }
  if (!schedule) return;
  // The task shares ownership of the state, so it does not depend on this object's lifetime.
  auto posted = worker_.post(kWebhookLane, [state = state_](std::stop_token stop) { drain(state, stop); });
  if (!posted) {
    std::lock_guard lock(state_->mutex);
    // Left true, this flag would keep later posts from ever scheduling a drain.
    state_->scheduled = false;
    state_->latest.reset();
    support::log_warn(kLog, "[engine] now-playing webhook not sent: {}", posted.error());
  }
}

void NowPlayingWebhook::drain(const std::shared_ptr<State>& state, const std::stop_token& stop) {
  State& s = *state;
  for (;;) {
    Job job;
    {
      std::lock_guard lock(s.mutex);
      // The check and the flag change share one lock, so a new post is either taken here or
      // schedules its own drain. A stop drops the waiting job.
      if (!s.latest || stop.stop_requested()) {
        s.scheduled = false;
        s.latest.reset();
        return;
      }
      job = std::move(*s.latest);
      s.latest.reset();
    }
    WebhookResult r = post_json(job.url, job.body, stop);
    const std::string host = url_host(job.url);
    if (r.delivered)
      support::log_debug(kLog, "[engine] now-playing webhook sent to {}", host);
    else if (r.status != 0)
      support::log_warn(kLog, "[engine] now-playing webhook to {} answered HTTP {}", host, r.status);
    else
      support::log_warn(kLog, "[engine] now-playing webhook error for {}: {}", host, r.error);
  }
}

}  // namespace app_lib::app
