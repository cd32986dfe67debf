// The updater against a loopback release server, with archives made by tar and signed
// by minisign: what is offered, what installs, and what is refused without a change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/files.h"
#include "../common/loopback_http.h"
#include "../common/run_tool.h"
#include "../common/temp_home.h"
#include "shell/minisign.h"
#include "shell/updater.h"
#include "support/base64.h"

namespace fs = std::filesystem;
using app_lib::shell::InstallLayout;
using app_lib::shell::UpdateOffer;
using app_lib::shell::Updater;
using app_lib::support::Json;
using velko_test::read_file;
using velko_test::run_tool;

namespace {

// The stream is a temporary, closed at the end of the statement, so tar and minisign find the
// complete file when they run next.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A signing key of this test (minisign without a password).
struct SigningKey {
  fs::path secret, pub;
  // Needs the minisign program. The name keeps several keys apart in one folder, as the refusal
  // test needs.
  SigningKey(const fs::path& dir, const std::string& name) : secret(dir / (name + ".key")), pub(dir / (name + ".pub")) {
    EXPECT_EQ(
        run_tool({"minisign", "-G", "-W", "-f", "-p", pub.string(), "-s", secret.string()}, {.quiet = true}).status, 0);
  }
  // The .minisig text of `file`, in Base64 as a manifest carries it.
  std::string sign(const fs::path& file) const {
    // The signature covers the file's bytes as they are now, so an archive has to be finished
    // before it is signed. Signing leaves a .minisig file beside it.
    EXPECT_EQ(run_tool({"minisign", "-S", "-s", secret.string(), "-m", file.string(), "-x", file.string() + ".minisig"},
                       {.quiet = true})
                  .status,
              0);
    return app_lib::support::base64_encode(read_file(file.string() + ".minisig"));
  }
  std::string pubkey_base64() const { return app_lib::support::base64_encode(read_file(pub)); }
};

// Each test gets its own install tree, signing key and release server. The members are initialised
// in the order declared, and that order matters: root and key need home, and link needs root.
class UpdaterTest : public ::testing::Test {
 protected:
  velko_test::TempHome home{velko_test::TempHome::Env::Keep, "velko-updater"};
  fs::path root = home.root() / "opt";
  // The running program is reached through this link, and each version has its own folder beside
  // it. An update is therefore a new folder and a changed link.
  fs::path link = root / "current";
  SigningKey key{home.root(), "release"};
  velko_test::LoopbackHttp server;

  void SetUp() override {
    write(root / "velko-0.21.1" / "velko-desktop", "old program");
    // The target is relative, so reading the link back gives just the folder name that the tests
    // compare with.
    fs::create_directory_symlink("velko-0.21.1", link);
  }

  // An updater without an install layout stands for a program run from its build tree. Each call
  // builds a fresh one, so nothing carries over from one updater to the next but the offer and the
  // files on disk.
  Updater updater(std::optional<InstallLayout> install) {
    Updater::Config config;
    config.endpoint = server.url("/latest.json");
    config.pubkey = key.pubkey_base64();
    config.current = {0, 21, 1};
    config.install = std::move(install);
    return Updater(config);
  }
  Updater installed_updater() { return updater(InstallLayout{link, "velko-desktop"}); }

  // A release folder packed by tar: the program and a resource beside it.
  fs::path release_archive(const std::string& name) {
    fs::path stage = home.root() / ("stage-" + name);
    // The text names the archive, so a test can tell which program was installed.
    write(stage / "velko-desktop", "new program " + name);
    write(stage / "resources" / "sounds" / "ding.wav", "RIFF");
    fs::path archive = home.root() / (name + ".tar.gz");
    // Packing "." from inside the stage puts the program at the top of the archive, with no
    // enclosing folder.
    EXPECT_EQ(run_tool({"tar", "-czf", archive.string(), "-C", stage.string(), "."}).status, 0);
    return archive;
  }

  // Replaces both the archive and the manifest on the server, so the last call decides what a
  // check finds. The signature is passed in rather than made here, which lets a test publish one
  // that does not fit.
  void publish(const std::string& version, const fs::path& archive, const std::string& signature) {
    server.set("/release.tar.gz", read_file(archive));
    // The archive is listed under the platform the test runs on, or the updater would find none
    // for itself.
    Json manifest = {{"version", version},
                     {"notes", "Better crossfades"},
                     {"pub_date", "2027-01-10T09:00:00Z"},
                     {"platforms",
                      {{std::string(app_lib::shell::update_platform()),
                        {{"url", server.url("/release.tar.gz")}, {"signature", signature}}}}}};
    server.set("/latest.json", manifest.dump());
  }

