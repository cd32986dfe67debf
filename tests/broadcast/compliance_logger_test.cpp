// The compliance logger on a test clock: segments roll on the monotonic clock and are
// named by the wall clock, retention and the free-space guard delete only our own
// segments, ".part" segments of an abrupt end are finished at the next start, and
// reconfiguration opens a new segment only when the file would differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <set>

#include "broadcast/recorder/compliance.h"
#include "broadcast/recorder/file_names.h"
#include "test_support.h"

using namespace app_lib::broadcast::recorder;
using app_lib::broadcast::ComplianceLoggerConfig;
using broadcast_test::run;
using broadcast_test::TempHome;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// 2025-03-01 10:00:00 local time.
std::chrono::system_clock::time_point local_ten_oclock() {
  // The year counts from 1900 and the month from 0. A tm_isdst of -1 lets mktime decide about
  // summer time, so the local hour is 10 in whatever zone the test runs.
  std::tm t{};
  t.tm_year = 125;
  t.tm_mon = 2;
  t.tm_mday = 1;
  t.tm_hour = 10;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// Both clocks are a fixed base plus the same offset, so setting `at` moves them together and no
// test has to sleep. The default of 100 GiB free keeps the space guard quiet.
struct TestClock {
  std::chrono::steady_clock::time_point steady_base = std::chrono::steady_clock::now();
  std::chrono::system_clock::time_point wall_base = local_ten_oclock();
  std::chrono::milliseconds at{0};
  std::uint64_t free_bytes = 100ull << 30;

  // The callbacks capture this and read the fields at each call: later changes of `at` are seen,
  // and the clock must outlive whatever uses the environment.
  RecorderEnvironment env() {
    RecorderEnvironment e;
    e.steady = [this] { return steady_base + at; };
    e.wall = [this] { return wall_base + at; };
    e.disk_free = [this](const fs::path&) { return free_bytes; };
    return e;
  }
};

// One-minute segments keep the rolling test short. Tests change single fields of this base.
ComplianceLoggerConfig config(const fs::path& folder, std::string format = "wav") {
  ComplianceLoggerConfig c;
  c.enabled = true;
  c.folder = folder.string();
  c.format = std::move(format);
  c.segment_mins = 1;
  c.retention_days = 30;
  c.min_disk_free_mb = 500;
  return c;
}

// At 48000 Hz, 4800 frames are 0.1 s, which matches the 100 ms steps of the clock in the loops
// below. A block is 9600 samples, or 19200 bytes at 16 bits.
app_lib::support::Frame block(std::size_t frames = 4800) {
  app_lib::support::Frame f;
  f.samples = broadcast_test::tone(frames);
  f.sample_rate = 48000;
  f.channels = 2;
  return f;
}

// Lists files and folders alike, so comparing the whole set also catches entries nobody expected.
std::set<std::string> names(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// Sets the modification time relative to the real clock. Tests that use it therefore base the wall
// clock on the present, not on 2025.
void age(const fs::path& p, const char* when) {
  ASSERT_EQ(run({"touch", "-d", when, p.string()}).status, 0);
}

}  // namespace

TEST(ComplianceLogger, RollsEveryMinuteOfTheMonotonicClock) {
  TempHome home;
  TestClock clock;
  auto env = clock.env();
  RecorderCells cells;
  ComplianceLogger logger(cells, env);
  const auto folder = home / "Compliance";
  logger.configure(config(folder));
  EXPECT_TRUE(cells.compliance_active.load());
  EXPECT_TRUE(cells.recorder_active->load());
  // 3.5 minutes of 0.1 s blocks.
  const auto b = block();
  // The last block comes at 209.9 s, so the minute is crossed three times, at 60, 120 and 180 s.
  for (int i = 0; i < 2100; ++i) {
    clock.at = std::chrono::milliseconds(100 * i);
    logger.write(b);
  }
  // A segment carries ".part" while it is open and loses it when finished; names take the wall
  // time of opening.
  EXPECT_EQ(names(folder),
            (std::set<std::string>{"compliance_2025-03-01_10-00-00.wav", "compliance_2025-03-01_10-01-00.wav",
                                   "compliance_2025-03-01_10-02-00.wav", "compliance_2025-03-01_10-03-00.wav.part"}));
  const auto s = read_status(cells, 0);
  // The open fourth segment is not counted.
  EXPECT_EQ(s.compliance_segments_count, 3u);
  EXPECT_EQ(s.compliance_total_elapsed_secs, 210u);
  // 299 blocks of 0.1 s are 29.9 s, and the status gives whole seconds, rounded down.
  EXPECT_EQ(s.compliance_segment_elapsed_secs, 29u);  // 60.1 s .. 209.9 s is 299 blocks
  // Sound bytes over all segments, without file headers: 2100 blocks of 9600 samples at 2 bytes
  // make 40,320,000.
  EXPECT_EQ(s.compliance_bytes_written, 2100u * 9600u * 2u);
  // The status shows the name the file will have when finished, although on disk it still ends in
  // ".part".
  EXPECT_EQ(*s.compliance_file_path, (folder / "compliance_2025-03-01_10-03-00.wav").string());
  // The second segment both began and ended with a roll, so it shows the true length of a full
  // one.
  const auto info = run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1",
                         (folder / "compliance_2025-03-01_10-01-00.wav").string()})
                        .out;
  EXPECT_NE(info.find("duration=60.0"), std::string::npos) << info;

  // Disabling finishes the segment and keeps the totals.
  logger.configure({});
  EXPECT_FALSE(cells.compliance_active.load());
  EXPECT_FALSE(cells.recorder_active->load());
  EXPECT_FALSE(cells.compliance_path.get());
  EXPECT_TRUE(fs::exists(folder / "compliance_2025-03-01_10-03-00.wav"));
  EXPECT_EQ(read_status(cells, 0).compliance_total_elapsed_secs, 210u);
  // Still 3, although disabling has just finished a fourth file.
  EXPECT_EQ(read_status(cells, 0).compliance_segments_count, 3u);
}

