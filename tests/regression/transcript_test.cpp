// Regression transcript: a few hundred velko-cmd requests (transcript_requests.txt)
// played through the real velko-cmd, one at a time, and the answers and events compared
// byte for byte with the recording (transcript_expected.txt). It guards restructuring
// work: the same inputs must give the same outputs.
//
// The comparison is exact after the normalisation described in transcript_normaliser.h
// (temporary, build and source folders, UUIDs, wall-clock and callback-timing values,
// the playing position, and events grouped per name with the reporter's repeats left
// out). On a mismatch the actual transcript is written to transcript_actual.txt (and
// velko-cmd's standard error to transcript_stderr.log) in the test's working folder.
//
// Re-recording, only when a behaviour change is intended (then review the diff):
//   VELKO_REGRESSION_RECORD=1 VELKO_CTEST_ARGS="-R Transcript" scripts/test
// writes tests/regression/transcript_expected.txt in the source tree.
//
// Needs the private sound server of scripts/test (the engine opens its default output).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../common/files.h"
#include "../common/temp_home.h"
#include "transcript_fixtures.h"
#include "transcript_normaliser.h"
#include "transcript_replay.h"

namespace fs = std::filesystem;
using namespace velko_regression;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace transcript_test {

namespace {

const fs::path kFolder = fs::path(VELKO_TEST_SOURCE_DIR) / "regression";

using velko_test::read_file;
using velko_test::write_file;

// The build folder: the nearest folder above velko-cmd that holds the CMake cache.
fs::path build_folder() {
  for (fs::path p = fs::path(VELKO_CMD_PATH).parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path())
    if (fs::exists(p / "CMakeCache.txt")) return p;
  return fs::path(VELKO_CMD_PATH).parent_path();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Where the two texts first differ, for the failure message.
std::string first_difference(const std::string& expected, const std::string& actual) {
  auto e = split_lines(expected), a = split_lines(actual);
  for (std::size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
    const std::string want = i < e.size() ? e[i] : "<end of recording>";
    const std::string got = i < a.size() ? a[i] : "<end of transcript>";
    if (want != got) return "line " + std::to_string(i + 1) + "\n  recorded: " + want + "\n  actual:   " + got;
  }
  return "the texts differ only in their line ends";
}

}  // namespace

TEST(Transcript, VelkoCmdAnswersAsRecorded) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  const auto began = std::chrono::steady_clock::now();
  velko_test::TempHome root(velko_test::TempHome::Env::Keep, "velko-regression");
  const std::string made = make_transcript_fixtures(root.root());
  ASSERT_EQ(made, "");

  const std::string script = read_file(kFolder / "transcript_requests.txt");
  ASSERT_FALSE(script.empty());
  const fs::path stderr_log = root / "stderr.log";
  const ReplayResult played = replay_script(script, root, stderr_log);
  const std::string actual =
      "# velko-cmd regression transcript; written by VELKO_REGRESSION_RECORD=1 (see transcript_test.cpp)\n" +
      render_transcript(played, {{root.root().string(), "${ROOT}"},
                                 {build_folder().string(), "${BUILD}"},
                                 {fs::path(VELKO_TEST_SOURCE_DIR).parent_path().string(), "${SOURCE}"}});
  auto keep_for_review = [&] {
    write_file("transcript_actual.txt", actual);
    write_file("transcript_stderr.log", read_file(stderr_log));
  };
  if (!played.failure.empty()) {
    keep_for_review();
    FAIL() << played.failure << "\nthe transcript so far: " << fs::absolute("transcript_actual.txt").string();
  }

  if (std::getenv("VELKO_REGRESSION_RECORD")) {
    write_file(kFolder / "transcript_expected.txt", actual);
    std::cout << "recorded " << (kFolder / "transcript_expected.txt").string() << "\n";
  } else {
    const std::string expected = read_file(kFolder / "transcript_expected.txt");
    if (expected != actual) {
      keep_for_review();
      ADD_FAILURE() << "velko-cmd's transcript differs from the recording at " << first_difference(expected, actual)
                    << "\nwhole transcript: " << fs::absolute("transcript_actual.txt").string();
    }
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  std::cout << "transcript: " << played.steps.size() << " steps in " << took.count() << " ms\n";
}

}  // namespace transcript_test
