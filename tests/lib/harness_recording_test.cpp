// Recording and the playout log through velko-cmd, with a tone on deck A over the test
// sound server: a tagged program recording as long as the wall time it ran, the
// recorder's status with the compliance logger on, a recording that survives kill -9,
// and the playout-log commands.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <ctime>
#include <fstream>
#include <thread>

#include "../common/run_tool.h"
#include "../common/velko_cmd.h"
#include "../common/wait.h"

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs velko-cmd as a child process and checks what it leaves on disk against what it says about
// itself. play_tone puts a rendered sine on deck A and saves the recording settings; a test then
// issues commands, polls the recorder's status until enough has been written, and examines the
// files with ffprobe or ffmpeg. The settings have to be saved before a recording starts, because
// its folder and format come from them. The tests that examine files first bring the writer to a
// stop, by command or by signal. Each test has its own home folder and process, so no recording or
// log row carries over.
class Harness : public velko_test::VelkoCmd {
 public:
  explicit Harness(const velko_test::TempHome& home) : VelkoCmd(home, {.stderr_log = "/dev/null"}) {}
  Json call(const std::string& cmd, const Json& args = Json::object()) {
    return VelkoCmd::call(cmd, args, std::chrono::seconds(20));
  }
};

// The predicate often sends a command of its own, so every poll can cost a full round trip to the
// process. Callers assert the result, which turns a timeout into a test failure.
template <class F>
bool eventually(F f, std::chrono::milliseconds t) {
  return velko_test::wait_until(f, t);
}

std::string probe(const fs::path& p, const std::string& entries) {
  return velko_test::run_tool({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1", p.string()},
                              {.quiet = true})
      .out;
}

// Skips the nine characters of "duration=" and lets stod stop at the line end, so "duration=12.5"
// gives 12.5. When ffprobe prints no duration the result is -1, which fails the lower bounds the
// callers check.
double duration_of(const fs::path& p) {
  const auto info = probe(p, "format=duration");
  const auto at = info.find("duration=");
  return at == std::string::npos ? -1 : std::stod(info.substr(at + 9));
}

// The error_code overload turns a missing folder into an empty list instead of an exception, so
// the caller's size check reports it. Directory order is unspecified; callers use the first
// element only after asserting that there is exactly one.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
  return out;
}

// A 60 s tone playing on deck A, and the settings pointed at the test's folders.
void play_tone(Harness& h, const velko_test::TempHome& home, const std::string& format, bool compliance = false) {
  // The ASSERT_ macros below return from this function, which is why it has to be void. The tone
  // is longer than the longest wait made while it plays, the 30 s allowed for ten recorded
  // seconds.
  const auto tone = home / "tone.wav";
  ASSERT_EQ(velko_test::run_tool({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone.string(), "synth", "60",
                                  "sine", "440", "vol", "0.5"},
                                 {.quiet = true})
                .status,
            0);
  // The complete settings are fetched, changed and saved back, so fields not named here keep their
  // current values.
  Json s = h.call("get_settings")["ok"];
  s["programRecordingDir"] = (home / "rec").string();
  s["programRecordingFormat"] = format;
  s["programRecordingEnabled"] = false;  // not consulted by the start
  s["complianceLoggerDir"] = (home / "compliance").string();
  s["complianceLoggerEnabled"] = compliance;
  s["complianceLoggerFormat"] = "wav";
  s["minDiskFreeMb"] = 0;
  ASSERT_TRUE(h.call("save_settings", {{"s", s}}).contains("ok"));
  auto loaded = h.call("load_track", {{"deck", "A"}, {"path", tone.string()}, {"autoPlay", true}});
  ASSERT_TRUE(loaded.contains("ok")) << loaded.dump();
  // The load command's answer does not show that the deck runs. Waiting for the playing state
  // gives the tests a moving deck position and sound to record.
  ASSERT_TRUE(h.wait_event("deck-state-changed", [](const Json& p) { return p["state"] == "playing"; }));
}

double deck_position(Harness& h) {
  return h.call("get_deck_state", {{"deck", "A"}})["ok"]["current_time"].get<double>();
}

