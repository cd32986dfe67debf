/*
 * Pins how the shell judges addresses given as text: which pages may load, which blobs are
 * downloads, who may use the command channel, what a channel address names, and which dropped file
 * addresses become local paths. The page, blob and caller checks share one notion of the app's own
 * origin, so a change to it shows in several tests. Version parsing for the app context is checked
 * here too.
 */
#include <gtest/gtest.h>

#include "shell/app_context.h"
#include "shell/origin.h"

using namespace app_lib::shell;

// A plain prefix comparison would let through localhost.evil.com, a port, or localhost@evil, where
// localhost is only the user part. After the host the address may end or go on with a slash or a
// question mark.
TEST(Origin, OnlyTheAppsOwnOriginIsOurs) {
  struct Case {
    const char* uri;
    bool ours;
  } cases[] = {
      {"velko://localhost/", true},
      {"velko://localhost", true},
      {"velko://localhost/settings?x#y", true},
      {"velko://localhost?x", true},
      {"velko://localhost.evil.com/", false},
      {"velko://localhost:8080/", false},
      {"velko://localhost@evil/", false},
      {"velko://other/", false},
      {"http://localhost/", false},
      {"https://velko.localhost/", false},
      {"ipc://localhost/nope", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_app_uri(c.uri), c.ours) << c.uri;
    EXPECT_EQ(navigation_allowed(c.uri), c.ours) << c.uri;
  }
}

// Only a blob our own page made is taken as a download; no other address, and no
// blob of another origin, gets past the navigation check that way.
TEST(Origin, OnlyBlobsOfOurPageAreDownloads) {
  struct Case {
    const char* uri;
    bool download;
  } cases[] = {
      {"blob:velko://localhost/92ba7960-ac6a-4299-9c74-544d60794e55", true},
      {"blob:velko://localhost/", false},
      {"blob:velko://localhost", false},
      {"blob:velko://localhost.evil.com/x", false},
      {"blob:velko://localhost:8080/x", false},
      {"blob:https://evil.example/x", false},
      {"blob:null/x", false},
      {"velko://localhost/x", false},
      {"data:text/csv,a,b", false},
      {"blob:", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // The blob needs a name after the origin's slash, so the bare origin is refused with or
    // without that slash.
    EXPECT_EQ(is_page_download(c.uri), c.download) << c.uri;
    EXPECT_FALSE(navigation_allowed(c.uri) && c.download) << c.uri;  // a download is never a page
  }
}

// Both the page address and the stated origin have to be ours. A missing origin leaves the
// decision to the page address, but the text "null", which browsers send for an opaque origin,
// counts as a foreign one.
TEST(Origin, ChannelAnswersOnlyOurPage) {
  EXPECT_TRUE(ipc_caller_allowed("velko://localhost/", std::nullopt));
  EXPECT_TRUE(ipc_caller_allowed("velko://localhost/", std::string_view("velko://localhost")));
  EXPECT_FALSE(ipc_caller_allowed("velko://localhost/", std::string_view("http://evil.example")));
  EXPECT_FALSE(ipc_caller_allowed("velko://localhost/", std::string_view("null")));
  EXPECT_FALSE(ipc_caller_allowed("https://evil.example/", std::nullopt));
  EXPECT_FALSE(ipc_caller_allowed("https://evil.example/", std::string_view("velko://localhost")));
}

TEST(Origin, ChannelAddressesNameACommandOrAShellOperation) {
  auto cmd = parse_ipc_uri("ipc://localhost/list_audio_devices");
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->kind, IpcTarget::Kind::Command);
  EXPECT_EQ(cmd->name, "list_audio_devices");

  // Decoded, the name reads plugin:window|start_dragging; the colon and the bar split it into area
  // and operation. Without the plugin prefix, as above, the whole name is a command.
  auto op = parse_ipc_uri("ipc://localhost/plugin%3Awindow%7Cstart_dragging");
  ASSERT_TRUE(op);
  EXPECT_EQ(op->kind, IpcTarget::Kind::ShellOperation);
  EXPECT_EQ(op->area, "window");
  EXPECT_EQ(op->operation, "start_dragging");

  // A name is passed on exactly as sent, so the dispatcher can say it is not found.
  auto odd = parse_ipc_uri("ipc://localhost/Set_pfl%20");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->name, "Set_pfl ");

  // Refused are an empty name, another host or scheme, a plugin name lacking the bar, the area or
  // the operation, and a broken percent escape.
  for (const char* bad : {"ipc://localhost/", "ipc://localhost", "ipc://evil/nope", "velko://localhost/nope",
                          "ipc://localhost/plugin:window", "ipc://localhost/plugin:|x", "ipc://localhost/plugin:a|",
                          "ipc://localhost/%zz"})
    EXPECT_FALSE(parse_ipc_uri(bad)) << bad;
}

TEST(AppContext, VersionParsesAndBadVersionsFail) {
  auto ctx = build_app_context();
  ASSERT_TRUE(ctx);
  // The expected version is written out here and has to change with each release.
  EXPECT_EQ(ctx->version_text, "0.21.1");
  EXPECT_EQ(ctx->version.minor, 21u);
  EXPECT_EQ(ctx->updater.pubkey.size(), 152u);
  // A version is exactly three plain numbers, with no sign, no leading zero and no trailing dot.
  for (const char* bad : {"", "1", "1.2", "1.2.x", "01.2.3", "1..3", "1.2.3.", "-1.2.3"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(Origin, DroppedFileAddressesBecomeLocalPaths) {
  struct Case {
    const char* uri;
    const char* path;  // nullptr: refused
  } cases[] = {
      {"file:///home/dj/a%20b.mp3", "/home/dj/a b.mp3"},
      {"file://localhost/music/x.flac", "/music/x.flac"},
      {"file:///caf%C3%A9/%E2%80%94.wav", "/caf\xc3\xa9/\xe2\x80\x94.wav"},
      {"file://server/share/x.mp3", nullptr},
      {"http://example.com/x.mp3", nullptr},
      {"file:relative.mp3", nullptr},
      {"file:///bad%zz.mp3", nullptr},
      {"file:///x.mp3?query", nullptr},
      {"file:///nul%00.mp3", nullptr},
  };
  for (const auto& c : cases) {
    auto path = file_uri_to_path(c.uri);
    // Refused addresses include a %00 escape, since a NUL would end the path early in C file
    // calls. Accepted ones are decoded byte by byte, so %C3%A9 becomes the two UTF-8 bytes of é.
    if (c.path)
      EXPECT_EQ(path.value_or("(none)"), c.path) << c.uri;
    else
      EXPECT_FALSE(path) << c.uri;
  }
}
