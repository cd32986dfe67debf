#include <gtest/gtest.h>

#include <future>

#include "broadcast/outputs/util.h"
#include "test_support.h"

using namespace app_lib::broadcast::outputs::util;
using broadcast_test::ScriptedServer;

TEST(NetUtil, SanitizeMountPath) {
  struct {
    std::string in;
    std::string want;  // or the error
    bool ok;
  } cases[] = {
      {"stream.mp3", "/stream.mp3", true},
      {"  /live  ", "/live", true},
      {"", "/", true},
      {"   ", "/", true},
      {"/a/b_c-d.ogg", "/a/b_c-d.ogg", true},
      {"/live\n", "Invalid mount path: newline characters forbidden", false},
      {"/a\rb", "Invalid mount path: newline characters forbidden", false},
      {"/x..y", "Invalid mount path: traversal sequence '..' forbidden", false},
      {"/../etc", "Invalid mount path: traversal sequence '..' forbidden", false},
      {"/my stream", "Invalid mount path: only alphanumeric, '/', '.', '_', '-' allowed", false},
      {"/caf\xC3\xA9", "Invalid mount path: only alphanumeric, '/', '.', '_', '-' allowed", false},
      {"/a?b=c", "Invalid mount path: only alphanumeric, '/', '.', '_', '-' allowed", false},
  };
  for (const auto& c : cases) {
    auto r = sanitize_mount_path(c.in);
    ASSERT_EQ(r.has_value(), c.ok) << c.in;
    EXPECT_EQ(c.ok ? *r : r.error(), c.want) << c.in;
  }
}

// A title is a title and nothing else, and never longer than a metadata block carries.
TEST(NetUtil, IcyTitles) {
  struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"Artist - Title", "Artist - Title"},
      {"Intro';StreamUrl='http://evil.example/';", "Intro' ;StreamUrl='http://evil.example/' ;"},
      {"Guns N' Roses - Don't Cry", "Guns N' Roses - Don't Cry"},
      {"Line\r\nStreamUrl='x';\t\x7F\x01"
       "End",
       "LineStreamUrl='x' ;End"},
      {"C1\xC2\x85\xC2\x9F gone, \xC2\xA0 kept", "C1 gone, \xC2\xA0 kept"},
      {"Mot\xC3\xB6rhead", "Mot\xC3\xB6rhead"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(icy_title(c.in), c.want) << c.in;

  // Cut on a character boundary: 2-byte characters after one ASCII byte end one short of
  // the limit, which an even limit cannot hold whole.
  std::string wide = "a";
  for (int i = 0; i < 3000; ++i) wide += "\xC3\xB6";
  const auto cut = icy_title(wide);
  EXPECT_EQ(cut.size(), kMaxIcyTitleBytes - 1);
  EXPECT_TRUE(wide.starts_with(cut));
  EXPECT_EQ(icy_title(std::string(5000, 'x')).size(), kMaxIcyTitleBytes);
  // And to the room its request leaves, counted percent-encoded.
  EXPECT_EQ(icy_title("a b c", 5), "a b");
  EXPECT_EQ(icy_title("\xC3\xB6\xC3\xB6", 11), "\xC3\xB6");
}

TEST(NetUtil, HeaderValuesEncodingsAndCredentials) {
  EXPECT_EQ(sanitize_header_value("ab\r\ncd", 3), "abc");
  EXPECT_EQ(sanitize_header_value("abc", 0), "");
  EXPECT_EQ(sanitize_header_value("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
  EXPECT_EQ(url_encode("a b&c-._~"), "a%20b%26c-._~");
  EXPECT_EQ(url_encode("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(url_encode("a/b"), "a%2Fb");
  EXPECT_TRUE(check_credential("Password", "fine pass"));
  EXPECT_EQ(check_credential("Password", "a\r\nX-Evil: 1").error(), "Password must not contain line breaks");
}

TEST(NetUtil, ConnectFailuresNameTheAddress) {
  auto bad = connect_with_timeout("no-such-host.invalid", 8000, Millis(500));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("failed to resolve no-such-host.invalid:8000: ")) << bad.error();
  // A port nobody listens on: the connect error names it.
  std::uint16_t closed;
  {
    ScriptedServer s([](int, const std::string&) { return std::string(); });
    closed = s.port();
  }
  auto refused = connect_with_timeout("127.0.0.1", closed, Millis(500));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("connect to 127.0.0.1:" + std::to_string(closed) + " failed: "))
      << refused.error();
}

// GCC 12 compiling this file alone (no unity batch) takes the inlined copies of the long
// reply for accesses past its buffers: false -Warray-bounds and -Wstringop-overflow, off for
// this test only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
TEST(NetUtil, DrainStreamingResponseReadsTheStatusLine) {
  struct {
    std::string reply;
    std::string want;
  } cases[] = {
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\nServer: x\r\n\r\nBODY", "HTTP/1.0 200 OK"},
      {"HTTP/1.0 401 Authentication Required\r\n\r\n", "HTTP/1.0 401 Authentication Required"},
      {std::string("ICY 200 OK\r\n") + std::string(20000, 'x'), "ICY 200 OK"},
      {"", ""},
  };
  for (const auto& c : cases) {
    ScriptedServer server([&](int, const std::string&) { return c.reply; });
    auto s = connect_with_timeout("127.0.0.1", server.port(), Millis(1000));
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(s->write_all("GET / HTTP/1.0\r\n\r\n"));
    auto line = drain_streaming_response(*s);
    ASSERT_TRUE(line) << line.error();
    EXPECT_EQ(*line, c.want);
    // The title updates' own exchange reads the same answers the same way.
    ScriptedServer again([&](int, const std::string&) { return c.reply; });
    auto asked = ask_status_line("127.0.0.1", again.port(), "GET / HTTP/1.0\r\n\r\n", Millis(5000), {});
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_EQ(*asked, c.want);
  }
}
#pragma GCC diagnostic pop

TEST(NetUtil, AskStatusLineGivesUpOnASilentServerAndWhenStopped) {
  // A listener that never accepts: the connection is made, no answer ever comes.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ASSERT_EQ(::listen(fd, 4), 0);
  const auto port = ntohs(a.sin_port);
  auto silent = ask_status_line("127.0.0.1", port, "GET / HTTP/1.0\r\n\r\n", Millis(300), {});
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), "no answer within 0.3 s");
  // A stop ends the wait (for the connection or the answer, whichever it is in) at once.
  std::stop_source stop;
  auto asking = std::async(std::launch::async, [&] {
    return ask_status_line("127.0.0.1", port, "GET / HTTP/1.0\r\n\r\n", Millis(600000), stop.get_token());
  });
  stop.request_stop();
  ASSERT_EQ(asking.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto stopped = asking.get();
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().ends_with("cancelled")) << stopped.error();
  ::close(fd);
}