TEST(ComplianceLogger, ReconfiguringOpensANewSegmentOnlyWhenTheFileWouldDiffer) {
  TempHome home;
  TestClock clock;
  auto env = clock.env();
  RecorderCells cells;
  ComplianceLogger logger(cells, env);
  auto c = config(home / "C", "mp3");
  logger.configure(c);
  const auto first = cells.compliance_path.get();
  // Time moves on so that a segment opened by mistake would get another name and show up in the
  // comparison below.
  clock.at = 5s;
  c.retention_days = 7;
  c.min_disk_free_mb = 100;
  // Segment length, retention and disk limit do not alter the bytes of the file, so changing all
  // of them must leave the open segment alone.
  c.segment_mins = 0;
  c.folder += "/";  // the same folder
  logger.configure(c);
  EXPECT_EQ(cells.compliance_path.get(), first);
  // The bit rate does change the file: the open segment is finished and a new one starts, named
  // for 5 s past ten.
  c.bitrate_kbps = 192;
  logger.configure(c);
  EXPECT_EQ(*cells.compliance_path.get(), (home / "C" / "compliance_2025-03-01_10-00-05.mp3").string());
  EXPECT_TRUE(fs::exists(home / "C" / "compliance_2025-03-01_10-00-00.mp3"));
  // A format the logger cannot write is logged; the logger keeps no writer.
  clock.at = 6s;
  c.format = "ogg";
  logger.configure(c);
  // With no writer this block must go nowhere: no file named for second 06 may appear, and the
  // segment of second 05 has already lost its ".part".
  logger.write(block());
  EXPECT_EQ(names(home / "C"),
            (std::set<std::string>{"compliance_2025-03-01_10-00-00.mp3", "compliance_2025-03-01_10-00-05.mp3"}));
}

