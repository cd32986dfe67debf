// The now-playing webhook against a real loopback HTTP server: what counts as delivered,
// the time-out, the refused schemes, the host-only log, and the one-at-a-time poster
// that keeps only the latest announcement waiting.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../common/http_receiver.h"
#include "../common/temp_home.h"
#include "app/engine_worker.h"
#include "app/webhook.h"
#include "support/log.h"

namespace {

using app_lib::app::post_json;
using app_lib::app::url_host;

// Each status gets a receiver with a folder of its own, so the posts checked in one round cannot
// come from another. The status is reported even when the answer does not count as delivered,
// which lets a caller tell a refusal from no answer at all.
TEST(Webhook, OnlyA2xxAnswerCountsAsDelivered) {
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-webhook");
  struct Case {
    int status;
    bool delivered;
  } cases[] = {{200, true}, {204, true}, {301, false}, {500, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    velko_test::HttpReceiver hook(home / std::to_string(c.status), {.status = c.status});
    ASSERT_TRUE(hook.ok());
    auto r = post_json(hook.url("/np"), R"({"title":"x"})");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.delivered, c.delivered);
    // A receiver lists a post as its content type, a tab and the body. Exactly one entry is
    // expected for 301 and 500 too, so a failed delivery is not tried again.
    EXPECT_EQ(hook.posts(), std::vector<std::string>{"application/json\t{\"title\":\"x\"}"});
  }
}

TEST(Webhook, ASlowServerIsAbandonedAndOtherSchemesAreRefused) {
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-webhook-slow");
  // The server waits 10 s before it answers, so the post has to give up sooner. Status 0 then
  // means that no HTTP answer came, and the reason is in the error text.
  velko_test::HttpReceiver slow(home / "slow", {.status = 200, .delay_secs = 10});
  ASSERT_TRUE(slow.ok());
  auto r = post_json(slow.url("/"), "{}");
  EXPECT_FALSE(r.delivered);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, "Timeout was reached");
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    auto refused = post_json(url, "{}");
    EXPECT_FALSE(refused.delivered) << url;
    EXPECT_EQ(refused.status, 0) << url;
  }
}

// What a save accepts: no webhook, or an http or https address with a host.
TEST(Webhook, OnlyHttpAndHttpsAddressesMayBeSaved) {
  struct Case {
    std::optional<std::string> url;
    bool saved;
  } cases[] = {{std::nullopt, true},
               {"", true},
               {"  ", true},
               {"http://127.0.0.1:8080/np?token=x", true},
               {"HTTPS://example.org/np", true},
               {"file:///etc/passwd", false},
               {"gopher://127.0.0.1/", false},
               {"ftp://127.0.0.1/x", false},
               {"javascript:alert(1)", false},
               {"http://", false},
               {"example.org/np", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.value_or("(none)"));
    auto checked = app_lib::app::check_webhook_url(c.url);
    EXPECT_EQ(checked.has_value(), c.saved);
    if (!checked) {
      EXPECT_EQ(checked.error(), "The webhook URL must be an http:// or https:// address");
    }
  }
}

TEST(Webhook, LogsNameTheHostOnly) {
  // The port, the path and the query are dropped along with the scheme, since a path or query may
  // carry a token.
  EXPECT_EQ(url_host("https://hooks.example.org:8443/np/abc?token=s3cret"), "hooks.example.org");
  EXPECT_EQ(url_host("not a url"), "(invalid address)");

  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-webhook-log");
  velko_test::HttpReceiver hook(home / "hook", {.status = 500});
  ASSERT_TRUE(hook.ok());
  app_lib::support::CaptureSink sink;
  // The worker is declared after the sink and before the poster that uses it. Locals are destroyed
  // in reverse, so the poster goes first and the sink outlives the worker that logs into it.
  app_lib::support::BackgroundWorker worker(app_lib::app::engine_worker_lanes());
  app_lib::app::NowPlayingWebhook poster(worker);
  poster.post(hook.url("/np?token=s3cret"), app_lib::support::Json{{"title", "x"}});
  // The post runs on the worker, so its log line is certain to be there only once the worker is
  // idle.
  worker.wait_idle();
  bool warned = false;
  for (const auto& rec : sink.records()) {
    EXPECT_EQ(rec.text.find("s3cret"), std::string::npos) << rec.text;
    warned |= rec.text == "[engine] now-playing webhook to 127.0.0.1 answered HTTP 500";
  }
  EXPECT_TRUE(warned);
}

TEST(Webhook, OnlyTheLatestAnnouncementWaits) {
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-webhook-latest");
  velko_test::HttpReceiver hook(home / "hook", {.status = 204, .delay_secs = 1});
  ASSERT_TRUE(hook.ok());
  app_lib::support::BackgroundWorker worker(app_lib::app::engine_worker_lanes());
  app_lib::app::NowPlayingWebhook poster(worker);
  // The first goes out at once; while the server holds it, each newer one replaces the
  // one waiting, so the server sees the first and the last only.
  poster.post(hook.url(), app_lib::support::Json{{"n", 1}});
  // The first post must have reached the server before the others are made; while still waiting,
  // it could be replaced by number 2 and never be sent.
  hook.await_posts(1);
  // All four are posted within the second the server holds the first: 3 replaces 2, 4 replaces 3
  // and 5 replaces 4. Only 5 is left when the first returns.
  for (int n = 2; n <= 5; ++n) poster.post(hook.url(), app_lib::support::Json{{"n", n}});
  worker.wait_idle();
  EXPECT_EQ(hook.posts(), (std::vector<std::string>{"application/json\t{\"n\":1}", "application/json\t{\"n\":5}"}));
}

}  // namespace
