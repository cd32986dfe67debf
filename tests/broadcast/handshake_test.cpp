// The source handshakes against scripted loopback servers: the forms of the
// requests and how each kind of reply is judged.
#include <gtest/gtest.h>

#include <type_traits>

#include "broadcast/outputs/icecast/output.h"
#include "broadcast/outputs/shoutcast/output.h"
#include "support/base64.h"
#include "test_support.h"

using namespace app_lib::broadcast::outputs;
using broadcast_test::ScriptedServer;

namespace {
icecast::IcecastConfig ice_cfg(std::uint16_t port) {
  icecast::IcecastConfig c;
  c.host = "127.0.0.1";
  c.port = port;
  c.mount = "live";
  c.password = "hackme";
  return c;
}
shoutcast::ShoutcastConfig sc_cfg(std::uint16_t port) {
  shoutcast::ShoutcastConfig c;
  c.host = "127.0.0.1";
  c.port = port;
  c.password = " pw ";
  c.stream_name = "Station";
  return c;
}
}  // namespace

TEST(IcecastHandshake, StatusLinesDecideAndPutFallsBackToSource) {
  struct {
    std::string first, second;
    std::string error;  // empty: accepted
    std::size_t connections;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\n\r\n", "", "", 1},
      {"HTTP/1.1 200 whatever\r\n\r\n", "", "", 1},
      {"HTTP/1.0 405 Method Not Allowed\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\n", "", 2},
      {"HTTP/1.0 400 Bad\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\n", "", 2},
      {"HTTP/1.0 200 OK 400\r\n\r\n", "HTTP/1.0 200 OK\r\n\r\n", "", 2},
      {"HTTP/1.0 401 Authentication Required\r\n\r\n", "",
       "Icecast rejected source: HTTP/1.0 401 Authentication Required", 1},
      {"HTTP/2 200\r\n\r\n", "", "Icecast rejected source: HTTP/2 200", 1},
      {"ICY 200 OK\r\n\r\n", "", "Icecast rejected source: ICY 200 OK", 1},
      {"", "", "Server closed connection without response (handshake rejected)", 2},
  };
  for (const auto& c : cases) {
    ScriptedServer server([&](int i, const std::string&) { return i == 0 ? c.first : c.second; });
    icecast::IcecastOutput out(ice_cfg(server.port()));
    auto r = out.start();
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.first;
    out.stop();
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), c.connections) << c.first;
    EXPECT_TRUE(reqs[0].starts_with("PUT /live HTTP/1.0\r\n")) << reqs[0];
    if (c.connections == 2) {
      EXPECT_TRUE(reqs[1].starts_with("SOURCE /live HTTP/1.0\r\n")) << reqs[1];
    }
  }
}

TEST(IcecastHandshake, RequestCarriesCredentialsAndCleanHeaders) {
  ScriptedServer server([](int, const std::string&) { return std::string("HTTP/1.0 200 OK\r\n\r\n"); });
  auto cfg = ice_cfg(server.port());
  cfg.stream_name = "Night\r\nX-Evil: 1";
  cfg.bitrate = 192;
  cfg.is_public = true;
  icecast::IcecastOutput out(cfg);
  ASSERT_TRUE(out.start());
  out.stop();
  auto req = server.requests().at(0);
  EXPECT_NE(req.find("Authorization: Basic c291cmNlOmhhY2ttZQ==\r\n"), std::string::npos);  // source:hackme
  EXPECT_NE(req.find("ice-name: NightX-Evil: 1\r\n"), std::string::npos);
  EXPECT_NE(req.find("ice-public: 1\r\n"), std::string::npos);
  EXPECT_NE(req.find("ice-audio-info: ice-samplerate=48000;ice-bitrate=192;bitrate=192;ice-channels=2\r\n"),
            std::string::npos);
  EXPECT_NE(req.find("User-Agent: velko-desktop/0.21.1\r\n"), std::string::npos);

  cfg.username = "";  // an empty user name is used as given
  EXPECT_NE(
      icecast::source_request(cfg, "PUT", "/live", "h").find("Basic " + app_lib::support::base64_encode(":hackme")),
      std::string::npos);
  cfg.password = "bad\npass";
  icecast::IcecastOutput refused(cfg);
  EXPECT_EQ(refused.start().error(), "Icecast password must not contain line breaks");
  EXPECT_EQ(refused.update_metadata("a", "b").error(), "Icecast password must not contain line breaks");
}