TEST(ComplianceLogger, RetentionDeletesOnlyOurExpiredSegments) {
  TempHome home;
  TestClock clock;
  // The ages below are set against the real clock, so the purge has to see the same present.
  clock.wall_base = std::chrono::system_clock::now();
  auto env = clock.env();
  const auto folder = home / "C";
  fs::create_directories(folder);
  for (const char* n :
       {"compliance_2025-01-01_00-00-00.mp3", "compliance_2025-01-02_00-00-00_2.wav", "compliance_old.mp3", "notes.txt",
        "compliance_2025-01-03_00-00-00.mp3.part", "compliance_2025-03-01_00-00-00.mp3"})
    std::ofstream(folder / n) << "x";
  fs::create_directory(folder / "compliance_2025-01-04_00-00-00.mp3");  // a folder, not a segment
  for (const char* n :
       {"compliance_2025-01-01_00-00-00.mp3", "compliance_2025-01-02_00-00-00_2.wav", "compliance_old.mp3",
        "compliance_2025-01-03_00-00-00.mp3.part", "compliance_2025-01-04_00-00-00.mp3"})
    age(folder / n, "31 days ago");
  age(folder / "notes.txt", "60 days ago");
  // A minimum of 0 free bytes keeps the space guard out, so what goes here goes by age. The file
  // named for March 2025 stays because it was written a moment ago: age is the modification time,
  // not the date in the name. A name with a number after the time, such as "_2", still counts as
  // ours.
  purge_compliance_files(folder, 30, 0, env);
  EXPECT_EQ(names(folder),
            (std::set<std::string>{"compliance_old.mp3", "notes.txt", "compliance_2025-01-03_00-00-00.mp3.part",
                                   "compliance_2025-01-04_00-00-00.mp3", "compliance_2025-03-01_00-00-00.mp3"}));
  // A retention of 0 keeps files for one day.
  age(folder / "compliance_2025-03-01_00-00-00.mp3", "23 hours ago");
  // At 23 hours the file is inside the one-day floor; taken literally, a retention of 0 would have
  // deleted it.
  purge_compliance_files(folder, 0, 0, env);
  EXPECT_TRUE(fs::exists(folder / "compliance_2025-03-01_00-00-00.mp3"));
  purge_compliance_files(home / "missing", 30, 0, env);  // nothing to do, no error
}

TEST(ComplianceLogger, SpaceGuardDeletesOurOldestThenWithholdsBlocks) {
  TempHome home;
  TestClock clock;
  clock.wall_base = std::chrono::system_clock::now();
  const auto folder = home / "C";
  fs::create_directories(folder);
  const char* ours[] = {"compliance_2025-02-01_00-00-00.mp3", "compliance_2025-02-02_00-00-00.mp3",
                        "compliance_2025-02-03_00-00-00.mp3"};
  // All three are far younger than the 30 days of retention, so only lack of space can remove
  // them.
  const char* ages[] = {"3 days ago", "2 days ago", "1 day ago"};
  for (int i = 0; i < 3; ++i) {
    std::ofstream(folder / ours[i]) << "x";
    age(folder / ours[i], ages[i]);
  }
  std::ofstream(folder / "other.mp3") << "x";
  // The oldest file in the folder, but without our name pattern: a guard that went by age alone
  // would take it first.
  age(folder / "other.mp3", "10 days ago");
  auto env = clock.env();
  // Each of our files that goes frees 60 MB, starting from 400 MB free.
  env.disk_free = [&](const fs::path&) {
    // The free space is worked out from the files still present: 400 MB with all three, 460 after
    // one deletion, 520 after two. With a limit of 500 the purge must stop there and keep the
    // newest.
    std::uint64_t left = 0;
    for (const char* n : ours) left += fs::exists(folder / n);
    return (400ull + 60ull * (3 - left)) << 20;
  };
  purge_compliance_files(folder, 30, 500ull << 20, env);
  EXPECT_EQ(names(folder), (std::set<std::string>{"compliance_2025-02-03_00-00-00.mp3", "other.mp3"}));

  // Nothing of ours left to delete: the blocks are withheld and the segment does not roll.
  RecorderCells cells;
  // Free space now stays at 100 MB whatever is deleted, below the 500 MB that config() asks for.
  env.disk_free = [](const fs::path&) { return 100ull << 20; };
  ComplianceLogger logger(cells, env);
  logger.configure(config(folder));
  // 700 blocks span 70 s, past the one-minute mark, so a roll would show in the segment count.
  for (int i = 0; i < 700; ++i) {
    clock.at = std::chrono::milliseconds(100 * i);
    logger.write(block());
  }
  EXPECT_EQ(cells.compliance_segment_samples.load(), 0u);
  EXPECT_EQ(cells.compliance_segments.load(), 0u);
  EXPECT_TRUE(fs::exists(folder / "other.mp3"));
}