  UpdateOffer offered() {
    auto offer = installed_updater().check();
    EXPECT_TRUE(offer.has_value()) << offer.error();
    EXPECT_TRUE(offer && *offer);
    // A check has three outcomes: an error, no update, or an offer. After a failed expectation an
    // empty offer is returned, so nothing missing is dereferenced.
    return offer && *offer ? **offer : UpdateOffer{};
  }

  std::vector<std::string> root_entries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
    // Directory order is unspecified, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(UpdaterTest, ACheckOffersOnlyANewerVersion) {
  fs::path archive = release_archive("a");
  publish("v0.22.0", archive, key.sign(archive));
  UpdateOffer offer = offered();
  // The manifest said v0.22.0; the offer carries the version without its v.
  EXPECT_EQ(offer.version, "0.22.0");
  EXPECT_EQ(offer.body, "Better crossfades");
  EXPECT_EQ(offer.date, "2027-01-10T09:00:00Z");

  // 0.9.9 shows that the parts compare as numbers: 9 is below 21, though as text "9" would sort
  // after "21".
  for (const char* same_or_older : {"0.21.1", "0.21.0", "0.9.9"}) {
    publish(same_or_older, archive, key.sign(archive));
    auto none = installed_updater().check();
    // Having nothing newer is a success with an empty offer, not an error.
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_FALSE(*none) << same_or_older;
  }
}

TEST_F(UpdaterTest, ACheckThatCannotReadTheManifestSaysWhy) {
  struct Case {
    std::string manifest;
    int status;
    std::string error_part;
  } cases[] = {
      {"not json", 200, "not valid JSON"},
      {R"({"version":"0.22.0"})", 200, "no \"platforms\""},
      {R"({"version":"soon","platforms":{}})", 200, "version"},
      {R"({"version":"0.22.0","platforms":{"other-os":{"url":"https://x/a","signature":"s"}}})", 200, "no archive for"},
      {R"({"version":"0.22.0","platforms":{")" + std::string(app_lib::shell::update_platform()) +
           R"(":{"url":"http://example.com/a.tar.gz","signature":"s"}}})",
       200, "https://"},
      {"", 404, "404"},
  };
  for (const auto& c : cases) {
    server.set("/latest.json", c.manifest, c.status);
    auto checked = installed_updater().check();
    ASSERT_FALSE(checked.has_value()) << c.manifest;
    // Only a telling part of the message is compared. The row with version "soon" also has no
    // platforms, yet its error has to speak of the version.
    EXPECT_NE(checked.error().find(c.error_part), std::string::npos) << checked.error();
  }
}

TEST_F(UpdaterTest, ASignedArchiveInstallsBesideTheCurrentOneAndTheLinkSwitches) {
  fs::path archive = release_archive("good");
  publish("0.22.0", archive, key.sign(archive));
  std::vector<Json> events;
  // The offer comes from one updater and is installed by another, so it has to carry all that the
  // download needs.
  auto installed = installed_updater().download_and_install(offered(), [&](const Json& e) { events.push_back(e); });
  ASSERT_TRUE(installed.has_value()) << installed.error();

  EXPECT_EQ(fs::read_symlink(link), "velko-0.22.0");
  EXPECT_EQ(read_file(link / "velko-desktop"), "new program good");
  EXPECT_TRUE(fs::exists(link / "resources" / "sounds" / "ding.wav"));
  EXPECT_EQ(read_file(root / "velko-0.21.1" / "velko-desktop"), "old program");  // the old one stays whole
  // The full listing also shows that no download or half-unpacked folder is left behind.
  EXPECT_EQ(root_entries(), (std::vector<std::string>{"current", "velko-0.21.1", "velko-0.22.0"}));

  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["event"], "Started");
  EXPECT_EQ(events.front()["data"]["contentLength"], fs::file_size(archive));
  EXPECT_EQ(events.back()["event"], "Finished");
  // Each Progress event reports the size of its own chunk, not a running total, so the sum has to
  // reach the archive's size.
  std::uint64_t received = 0;
  for (const auto& e : events)
    if (e["event"] == "Progress") received += e["data"]["chunkLength"].get<std::uint64_t>();
  EXPECT_EQ(received, fs::file_size(archive));
}

