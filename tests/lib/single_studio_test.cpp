// One studio per data folder, and velko-cmd's usage text: velko-cmd as a process, over
// the folders of a TempHome.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../common/files.h"
#include "../common/pulse_support.h"
#include "../common/run_tool.h"
#include "../common/velko_cmd.h"

namespace fs = std::filesystem;
using velko_test::Json;

namespace {

// The holder's record in the folder's lock file: "<pid> <role>".
std::pair<pid_t, std::string> holder_of(const velko_test::TempHome& home) {
  // A record without a space yields pid 0 and the whole text as the role, which the pid check in
  // the test then catches. "4711 velko-cmd\n" gives 4711 and "velko-cmd\n": the newline stays in
  // the role.
  std::string record = velko_test::read_file(home.data() / "velko" / "velko.lock");
  auto space = record.find(' ');
  if (space == std::string::npos) return {0, record};
  return {pid_t(std::stoi(record.substr(0, space))), record.substr(space + 1)};
}

}  // namespace

TEST(SingleStudio, ASecondHarnessOnAFolderInUseIsRefusedAndTheFirstGoesOn) {
  VELKO_REQUIRE_PULSE();
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-studio");
  fs::path tone = home / "tone.wav";
  ASSERT_EQ(velko_test::run_ffmpeg({"-f", "lavfi", "-i", "sine=d=1", tone.string()}), 0);

  velko_test::VelkoCmd first(home);
  // This entry is the witness for the later steps: had the second process run its queue_clear, or
  // had an exit lost the queue, the size checks further down would not find 1.
  Json pushed = first.call(
      "queue_push", {{"entry", {{"path", tone.string()}, {"title", "Kept"}, {"durationSecs", 1.0}, {"softScore", 0}}}});
  ASSERT_TRUE(pushed.contains("ok")) << pushed.dump();
  auto [pid, role] = holder_of(home);
  EXPECT_GT(pid, 0);
  EXPECT_EQ(role, "velko-cmd\n");
  // The mask drops the set-id and sticky bits, so the comparison is with 0600 exactly: group and
  // others may have no bit set.
  EXPECT_EQ(fs::status(home.data() / "velko" / "velko.lock").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // The second answers the error before any request, writes nothing and ends with 101.
  {
    velko_test::VelkoCmd second(home, {.stderr_log = home / "second.log"});
    // Sent without waiting for an answer to id 1: the single line expected on standard output
    // carries a null id.
    second.send_line(R"({"id":1,"cmd":"queue_clear","args":{}})");
    EXPECT_EQ(second.quit_status(std::chrono::seconds(60)), 101);
    const std::string expected = "The data folder " + (home.data() / "velko").string() +
                                 " is in use by velko-cmd (pid " + std::to_string(pid) +
                                 "); only one studio may use a data folder at a time";
    ASSERT_EQ(second.lines().size(), 1u) << velko_test::read_file(home / "second.log");
    // The text is spliced into the JSON unescaped, which parses as long as the folder's path holds
    // no quote or backslash.
    EXPECT_EQ(second.lines()[0], Json::parse(R"({"id":null,"err":")" + expected + R"("})"));
    EXPECT_EQ(velko_test::read_file(home / "second.log"), expected + "\n");
  }

  auto queue = first.call("queue_snapshot");
  ASSERT_EQ(queue["ok"].size(), 1u) << queue.dump();
  EXPECT_EQ(queue["ok"][0]["entry"]["title"], "Kept");
  ASSERT_TRUE(first.quit());

  // Once the holder has gone, however it went, the folder is free again.
  velko_test::VelkoCmd third(home);
  EXPECT_EQ(third.call("queue_snapshot")["ok"].size(), 1u);
  // The answered call above shows the third process is running, so the record must name it by now;
  // a stale pid would leave it alive. SIGKILL gives it no chance to clean up, so the fourth start
  // shows that the file left behind does not block the folder.
  ASSERT_EQ(kill(holder_of(home).first, SIGKILL), 0);
  EXPECT_NE(third.quit_status(std::chrono::seconds(60)), 0);
  velko_test::VelkoCmd fourth(home);
  EXPECT_EQ(fourth.call("queue_snapshot")["ok"].size(), 1u);
  EXPECT_TRUE(fourth.quit());
}

TEST(HarnessUsage, HelpNamesTheProtocolAndTheCommandList) {
  auto help = velko_test::run_tool({VELKO_CMD_PATH, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: velko-cmd [--help]\n")) << help.out;
  for (const char* part : {R"({"id":1,"cmd":"list_audio_devices","args":{}})", R"({"id":1,"ok":<result>})",
                           R"({"event":"deck-state-changed","payload":{...}})", "\"quit\""})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  auto list = help.out.find("/src/lib/command_names.cpp");
  ASSERT_NE(list, std::string::npos) << help.out;
  // The path runs from after the last space before the match to the end of the suffix. For "in
  // /x/src/lib/command_names.cpp", list is 5 and start is 3, so the length is 5 + 26 - 3 = 28.
  // With no space before it, npos + 1 wraps to 0.
  auto start = help.out.rfind(' ', list) + 1;
  fs::path names = help.out.substr(start, list + std::string("/src/lib/command_names.cpp").size() - start);
  EXPECT_TRUE(fs::is_regular_file(names)) << names;

  // Anything else is refused with the same text on standard error; nothing is started.
  auto wrong = velko_test::run_tool({VELKO_CMD_PATH, "--version"}, {.quiet = true});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.out, "");
}