TEST(ComplianceLogger, PartSegmentsOfAnAbruptEndAreFinishedAtTheNextStart) {
  TempHome home;
  const auto folder = home / "C";
  fs::create_directories(folder);
  // A WAV whose header was last brought up to date before 0.05 s more was written.
  const auto part = folder / "compliance_2025-02-01_00-00-00.wav.part";
  // 0.1 s of 16-bit stereo at 48000 Hz is 4800 frames of 4 bytes, which gives the 19200 bytes of
  // sound used below.
  ASSERT_EQ(
      run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", (home / "t.wav").string(), "synth", "0.1", "sine", "440"})
          .status,
      0);
  {
    std::ifstream in(home / "t.wav", std::ios::binary);
    std::string b{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GE(b.size(), 44u + 19200u);
    // Leaves exactly the 44-byte header and the sound, so the length expected after the repair is
    // known.
    b.resize(44 + 19200);
    b[40] = b[41] = b[42] = b[43] = 0;  // the data size says nothing was written
    std::ofstream(part, std::ios::binary) << b;
  }
  // An empty segment is finished as well: the test expects it under its final name with no sound
  // in it.
  std::ofstream(folder / "compliance_2025-02-01_00-00-01.mp3.part") << "";
  std::ofstream(folder / "show.mp3.part") << "not ours";

  TestClock clock;
  auto env = clock.env();
  RecorderCells cells;
  ComplianceLogger logger(cells, env);
  // No block is written in this test, so configuring alone must do the recovery, and it must also
  // open today's segment.
  logger.configure(config(folder));
  EXPECT_TRUE(fs::exists(folder / "show.mp3.part"));
  EXPECT_TRUE(fs::exists(folder / "compliance_2025-02-01_00-00-01.mp3"));
  ASSERT_TRUE(fs::exists(folder / "compliance_2025-02-01_00-00-00.wav"));
  const auto info = run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1",
                         (folder / "compliance_2025-02-01_00-00-00.wav").string()})
                        .out;
  // 19200 bytes at 192000 bytes per second are 0.1 s. The zeroed size field would not give that,
  // so the header was rebuilt from the file's real length.
  EXPECT_NE(info.find("duration=0.1"), std::string::npos) << info;
  EXPECT_TRUE(fs::exists(folder / "compliance_2025-03-01_10-00-00.wav.part"));  // our own, still open
}

TEST(ComplianceLogger, DiskFreeOfAMissingFolderIsFiftyGibibytes) {
  // 50 times 2^30 bytes. A folder that cannot be queried thus reports ample space, and the guard
  // does not start deleting because of it.
  EXPECT_EQ(get_disk_free_bytes("/nonexistent/velko/folder"), 53687091200ull);
  EXPECT_GT(get_disk_free_bytes("/tmp"), 0u);
}
