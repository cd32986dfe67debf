/*
 * Checks the commands that reach outside the program: opening folders in the desktop's file
 * manager, finding the sounds folder and restarting. A small script takes the opener's place and
 * writes its arguments to a file, which opened() waits for and consumes, so an opening has to be
 * followed by its own opened() before the next one. The app handle is replaced by one that counts
 * restarts. The settings commands are registered as well, because the recordings folder is chosen
 * through them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/engine.h"
#include "../common/engine_probe.h"
#include "db/velko_db.h"
#include "lib/commands/families.h"
#include "lib/dispatcher.h"
#include "lib/system_open.h"
#include "../common/files.h"
#include "../common/silent_host.h"
#include "../common/temp_home.h"

using velko_test::probe;

using namespace app_lib;
using support::Json;
namespace fs = std::filesystem;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace shell_commands_test {

namespace {

// A shell that does nothing but remember: events are dropped, there is no data folder, and a
// restart adds one to the counter. The resource folder is reported whether or not it exists, which
// the sounds test relies on.
class RecordingApp final : public support::AppHandle {
 public:
  explicit RecordingApp(fs::path resources) : resources_(std::move(resources)) {}
  void emit(std::string_view, const Json&) override {}
  std::optional<fs::path> app_data_dir() const override { return std::nullopt; }
  std::optional<fs::path> resource_dir() const override { return resources_; }
  void restart() override { ++restarts; }
  int restarts = 0;

 private:
  fs::path resources_;
};

class ShellCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.emplace(velko_test::TempHome::Env::Set, "velko-shell-test");
    root_ = home_->root();
    // The opener stands in for xdg-open and writes down what it was asked to show: into a
    // file of its own first, renamed once whole, so the test never sees half of it.
    tool_ = root_ / "opener.sh";
    const std::string log = (root_ / "opened.txt").string();
    // The script writes one argument per line, and $$, its process id, keeps the unfinished files
    // of two runs apart. The stream is a temporary, closed at the end of this statement; a file
    // still open for writing could not be executed.
    std::ofstream(tool_) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << log << ".'$$ && mv '" << log << ".'$$ '" << log
                         << "'\n";
    ::chmod(tool_.c_str(), 0755);
    // This setting belongs to the process and not to the engine, so TearDown has to put xdg-open
    // back for the tests that follow.
    lib::set_system_open_tool(tool_.string());

    auto engine = app::AudioEngine::create(std::make_shared<velko_test::SilentHost>());
    ASSERT_TRUE(engine) << engine.error().debug();
    engine_ = *engine;
    auto db = db::VelkoDb::open(home_->data() / "velko");
    ASSERT_TRUE(db) << db.error();
    probe(engine_).attach_database(*db);
    app_ = std::make_shared<RecordingApp>(root_ / "resources");
    lib::CommandRegistry registry;
    lib::commands::register_shell_commands(registry);
    lib::commands::register_settings_commands(registry);
    // The context gets a bare pointer to the app, so app_ must outlive the dispatcher. TearDown
    // sees to that by dropping the dispatcher first.
    dispatcher_ = std::make_unique<lib::Dispatcher>(lib::CommandContext{engine_, app_.get()}, std::move(registry));
  }
  void TearDown() override {
    dispatcher_.reset();
    engine_.reset();
    lib::set_system_open_tool("xdg-open");
    home_.reset();
  }

  lib::Answer call(const std::string& name, Json args = Json::object()) { return dispatcher_->call(name, args); }

  // The opener runs detached: waits until its file is there (a loaded machine may take
  // long to start it; two minutes at most) and takes it away for the next one.
  std::string opened() {
    fs::path log = root_ / "opened.txt";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!fs::exists(log) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string text = velko_test::read_file(log);
    // Without this the next wait would end at once and return the previous answer.
    fs::remove(log);
    // The first line is the first argument, the path to show. If there is no line break, the whole
    // text is returned.
    return text.substr(0, text.find('\n'));
  }

  std::optional<velko_test::TempHome> home_;
  fs::path root_, tool_;
  std::shared_ptr<app::AudioEngine> engine_;
  std::shared_ptr<RecordingApp> app_;
  std::unique_ptr<lib::Dispatcher> dispatcher_;
};

}  // namespace

TEST_F(ShellCommands, RevealShowsTheFileFolderTheFolderOrTheStudioFolder) {
  fs::path music = root_ / "music";
  fs::create_directories(music);
  std::ofstream(music / "a.mp3") << "x";
  fs::path velko = home_->music() / "Velko";
  // An existing file shows the folder it lies in, and an existing folder shows itself. A path that
  // is gone, null or left out falls back to the studio folder instead of failing.
  struct {
    Json args;
    fs::path shown;
  } cases[] = {
      {{{"path", (music / "a.mp3").string()}}, music},
      {{{"path", music.string()}}, music},
      {{{"path", (music / "gone.mp3").string()}}, velko},
      {{{"path", nullptr}}, velko},
      {Json::object(), velko},
  };
  for (const auto& c : cases) {
    auto a = call("reveal_library_folder", c.args);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(*a, Json(nullptr));
    EXPECT_EQ(opened(), c.shown.string()) << c.args.dump();
  }
  // The test does not make this folder, so the command must have created it before opening it.
  EXPECT_TRUE(fs::is_directory(velko));
  EXPECT_EQ(call("reveal_library_folder", {{"path", 5}}).error(),
            "invalid args `path` for command `reveal_library_folder`: invalid type: integer `5`, expected a string");
}

TEST_F(ShellCommands, RecordingsFolderIsCreatedThenOpened) {
  // Neither level exists yet, so the command has to create the parent folder as well.
  fs::path chosen = root_ / "shows" / "recordings";
  ASSERT_TRUE(call("save_settings", {{"s", {{"programRecordingDir", chosen.string()}}}}));
  ASSERT_TRUE(call("open_recordings_folder"));
  EXPECT_EQ(opened(), chosen.string());
  EXPECT_TRUE(fs::is_directory(chosen));

  // An empty record replaces the chosen folder with no choice, and the default folder is used
  // again.
  ASSERT_TRUE(call("save_settings", {{"s", Json::object()}}));
  ASSERT_TRUE(call("open_recordings_folder"));
  EXPECT_EQ(opened(), (home_->music() / "Velko" / "Recordings").string());
}

TEST_F(ShellCommands, AnOpenerThatCannotStartIsReported) {
  lib::set_system_open_tool((root_ / "no-such-opener").string());
  std::ofstream(root_ / "a.wav") << "x";
  // The wording follows what the path is: a file is revealed, while a folder, as in the next two
  // calls, is opened.
  EXPECT_EQ(call("reveal_library_folder", {{"path", (root_ / "a.wav").string()}}).error(),
            "Failed to reveal file: No such file or directory");
  EXPECT_EQ(call("reveal_library_folder", {{"path", root_.string()}}).error(),
            "Failed to open folder: No such file or directory");
  EXPECT_EQ(call("open_recordings_folder").error(), "Failed to open folder: No such file or directory");
}

TEST_F(ShellCommands, ABareOpenerNameIsLookedUpAlongThePath) {
  // As xdg-open is found: the first folder of PATH that holds it, past ones that do not.
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  // The copy keeps the file's permissions, so it can be executed like the original.
  fs::copy_file(tool_, bin / "velko-test-opener");
  ::setenv("PATH", ((root_ / "empty").string() + ":" + bin.string() + ":" + saved).c_str(), 1);
  lib::set_system_open_tool("velko-test-opener");
  // Both calls are made while PATH is changed, and their answers are checked after it is restored.
  // A failed assertion in between would leave the changed PATH to later tests.
  auto shown = call("reveal_library_folder", {{"path", root_.string()}});
  lib::set_system_open_tool("velko-no-such-opener");
  auto missing = call("reveal_library_folder", {{"path", root_.string()}});
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(opened(), root_.string());
  EXPECT_EQ(missing.error(), "Failed to open folder: No such file or directory");
}

TEST_F(ShellCommands, SoundsFolderFromResourcesOrTheSourceTree) {
  fs::path dev = fs::path(VELKO_SOURCE_DIR) / "web" / "static" / "sounds";
  auto without = call("get_sounds_dir");
  // Either outcome can be right, depending on whether the source tree has the folder on this
  // machine. The resource folder reported by the app does not exist yet, so it cannot be the
  // answer here.
  if (fs::exists(dev))
    EXPECT_EQ(without.value(), fs::canonical(dev).string());
  else
    EXPECT_EQ(without.error(), "Sounds directory not found: No such file or directory");

  fs::create_directories(root_ / "resources" / "sounds");
  // Once the resources hold a sounds folder it wins over the source tree, even where both exist.
  // The choice is made anew on each call, since the engine and the dispatcher are still the same.
  EXPECT_EQ(call("get_sounds_dir").value(), (root_ / "resources" / "sounds").string());
}

TEST_F(ShellCommands, RestartAsksTheShell) {
  call("restart_app");
  EXPECT_EQ(app_->restarts, 1);
}

}  // namespace shell_commands_test
