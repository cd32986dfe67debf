// The master recorder's thread: a program recording opens before the start answers,
// is finished, renamed and tagged by the stop, a second start finishes the first, a
// failed start answers its error and leaves nothing active, and the counters follow
// the blocks at the file's own rate.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "broadcast/recorder/master_recorder.h"
#include "test_support.h"
#include "../common/wait.h"

using namespace app_lib::broadcast::recorder;
using broadcast_test::run;
using broadcast_test::TempHome;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Rig {
  std::shared_ptr<app_lib::support::FrameChannel> frames = std::make_shared<app_lib::support::FrameChannel>(128, 16384);
  std::atomic<std::uint32_t> rate{48000};
  std::mutex tagged_mutex;
  std::vector<std::pair<fs::path, ProgramRecordSession>> tagged;
  std::unique_ptr<MasterRecorder> rec;

  Rig() {
    RecorderLinks links;
    links.frames = frames;
    links.sample_rate = [this] { return rate.load(); };
    links.tag = [this](const fs::path& p, const ProgramRecordSession& s) {
      std::lock_guard l(tagged_mutex);
      tagged.emplace_back(p, s);
    };
    rec = std::make_unique<MasterRecorder>(std::move(links));
  }

  // Hands over `count` blocks as the render callback would, waiting for room.
  void feed(int count, std::size_t frames_per_block = 4800) {
    const std::uint32_t r = rate.load();
    const auto block = broadcast_test::tone(frames_per_block, 440, r);
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(velko_test::wait_until([&] { return frames->try_push(block.data(), block.size(), r, 2); }));
  }
  bool wait_tagged(std::size_t n) {
    return velko_test::wait_until([&] {
      std::lock_guard l(tagged_mutex);
      return tagged.size() >= n;
    });
  }
  // Waits until the thread has taken every block handed over.
  void drain() {
    velko_test::wait_until([&] { return frames->size() == 0; });
  }
};

ProgramRecordSession session(const fs::path& folder, std::string title, std::string format = "wav") {
  ProgramRecordSession s;
  s.program_id = "p1";
  s.title = std::move(title);
  s.folder = folder.string();
  s.format = std::move(format);
  s.bitrate_kbps = 128;
  return s;
}

}  // namespace

TEST(MasterRecorder, ProgramRecordingFromStartToTaggedFile) {
  TempHome home;
  Rig rig;
  EXPECT_FALSE(rig.rec->active_flag()->load());
  auto started = rig.rec->start_program(session(home / "rec", "Morning Show", "WAV"));
  ASSERT_TRUE(started) << started.error();
  // Open before the answer: the ".part" is there, named from the slug and the local time.
  const auto name = started->filename().string();
  EXPECT_TRUE(name.starts_with("Morning_Show_")) << name;
  EXPECT_TRUE(name.ends_with(".wav")) << name;
  EXPECT_EQ(name.size(), std::string("Morning_Show_20250301_060005.wav").size());
  EXPECT_TRUE(fs::exists(started->string() + ".part"));
  EXPECT_TRUE(rig.rec->active_flag()->load());
  auto st = rig.rec->get_status(home.root());
  EXPECT_TRUE(st.program_recording_active);
  EXPECT_EQ(st.program_title, "Morning Show");
  EXPECT_EQ(st.program_file_path, started->string());

  rig.feed(24, 4800);  // 230400 values: 2.4 s
  rig.drain();
  velko_test::wait_until([&] { return rig.rec->get_status(home.root()).program_bytes_written >= 460800; });
  st = rig.rec->get_status(home.root());
  EXPECT_EQ(st.program_elapsed_secs, 2u);
  EXPECT_EQ(st.program_bytes_written, 460800u);

  auto stopped = rig.rec->stop_program();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, *started);
  EXPECT_TRUE(fs::exists(*started));
  EXPECT_FALSE(fs::exists(started->string() + ".part"));
  EXPECT_FALSE(rig.rec->active_flag()->load());
  {
    std::lock_guard l(rig.tagged_mutex);
    ASSERT_EQ(rig.tagged.size(), 1u);
    EXPECT_EQ(rig.tagged[0].first, *started);
    EXPECT_EQ(rig.tagged[0].second.title, "Morning Show");
  }
  // After the stop the last recording's counters stay; the texts go.
  st = rig.rec->get_status(home.root());
  EXPECT_FALSE(st.program_recording_active);
  EXPECT_FALSE(st.program_title);
  EXPECT_FALSE(st.program_file_path);
  EXPECT_EQ(st.program_elapsed_secs, 2u);
  EXPECT_EQ(st.program_bytes_written, 460800u);
  EXPECT_TRUE(st.to_json().dump().starts_with(
      R"({"programRecordingActive":false,"programTitle":null,"programFilePath":null,"programElapsedSecs":2,)"))
      << st.to_json().dump();

  // A stop with nothing running answers nothing.
  EXPECT_FALSE(rig.rec->stop_program());
}