TEST(IcecastHandshake, SendAfterServerCloseFailsAndMetadataRefusalIsReported) {
  ScriptedServer server([](int i, const std::string&) {
    if (i == 0) return std::string("HTTP/1.0 200 OK\r\n\r\n");
    return std::string(i == 1 ? "HTTP/1.0 200 OK\r\n\r\n<ok/>" : "HTTP/1.0 401 Unauthorized\r\n\r\n");
  });
  icecast::IcecastOutput out(ice_cfg(server.port()));
  std::uint8_t b[3] = {1, 2, 3};
  EXPECT_TRUE(out.send_encoded(b));  // not connected yet: dropped, success
  ASSERT_TRUE(out.start());
  ASSERT_TRUE(out.send_encoded(b));
  // The scripted server closes the source connection 300 ms after the last byte it got.
  ASSERT_TRUE(velko_test::wait_until([&] { return server.ended(0); }));
  EXPECT_EQ(out.send_encoded(b).error(), "Server closed connection (EOF)");
  out.stop();
  EXPECT_EQ(server.trailing(0), std::string("\1\2\3"));
  ASSERT_TRUE(out.update_metadata("Title & more", "Artist"));
  EXPECT_TRUE(server.requests().at(1).starts_with(
      "GET /admin/metadata?mount=/live&mode=updinfo&song=Artist%20-%20Title%20%26%20more&charset=UTF-8 HTTP/1.0\r\n"))
      << server.requests().at(1);
  EXPECT_EQ(out.update_metadata("T", "").error(), "Icecast refused the metadata update: HTTP/1.0 401 Unauthorized");
  EXPECT_EQ(icecast::song_text("", "A"), "A");
  EXPECT_EQ(icecast::song_text("", ""), "");
  static_assert(!std::is_base_of_v<app_lib::broadcast::PcmSink, icecast::IcecastOutput>);  // encoded only
}

TEST(ShoutcastHandshake, PasswordLinesAndStreamIds) {
  struct {
    std::optional<std::string> user;
    std::string mount;
    std::string want;
  } cases[] = {
      {std::nullopt, "1", "pw"}, {std::nullopt, "/3", "pw,3"}, {"source", "/2/x", "pw,2"},
      {"   ", "/stream", "pw"},  {"dj", "1", "dj:pw"},         {"dj", "/4", "dj:pw,4"},
      {std::nullopt, "", "pw"},  {std::nullopt, "+5", "pw,5"}, {std::nullopt, "/99999999999", "pw"},
  };
  for (const auto& c : cases) {
    auto cfg = sc_cfg(1);
    cfg.username = c.user;
    cfg.mount = c.mount;
    EXPECT_EQ(shoutcast::password_line(cfg), c.want) << c.mount;
  }
}

TEST(ShoutcastHandshake, RepliesAreJudgedInOrder) {
  struct {
    std::string reply;
    std::string error;
  } cases[] = {
      {"OK2\r\nicy-caps:11\r\n\r\n", ""},
      {"OK\r\n", ""},
      {"OK2\r\n", ""},  // then silence: accepted after the short wait
      {"OK Invalid Password\r\n", "Shoutcast authentication failed: Invalid Password"},
      {"HTTP/1.0 404 Not Found\r\n",
       "Server replied with HTTP response 'HTTP/1.0 404 Not Found'. If this is an Icecast server, configure it as Icecast 2."},
      {"DENIED\r\n", "Shoutcast rejected authentication: DENIED"},
  };
  for (const auto& c : cases) {
    ScriptedServer server([&](int, const std::string&) { return c.reply; }, /*line_mode=*/true);
    shoutcast::ShoutcastOutput out(sc_cfg(server.port()));
    auto r = out.start();
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.reply;
    out.stop();
    EXPECT_EQ(server.requests().at(0), "pw\r\n");
    if (c.error.empty()) {
      EXPECT_TRUE(server.trailing(0).starts_with(
          "icy-name:Station\r\nicy-genre:misc\r\nicy-url:http://localhost\r\nicy-pub:0\r\nicy-br:128\r\n\r\n"))
          << server.trailing(0);
    }
  }
}

TEST(ShoutcastHandshake, RefusalsBeforeConnecting) {
  ScriptedServer server([](int, const std::string&) { return std::string(); }, true);
  auto cfg = sc_cfg(server.port());
  cfg.stream_name = "  \r\n ";
  EXPECT_EQ(shoutcast::ShoutcastOutput(cfg).start().error(),
            "Shoutcast requires a non-empty Stream Name (icy-name header)");
  cfg.stream_name = "ok";
  cfg.password = "pw\r\nicy-name:evil";
  EXPECT_EQ(shoutcast::ShoutcastOutput(cfg).start().error(), "Shoutcast password must not contain line breaks");
  cfg.password = "pw";
  cfg.username = "a\nb";
  EXPECT_EQ(shoutcast::ShoutcastOutput(cfg).start().error(), "Shoutcast user name must not contain line breaks");
  EXPECT_TRUE(server.requests().empty());
  cfg.username.reset();
  EXPECT_EQ(shoutcast::ShoutcastOutput(cfg).start().error(),
            "Shoutcast server closed connection without response (check host and port)");
}