// True once the process is dead (a zombie not yet reaped, or gone): it writes nothing more.
bool dead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The program name stands in parentheses and may itself contain spaces or a closing parenthesis,
  // so the search runs from the end. In "12 (a) b) Z 1" the last parenthesis is the real one, and
  // the state letter is two characters after it.
  auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

Json status(Harness& h) {
  return h.call("get_master_recorder_status")["ok"];
}

}  // namespace

TEST(HarnessRecording, ProgramRecordingIsTaggedAndAsLongAsItRan) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the sound server of scripts/test";
  velko_test::TempHome home;
  Harness h(home);
  play_tone(h, home, "mp3");
  // Stopping with no recording active answers null, while stopping a real one answers a string,
  // the path of the file.
  EXPECT_EQ(h.call("stop_program_recording")["ok"], nullptr);  // nothing running

  // The recording holds at least what was mixed between the start's answer and the stop's
  // request, and no more than the time from the start's request to the stop's answer (on a
  // loaded machine a command's round trip alone can take most of a second).
  const auto asked_start = std::chrono::steady_clock::now();
  auto started = h.call("start_program_recording", {{"programId", "p1"},
                                                    {"title", "Morning Show"},
                                                    {"subtitle", "Part 2"},
                                                    {"hostName", "Ann"},
                                                    {"artworkUrl", "https://example.com/cover.png"}});
  ASSERT_EQ(started["ok"], "started") << started.dump();
  // The programme's own time: the deck's position moves only as blocks are mixed, so a
  // sound server that stalls the stream moves it less than the wall clock.
  const double mixed_from = deck_position(h);
  ASSERT_TRUE(eventually([&] { return status(h)["programElapsedSecs"].get<std::uint64_t>() >= 10; }, 30000ms));
  // One snapshot is taken so that the three checks below describe the same moment.
  auto st = status(h);
  EXPECT_EQ(st["programRecordingActive"], true);
  EXPECT_EQ(st["programTitle"], "Morning Show");
  EXPECT_GT(st["programBytesWritten"].get<std::uint64_t>(), 0u);
  // Read before the stop is requested, so that everything counted here was mixed while the
  // recorder was still running. Reading it afterwards could count sound the file rightly lacks.
  const double mixed = deck_position(h) - mixed_from;
  auto stopped = h.call("stop_program_recording");
  const auto answered_stop = std::chrono::steady_clock::now();
  // The steady clock is immune to changes of the system time. With a start asked at 100.0 and a
  // stop answered at 111.4 the span is 11.4 s, and the file may last at most 11.5 s.
  const double outer = std::chrono::duration<double>(answered_stop - asked_start).count();
  ASSERT_TRUE(stopped["ok"].is_string()) << stopped.dump();
  EXPECT_EQ(status(h)["programRecordingActive"], false);

  // Exactly one file also means that no unfinished ".part" remains beside the recording after the
  // stop.
  const auto files = files_in(home / "rec");
  ASSERT_EQ(files.size(), 1u);
  const fs::path file = files[0];
  EXPECT_EQ(file.string(), stopped["ok"].get<std::string>());
  const auto name = file.filename().string();
  // Morning_Show_YYYYMMDD_HHMMSS.mp3
  ASSERT_EQ(name.size(), std::string("Morning_Show_20250301_060005.mp3").size()) << name;
  EXPECT_TRUE(name.starts_with("Morning_Show_")) << name;
  EXPECT_TRUE(name.ends_with(".mp3")) << name;
  // "Morning_Show_" takes indices 0 to 12, so the date is at 13 to 20 and the time at 22 to 27.
  // Index 21 is the underscore between them and is left out. The length assertion above keeps
  // these indices in range.
  for (std::size_t i : {13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u, 22u, 23u, 24u, 25u, 26u, 27u})
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name[i]))) << name;

  const auto tags = probe(file, "format_tags=title,artist,album,genre,date");
  // The title tag joins title and subtitle with " - ", while the album below takes the title alone
  // and the artist is the host name.
  EXPECT_NE(tags.find("TAG:title=Morning Show - Part 2"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:artist=Ann"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:album=Morning Show"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:genre=Broadcast Master"), std::string::npos) << tags;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900, so 126 stands for 2026. The expected year is that of local time, not
  // UTC.
  EXPECT_NE(tags.find("TAG:date=" + std::to_string(local.tm_year + 1900)), std::string::npos) << tags;
  const double length = duration_of(file);
  // Nothing recorded twice (never longer than the outer span), and nothing lost of what
  // was mixed while it ran (a block of slack for the position's own step).
  EXPECT_LE(length, outer + 0.1) << "recorded " << length << " s within " << outer << " s";
  EXPECT_GE(length, mixed - 0.05) << "recorded " << length << " s of at least " << mixed << " s mixed";
  EXPECT_TRUE(h.quit());
}

TEST(HarnessRecording, StatusShowsTheComplianceLoggerAndItsFolder) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the sound server of scripts/test";
  velko_test::TempHome home;
  Harness h(home);
  play_tone(h, home, "wav", true);
  // No start command is sent: enabling the logger in the saved settings is enough to make it
  // write.
  ASSERT_TRUE(eventually([&] { return status(h)["complianceBytesWritten"].get<std::uint64_t>() > 0; }, 20000ms));
  auto st = status(h);
  EXPECT_EQ(st["complianceLoggerActive"], true);
  const std::string segment = st["complianceFilePath"];
  EXPECT_EQ(fs::path(segment).parent_path(), home / "compliance");
  // The status already gives the segment's final name while the data still goes to that name plus
  // ".part".
  EXPECT_TRUE(fs::exists(segment + ".part"));
  EXPECT_GT(st["diskFreeBytes"].get<std::uint64_t>(), 0u);
  std::vector<std::string> keys;
  for (auto& [k, v] : st.items()) keys.push_back(k);
  // Json is the ordered variant, so items() follows the order of the answer. This pins the order
  // of the keys as well as their names.
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "programRecordingActive", "programTitle", "programFilePath", "programElapsedSecs",
                "programBytesWritten", "complianceLoggerActive", "complianceFilePath", "complianceSegmentElapsedSecs",
                "complianceTotalElapsedSecs", "complianceBytesWritten", "complianceSegmentsCount", "diskFreeBytes",
                "programLostBlocks", "programWriteError", "complianceLostBlocks", "complianceWriteError"}));
  // A format the settings cannot record is an error at the start, never another format.
  Json s = h.call("get_settings")["ok"];
  s["programRecordingFormat"] = "ogg";
  ASSERT_TRUE(h.call("save_settings", {{"s", s}}).contains("ok"));
  EXPECT_EQ(h.call("start_program_recording", {{"programId", "p"}, {"title", "T"}})["err"],
            "Failed to start program recording: Unsupported recording format: ogg (choose mp3, wav or flac)");
  // The saved format is still "ogg" here, yet the error names the missing key: arguments are
  // checked before the format.
  EXPECT_EQ(h.call("start_program_recording", {{"title", "T"}})["err"],
            "invalid args `programId` for command `start_program_recording`: command start_program_recording missing "
            "required key programId");
  // Switching the logger off finishes its segment.
  ASSERT_TRUE(h.call("set_compliance_logger", {{"enabled", false}}).contains("ok"));
  ASSERT_TRUE(eventually([&] { return status(h)["complianceLoggerActive"] == false; }, 10000ms));
  EXPECT_TRUE(fs::exists(segment));
  EXPECT_FALSE(fs::exists(segment + ".part"));
  EXPECT_TRUE(h.quit());
}