TEST(MasterRecorder, ASecondStartFinishesTheFirstRecording) {
  TempHome home;
  Rig rig;
  auto first = rig.rec->start_program(session(home.root(), "Show", "mp3"));
  ASSERT_TRUE(first) << first.error();
  rig.feed(5);
  rig.drain();  // commands go before blocks: these belong to the first file
  auto second = rig.rec->start_program(session(home.root(), "Show", "mp3"));
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second);  // the same second gets a numbered name, never the same file
  EXPECT_TRUE(fs::exists(*first));
  EXPECT_EQ(rig.rec->get_status(home.root()).program_bytes_written, 0u);
  rig.feed(5);
  EXPECT_EQ(rig.rec->stop_program(), *second);
  std::lock_guard l(rig.tagged_mutex);
  ASSERT_EQ(rig.tagged.size(), 2u);
  EXPECT_EQ(rig.tagged[0].first, *first);
}

TEST(MasterRecorder, AFailedStartAnswersWhyAndLeavesNothingActive) {
  TempHome home;
  Rig rig;
  ASSERT_TRUE(rig.rec->start_program(session(home.root(), "Earlier")));
  std::ofstream(home / "not-a-folder") << "x";
  auto bad = rig.rec->start_program(session(home / "not-a-folder", "Show"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Failed to start program recording: ")) << bad.error();
  auto ogg = rig.rec->start_program(session(home.root(), "Show", "ogg"));
  ASSERT_FALSE(ogg);
  EXPECT_EQ(ogg.error(),
            "Failed to start program recording: Unsupported recording format: ogg (choose mp3, wav or flac)");
  auto st = rig.rec->get_status(home.root());
  EXPECT_FALSE(st.program_recording_active);
  EXPECT_FALSE(rig.rec->active_flag()->load());
  EXPECT_FALSE(rig.rec->stop_program());
  // The earlier recording was finished (and is tagged on the side) by the failed start.
  ASSERT_TRUE(rig.wait_tagged(1));
  std::lock_guard l(rig.tagged_mutex);
  EXPECT_TRUE(fs::exists(rig.tagged[0].first));
}

TEST(MasterRecorder, ARateChangeContinuesInANewFileAtTheNewRate) {
  TempHome home;
  Rig rig;
  rig.rate = 44100;
  auto started = rig.rec->start_program(session(home.root(), "Late"));
  ASSERT_TRUE(started);
  rig.feed(10, 4410);  // 1 s at 44.1 kHz
  rig.drain();
  rig.rate = 48000;
  rig.feed(10, 4800);  // 1 s at 48 kHz
  rig.drain();
  auto last = rig.rec->stop_program();
  ASSERT_TRUE(last);
  std::lock_guard l(rig.tagged_mutex);
  ASSERT_EQ(rig.tagged.size(), 2u);
  for (auto [file, rate] : {std::pair{rig.tagged[0].first, "44100"}, std::pair{*last, "48000"}}) {
    const auto info = run({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate:format=duration", "-of",
                           "default=nw=1", file.string()})
                          .out;
    EXPECT_NE(info.find(std::string("sample_rate=") + rate), std::string::npos) << info;
    EXPECT_NE(info.find("duration=1.0"), std::string::npos) << info;
  }
}

TEST(MasterRecorder, ComplianceRunsBesideTheProgramAndEndsWithTheRecorder) {
  TempHome home;
  auto rig = std::make_unique<Rig>();
  app_lib::broadcast::ComplianceLoggerConfig c;
  c.enabled = true;
  c.folder = (home / "C").string();
  c.format = "wav";
  c.min_disk_free_mb = 0;
  ASSERT_TRUE(rig->rec->configure_compliance(c));
  velko_test::wait_until([&] { return rig->rec->active_flag()->load(); });
  ASSERT_TRUE(rig->rec->get_status(home.root()).compliance_logger_active);
  rig->feed(10);
  rig->drain();
  const auto part = *rig->rec->get_status(home.root()).compliance_file_path + ".part";
  EXPECT_TRUE(fs::exists(part));
  rig.reset();  // the thread ends: the segment is finished
  EXPECT_FALSE(fs::exists(part));
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(home / "C")) files += e.path().extension() == ".wav";
  EXPECT_EQ(files, 1u);
}
