// The library through velko-cmd, as the page would drive it: scan a folder,
// wait for the events, list and search. Needs the test sound server.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "../common/velko_cmd.h"
#include "library/media_library.h"
#include "library_test_support.h"
#include "support/json_value.h"

using app_lib::support::Json;
namespace fs = std::filesystem;

TEST(HarnessLibrary, ScanListAndSearchThroughVelkoCmd) {
  // The scan, the list, the search and the cover are all checked against the tags that
  // Fixtures::tagged wrote, so changing those texts there changes what is expected here.
  if (!getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  velko_test::TempHome home;
  velko_test::Fixtures fx(home.root() / "music");
  for (const char* ext : {"mp3", "flac", "ogg"}) fx.tagged(std::string("song_") + ext, ext);

  velko_test::VelkoCmd h(home);
  ASSERT_TRUE(h.call("scan_folder", {{"folderPath", fx.dir.string()}}).contains("ok"));
  auto complete = h.wait_event("library-scan-complete");
  ASSERT_TRUE(complete);
  int progress = 0;
  // Counted once the complete event has come. The comparison adds 1 for a progress line and 0 for
  // any other, including a line with no "event" key.
  for (const auto& l : h.lines()) progress += l.value("event", "") == "library-scan-progress";
  EXPECT_EQ(progress, 4);
  // The whole payload is compared, so an "error" or "foldersLeftOut" key, as the tests below
  // expect, would fail here.
  EXPECT_EQ(*complete, Json({{"folder", "batch"}}));

  Json listed = h.call("get_library_tracks", {{"filter", {{"sort", "title"}}}});
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  ASSERT_EQ(listed["ok"].size(), 3u);
  // The files were made in the order mp3, flac, ogg, so flac coming first shows the sort by title
  // and not the order of creation.
  EXPECT_EQ(listed["ok"][0]["title"], "Title song_flac");
  // All three albums start with "Album", so a single hit shows that the rest of the query narrows
  // the search.
  Json found = h.call("search_library", {{"query", "Album song_ogg"}});
  ASSERT_EQ(found["ok"].size(), 1u) << found.dump();
  EXPECT_EQ(found["ok"][0]["artist"], "Artist song_ogg");
  Json cover = h.call("get_cover_art", {{"path", (fx.dir / "song_flac.flac").string()}});
  ASSERT_TRUE(cover["ok"].is_string()) << cover.dump();
  // rfind with position 0 can match only at the start, which makes this a prefix test. The type is
  // PNG because tagged() copies the PNG picture into a flac unchanged.
  EXPECT_EQ(cover["ok"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_TRUE(fs::exists(home.root() / "data" / "velko" / "library.db"));
}

// A scan that cannot store its rows still ends: the complete event carries the failure,
// and the operator hears it as a storage failure.
TEST(HarnessLibrary, AScanThatCannotStoreEndsWithItsFailure) {
  if (!getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  // Each case spoils the library path before the studio starts, and `error` is the text expected
  // in both events. The first puts a folder where the database file belongs; the second leaves a
  // database that opens but refuses new tracks.
  struct Case {
    const char* name;
    std::function<void(const fs::path& db)> prepare;
    std::string error;
  } cases[] = {
      {"no library open", [](const fs::path& db) { fs::create_directories(db); }, "Library not ready"},
      {"inserts refused",
       [](const fs::path& db) {
         // Opening the library first creates the tracks table, which the trigger below needs to
         // attach to.
         auto made = app_lib::library::MediaLibrary::open(db);
         ASSERT_TRUE(made) << made.error();
         // Lets go of the library before sql() opens the same file through its own connection.
         made->reset();
         // CREATE TRIGGER yields no rows, so an empty result means success; a failure would come
         // back as one "ERROR: ..." row.
         ASSERT_TRUE(velko_test::sql(db,
                                     "CREATE TRIGGER refuse BEFORE INSERT ON tracks "
                                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                         .empty());
       },
       "database or disk is full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each case keeps one spoiled library from reaching the next.
    velko_test::TempHome home;
    velko_test::Fixtures fx(home.root() / "music");
    fx.tagged("song_flac", "flac");
    c.prepare(home.data() / "velko" / "library.db");

    velko_test::VelkoCmd h(home);
    // The call itself still answers ok: the failure shows only in the events that follow.
    ASSERT_TRUE(h.call("scan_paths", {{"paths", {fx.dir.string()}}}).contains("ok"));
    auto complete = h.wait_event("library-scan-complete");
    ASSERT_TRUE(complete);
    EXPECT_EQ(*complete, Json({{"folder", "batch"}, {"error", c.error}}));
    auto told = h.wait_event("storage-failed", [](const Json& p) { return p["kind"] == "library scan"; });
    ASSERT_TRUE(told);
    EXPECT_EQ((*told)["message"], "The library scan was not stored: " + c.error);
  }
}

namespace {

// The test's own way in to the private sound server for a user other than root: a
// socket in a folder anyone may enter, gone with the object.
class OpenSoundSocket {
 public:
  // Mode 0711 lets other users pass through the folder to the socket by its name, but not list it.
  // pactl prints the index of the loaded module, kept without its line end for unloading; if
  // loading fails, module_ stays empty, which is what ok() and the destructor go by.
  explicit OpenSoundSocket(const fs::path& folder) : socket_(folder / "native") {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    auto loaded = velko_test::run_tool(
        {"pactl", "load-module", "module-native-protocol-unix", "auth-anonymous=1", "socket=" + socket_.string()});
    if (loaded.status == 0) module_ = loaded.out.substr(0, loaded.out.find_first_of("\r\n"));
  }
  ~OpenSoundSocket() {
    if (!module_.empty()) velko_test::run_tool({"pactl", "unload-module", module_});
  }
  bool ok() const { return !module_.empty(); }
  std::string server() const { return "unix:" + socket_.string(); }

 private:
  fs::path socket_;
  std::string module_;
};

// lchown changes a symbolic link itself, not the file it points to.
void give_to(const fs::path& root, uid_t uid, gid_t gid) {
  ASSERT_EQ(::chown(root.c_str(), uid, gid), 0);
  for (const auto& e : fs::recursive_directory_iterator(root)) ASSERT_EQ(::lchown(e.path().c_str(), uid, gid), 0);
}

}  // namespace

// As a user without read rights (the studio's usual lot; CI runs as root, who reads
// everything): each folder out of reach is logged with its reason and counted, and a
// folder to scan that does not exist or cannot be read answers an error.
TEST(HarnessLibrary, FoldersOutOfReachAreLeftOutToldAndCounted) {
  if (!getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  const passwd* nobody = ::getpwnam("nobody");
  const group* nogroup = ::getgrnam("nogroup");
  // Giving files to another user and switching user through setpriv both take root's rights.
  if (!nobody || !nogroup || ::geteuid() != 0 || !fs::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs root, setpriv and the user nobody";
  velko_test::TempHome home;
  // Locals go in reverse order, so the module is unloaded after h, which plays through this
  // socket, and before home.
  OpenSoundSocket sound(home.root() / "sound");
  ASSERT_TRUE(sound.ok());
  fs::path music = home.root() / "music";
  velko_test::Fixtures readable(music / "open");
  readable.tagged("song", "flac");
  velko_test::Fixtures locked(music / "locked");  // cannot be read
  locked.tagged("hidden", "flac");
  velko_test::Fixtures shut(music / "shut");  // can be read, not entered
  shut.tagged("inside", "flac");
  fs::path runtime = home.root() / "runtime";
  fs::create_directories(runtime);
  // Comes after the folders and fixtures are made, since whatever root creates later would not
  // belong to nobody.
  give_to(home.root(), nobody->pw_uid, nogroup->gr_gid);
  fs::permissions(home.root(), fs::perms::owner_all | fs::perms::others_exec);
  // After give_to the owner's bits are the ones that apply to nobody. With none, the folder cannot
  // even be listed; with read alone, its names can be listed but nothing inside can be opened.
  fs::permissions(music / "locked", fs::perms::none);
  fs::permissions(music / "shut", fs::perms::owner_read);

  fs::path log = home.root() / "stderr.log";
  // The studio runs as nobody without root's supplementary groups, which might otherwise grant
  // access. It gets a sound socket and a runtime folder that this user can reach.
  velko_test::VelkoCmd h(
      home, {.stderr_log = log,
             .env = {{"PULSE_SERVER", sound.server()}, {"XDG_RUNTIME_DIR", runtime.string()}},
             .run_through = {"/usr/bin/setpriv", "--reuid", "nobody", "--regid", "nogroup", "--clear-groups"}});
  Json started = h.call("scan_paths", {{"paths", {music.string()}}});
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  auto complete = h.wait_event("library-scan-complete");
  ASSERT_TRUE(complete);
  // Of the three folders under music, locked and shut are the 2 left out, so only the song in open
  // is listed.
  EXPECT_EQ(*complete, Json({{"folder", "batch"}, {"foldersLeftOut", 2}}));
  Json listed = h.call("get_library_tracks", {{"filter", Json::object()}});
  ASSERT_EQ(listed["ok"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["ok"][0]["path"], (music / "open" / "song.flac").string());

  auto cannot = [](const fs::path& p, const std::string& reason) {
    return "Cannot scan " + p.string() + ": " + reason;
  };
  auto paths = [](std::vector<fs::path> list) {
    Json out = Json::array();
    for (const auto& p : list) out.push_back(p.string());
    return Json({{"paths", out}});
  };
  auto folder = [](const fs::path& p) { return Json({{"folderPath", p.string()}}); };
  struct Case {
    std::string cmd;
    Json args;
    std::string error;
  };
  // The same folders that are merely left out below a scanned folder are refused when named as the
  // start of a scan. In the last case one missing path refuses the whole call, although open is
  // readable.
  const std::vector<Case> refused = {
      {"scan_paths", paths({music / "locked"}), cannot(music / "locked", "Permission denied")},
      {"scan_folder", folder(music / "shut"), cannot(music / "shut", "Permission denied")},
      {"scan_folder", folder(music / "gone"), cannot(music / "gone", "No such file or directory")},
      {"scan_paths", paths({music / "open", music / "gone"}), cannot(music / "gone", "No such file or directory")},
  };
  for (const auto& c : refused) {
    Json answer = h.call(c.cmd, c.args);
    EXPECT_EQ(answer.value("err", ""), c.error) << answer.dump();
  }
  // The studio is ended before its log is read, so that what it wrote is complete.
  h.quit();
  std::ifstream in(log);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* name : {"locked", "shut"})
    EXPECT_NE(text.find("[library] Leaving out folder \"" + (music / name).string() + "\": Permission denied"),
              std::string::npos)
        << text;
}
