// The engine's threads: which ones a wired engine runs, and that every one of them
// has ended once the engine is gone, even with a load and a scan in progress.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/library_service.h"
#include "app/deck_mixer.h"
#include "app/engine.h"
#include "../common/fake_host.h"
#include "../common/run_tool.h"
#include "../common/silent_host.h"
#include "../common/temp_home.h"

namespace fs = std::filesystem;
using app_lib::app::AudioEngine;

namespace {

// The names of this process's threads, sorted.
std::vector<std::string> thread_names() {
  std::vector<std::string> out;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A new thread names itself once it runs: wait for the name, with a generous deadline.
bool appears(const std::string& name) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    auto names = thread_names();
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
}

class EngineThreads : public ::testing::Test {
 protected:
  std::string tone(const fs::path& file, int seconds) {
    fs::create_directories(file.parent_path());
    EXPECT_EQ(velko_test::run_tool({"sox", "-n", "-r", "44100", "-c", "2", file.string(), "synth",
                                    std::to_string(seconds), "sine", "440", "vol", "0.3"},
                                   {.quiet = true})
                  .status,
              0);
    return file.string();
  }

  velko_test::TempHome home_;
};

}  // namespace

TEST_F(EngineThreads, EveryThreadTheEngineStartsEndsWithIt) {
  const std::string long_track = tone(home_ / "long.flac", 120);
  for (int i = 0; i < 8; ++i) tone(home_.music() / ("t" + std::to_string(i) + ".flac"), 1);
  const std::vector<std::string> before = thread_names();

  auto created = AudioEngine::create(std::make_shared<velko_test::SilentHost>());
  ASSERT_TRUE(created);
  std::shared_ptr<AudioEngine> engine = std::move(*created);
  ASSERT_TRUE(engine->set_app_handle(std::make_shared<velko_test::DataHomeApp>(home_.data() / "velko")));
  // Work in progress when the engine goes: a long decode on each deck and a scan.
  engine->seams().mixer->load_track(app_lib::support::Deck::A, long_track, false);
  engine->seams().mixer->load_track(app_lib::support::Deck::B, long_track, true);
  engine->seams().library->scan_paths({home_.music().string()});

  for (const char* name : {"velko-reporter", "velko-load-a", "velko-load-b", "velko-worker", "velko-s~-writer",
                           "velko-m~ecorder", "velko-r~er-tags"})
    EXPECT_TRUE(appears(name)) << name;

  engine.reset();
  EXPECT_EQ(thread_names(), before);
}

// A reporter that cannot start is a failed start the front door reports, not an end of
// the process from inside the wiring. Run in a child process, whose threads get a stack
// no system can give, so that every thread start from then on fails.
TEST_F(EngineThreads, AReporterThatCannotStartIsTheWiringsError) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto created = AudioEngine::create(std::make_shared<velko_test::SilentHost>());
    if (!created) _exit(10);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    if (pthread_attr_setstacksize(&huge, std::size_t{1} << 46) != 0 || pthread_setattr_default_np(&huge) != 0)
      _exit(11);
    auto wired = (*created)->set_app_handle(std::make_shared<velko_test::DataHomeApp>(home_.data() / "velko"));
    // Only here does the child go on: the engine answered, it did not end the process.
    if (wired) _exit(12);
    _exit(wired.error().starts_with("Failed to spawn reporter thread: ") ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "0: the wiring answered the failure; 101: the process was ended from inside";
}