TEST(HarnessRecording, AKilledStudioLeavesARecordingThatDecodesToItsLastBlock) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the sound server of scripts/test";
  velko_test::TempHome home;
  Harness h(home);
  play_tone(h, home, "wav");
  ASSERT_EQ(h.call("start_program_recording", {{"programId", "p"}, {"title", "Cut Off"}})["ok"], "started");
  ASSERT_TRUE(eventually([&] { return status(h)["programElapsedSecs"].get<std::uint64_t>() >= 2; }, 20000ms));
  // SIGKILL cannot be caught, so the process gets no chance to finish or rename its file.
  ASSERT_EQ(::kill(h.pid(), SIGKILL), 0);
  // The checks below measure the file more than once, so it must have stopped growing first.
  ASSERT_TRUE(eventually([&] { return dead(h.pid()); }, 10000ms));
  const auto files = files_in(home / "rec");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".part");
  std::error_code ec;
  // A 44-byte WAV header precedes the samples, and 48000 frames of two 16-bit channels make 192000
  // bytes a second. A file of 384044 bytes therefore holds 2.0 s.
  const double data_secs = static_cast<double>(fs::file_size(files[0], ec) - 44) / (48000.0 * 4);
  EXPECT_GE(data_secs, 2.0);
  EXPECT_NEAR(duration_of(files[0]), data_secs, 0.05);  // at most the block being written
  // With -xerror ffmpeg exits with a failure on a decoding error; the null output discards the
  // decoded sound.
  EXPECT_EQ(velko_test::run_tool({"ffmpeg", "-v", "error", "-xerror", "-i", files[0].string(), "-f", "null", "-"},
                                 {.quiet = true})
                .status,
            0);
}