TEST_F(UpdaterTest, AnUnverifiedOrHostileArchiveIsRefusedAndNothingChanges) {
  SigningKey stranger(home.root(), "stranger");
  fs::path good = release_archive("good");

  fs::path truncated = home.root() / "truncated.tar.gz";
  std::string whole = read_file(good);
  // Half of a good archive. Signed as it is, it passes the signature check and fails only when
  // unpacked.
  write(truncated, whole.substr(0, whole.size() / 2));

  fs::path outside = home.root() / "outside.txt";
  write(outside, "x");
  fs::path absolute = home.root() / "absolute.tar.gz";
  // By default tar strips a leading slash and parent steps from stored names; -P keeps them, which
  // these two archives need.
  ASSERT_EQ(run_tool({"tar", "-czPf", absolute.string(), outside.string()}).status, 0);
  fs::path dotdot = home.root() / "dotdot.tar.gz";
  // From inside root, ../outside.txt is the file written above, one level up.
  ASSERT_EQ(run_tool({"tar", "-czPf", dotdot.string(), "-C", root.string(), "../outside.txt"}).status, 0);

  struct Case {
    const char* name;
    fs::path archive;
    std::string signature;
    std::string error_part;
  } cases[] = {
      {"signed by another key", good, stranger.sign(good), "key this studio does not trust"},
      {"signature of other bytes", good, key.sign(truncated), "does not match the download"},
      {"not a signature", good, "bm90IGEgc2lnbmF0dXJl", "not a minisign signature"},
      {"truncated (signed as it is)", truncated, key.sign(truncated), "damaged"},
      {"absolute path", absolute, key.sign(absolute), "outside its folder"},
      {"path with ..", dotdot, key.sign(dotdot), "outside its folder"},
  };
  for (const auto& c : cases) {
    publish("0.22.0", c.archive, c.signature);
    // No progress callback is given, which the updater has to accept. The current version comes
    // from the configuration, so 0.22.0 is offered anew for every row.
    auto installed = installed_updater().download_and_install(offered(), nullptr);
    ASSERT_FALSE(installed.has_value()) << c.name;
    EXPECT_NE(installed.error().find(c.error_part), std::string::npos) << c.name << ": " << installed.error();
    EXPECT_EQ(fs::read_symlink(link), "velko-0.21.1") << c.name;
    // A refused archive leaves no folder of its own, so the next row starts from the same tree.
    EXPECT_EQ(root_entries(), (std::vector<std::string>{"current", "velko-0.21.1"})) << c.name;
    EXPECT_EQ(read_file(outside), "x") << c.name;
  }
}

TEST_F(UpdaterTest, AnArchiveWithoutTheProgramOrABuildTreeIsNotInstalled) {
  fs::path stage = home.root() / "empty-release";
  write(stage / "README", "no program here");
  fs::path archive = home.root() / "noprogram.tar.gz";
  ASSERT_EQ(run_tool({"tar", "-czf", archive.string(), "-C", stage.string(), "."}).status, 0);
  publish("0.22.0", archive, key.sign(archive));
  // The archive is intact and signed with the right key, so only its content can be the reason for
  // refusal.
  auto installed = installed_updater().download_and_install(offered(), nullptr);
  ASSERT_FALSE(installed.has_value());
  EXPECT_NE(installed.error().find("does not hold velko-desktop"), std::string::npos) << installed.error();
  EXPECT_EQ(root_entries(), (std::vector<std::string>{"current", "velko-0.21.1"}));

  // The offer still comes from an installed updater; what is refused here is installing without a
  // layout.
  auto from_build_tree = updater(std::nullopt).download_and_install(offered(), nullptr);
  ASSERT_FALSE(from_build_tree.has_value());
  EXPECT_NE(from_build_tree.error().find("cannot update itself"), std::string::npos);
}

TEST(UpdaterKey, TheStudiosOwnKeyIsAMinisignPublicKey) {
  auto context = app_lib::shell::build_app_context();
  ASSERT_TRUE(context.has_value());
  // The key built into the app context has to parse, since signatures are checked against the
  // configured key.
  EXPECT_TRUE(app_lib::shell::parse_minisign_key(context->updater.pubkey).has_value());
  EXPECT_FALSE(app_lib::shell::parse_minisign_key("not a key").has_value());
}

}  // namespace
