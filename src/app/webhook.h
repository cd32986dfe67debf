// The now-playing webhook: each announcement is posted as JSON to the configured
// address, one post at a time on the worker's webhook lane. Only the latest
// announcement waits: a newer one replaces it, so a slow server costs at most one post
// in flight plus the newest, never a growing backlog or a thread per post.
//
//   NowPlayingWebhook hook(worker);
//   hook.post("https://example.org/np?token=…", record.to_json());   // returns at once
//
// Each post has a 5 s total time-out and speaks only http and https (no redirects are
// followed). Only a 2xx answer counts as delivered. Logs name the address's host only:
// its path and query may hold a token.
//
// Thread contract: post() from any non-real-time thread; the send runs on the lane.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/background_worker.h"
#include "support/json_value.h"

namespace app_lib::app {

// The outcome of one post, for the log and for tests.
struct WebhookResult {
  bool delivered = false;
  long status = 0;    // the HTTP status, 0 without an answer
  std::string error;  // the transport's text when there was no answer
};

// One POST of `body` (application/json) to `url`, 5 s at most; a stop request ends it.
WebhookResult post_json(const std::string& url, const std::string& body, std::stop_token stop = {});
// The host part of `url` for the log ("(invalid address)" when it does not parse).
std::string url_host(const std::string& url);
// Whether a webhook address may be saved: none or a blank one (no webhook), or an
// http or https address with a host. Refused with kWebhookUrlRefused.
inline constexpr std::string_view kWebhookUrlRefused = "The webhook URL must be an http:// or https:// address";
std::expected<void, std::string> check_webhook_url(const std::optional<std::string>& url);

class NowPlayingWebhook {
 public:
  explicit NowPlayingWebhook(support::BackgroundWorker& worker) : worker_(worker) {}

  void post(std::string url, const support::Json& record);

 private:
  struct Job {
    std::string url;
    std::string body;
  };
  struct State {
    std::mutex mutex;
    std::optional<Job> latest;
    bool scheduled = false;  // a task on the lane will take `latest`
  };
  static void drain(const std::shared_ptr<State>& state, const std::stop_token& stop);

  support::BackgroundWorker& worker_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace app_lib::app