TEST(HarnessRecording, PlayoutLogCommands) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the sound server of scripts/test";
  velko_test::TempHome home;
  Harness h(home);
  // The number i forms the id, the last digit of the seconds and the Unix time, so a larger i is a
  // later entry. It must stay a single digit: 2 gives "10:00:02.000Z", but 10 would give a
  // malformed time.
  auto append = [&](int i, const std::string& title, double duration) {
    return h.call("append_playout_log", {{"id", "id" + std::to_string(i)},
                                         {"timestampUtc", "2026-01-31T10:00:0" + std::to_string(i) + ".000Z"},
                                         {"title", title},
                                         {"artist", "A"},
                                         {"album", ""},
                                         {"durationSecs", duration},
                                         {"deck", "loop"},
                                         {"path", "relative/a.mp3"},
                                         {"playedAtUnixSecs", 1000 + i}});
  };
  // The comma and the quotes are there for the CSV export below, which has to quote this title.
  EXPECT_EQ(append(1, "Hello, \"World\"", 215)["ok"], nullptr);
  EXPECT_EQ(append(2, "Pi", 3.14159)["ok"], nullptr);
  auto missing = h.call("append_playout_log", {{"id", "x"}});
  EXPECT_EQ(missing["err"],
            "invalid args `timestampUtc` for command `append_playout_log`: command append_playout_log missing required "
            "key timestampUtc");
  // The rows were appended without a station, and asking for station "any" still returns both.
  auto log = h.call("get_playout_log", {{"stationId", "any"}})["ok"];
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["id"], "id2");
  EXPECT_EQ(log[0]["path"], "relative/a.mp3");
  // The lower-case query finds "Pi", so the search ignores case.
  EXPECT_EQ(h.call("get_playout_log", {{"query", "pi"}})["ok"].size(), 1u);
  // In text order "2026-01-31T10:00:02" comes before the second row's ".000Z" form but after the
  // first row, and "2026-02" comes after both. Shortened timestamps therefore work as bounds and
  // one row is left.
  EXPECT_EQ(
      h.call("get_playout_log_range", {{"fromUtc", "2026-01-31T10:00:02"}, {"toUtc", "2026-02"}, {"limit", 10}})["ok"]
          .size(),
      1u);
  EXPECT_EQ(h.call("get_playout_log_range", {{"fromUtc", "2027"}, {"toUtc", "2026"}, {"limit", 10}})["ok"].size(), 0u);
  // Rows come newest first, durations have one decimal (3.14159 becomes 3.1), and a field with
  // commas or quotes is quoted with its inner quotes doubled.
  EXPECT_EQ(h.call("export_playout_log_csv")["ok"],
            "timestamp_utc,deck,title,artist,album,duration_secs\n"
            "2026-01-31T10:00:02.000Z,loop,Pi,A,,3.1\n"
            "2026-01-31T10:00:01.000Z,loop,\"Hello, \"\"World\"\"\",A,,215.0\n");
  // Naming another station does not narrow the clearing: both rows are gone afterwards.
  EXPECT_EQ(h.call("clear_playout_log", {{"stationId", "other"}})["ok"], nullptr);
  EXPECT_EQ(h.call("get_playout_log")["ok"].size(), 0u);
  EXPECT_TRUE(h.quit());
}
