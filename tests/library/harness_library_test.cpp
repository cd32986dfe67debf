// The library through velko-cmd, as the page would drive it: scan a folder,
// wait for the events, list and search. Needs the test sound server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "library_test_support.h"
#include "support/json_value.h"

using app_lib::support::Json;
namespace fs = std::filesystem;

namespace {

// velko-cmd with its standard input and output held by the test.
class Harness {
 public:
  Harness() {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl(VELKO_CMD_PATH, VELKO_CMD_PATH, nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~Harness() {
    if (to_) fclose(to_);
    int status;
    waitpid(pid_, &status, 0);
    if (from_) fclose(from_);
  }
  void send(int id, const std::string& cmd, const Json& args) {
    Json line = {{"id", id}, {"cmd", cmd}, {"args", args}};
    fprintf(to_, "%s\n", line.dump().c_str());
    fflush(to_);
  }
  // Reads lines until one satisfies `done`; answers every line read.
  std::vector<Json> read_until(const std::function<bool(const Json&)>& done) {
    std::vector<Json> lines;
    char buf[1 << 16];
    while (fgets(buf, sizeof buf, from_)) {
      lines.push_back(Json::parse(buf, nullptr, false));
      if (done(lines.back())) break;
    }
    return lines;
  }
  Json answer(int id) {
    auto lines = read_until([&](const Json& j) { return j.contains("id") && j["id"] == id; });
    return lines.empty() ? Json() : lines.back();
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

}  // namespace

TEST(HarnessLibrary, ScanListAndSearchThroughVelkoCmd) {
  if (!getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  velko_test::TempHome home;
  velko_test::Fixtures fx(home.root() / "music");
  for (const char* ext : {"mp3", "flac", "ogg"}) fx.tagged(std::string("song_") + ext, ext);

  Harness h;
  h.send(1, "scan_folder", {{"folderPath", fx.dir.string()}});
  auto lines = h.read_until([](const Json& j) { return j.value("event", "") == "library-scan-complete"; });
  int progress = 0;
  for (const auto& l : lines) progress += l.value("event", "") == "library-scan-progress";
  EXPECT_EQ(progress, 4);
  EXPECT_EQ(lines.back()["payload"], Json({{"folder", "batch"}}));

  h.send(2, "get_library_tracks", {{"filter", {{"sort", "title"}}}});
  Json listed = h.answer(2);
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  ASSERT_EQ(listed["ok"].size(), 3u);
  EXPECT_EQ(listed["ok"][0]["title"], "Title song_flac");
  h.send(3, "search_library", {{"query", "Album song_ogg"}});
  Json found = h.answer(3);
  ASSERT_EQ(found["ok"].size(), 1u) << found.dump();
  EXPECT_EQ(found["ok"][0]["artist"], "Artist song_ogg");
  h.send(4, "get_cover_art", {{"path", (fx.dir / "song_flac.flac").string()}});
  EXPECT_EQ(h.answer(4)["ok"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_TRUE(fs::exists(home.root() / "data" / "velko" / "library.db"));
}
