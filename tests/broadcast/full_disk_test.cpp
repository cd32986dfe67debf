// Recordings on a disk that fills up (a small tmpfs mounted in the test's folder, filled
// by a file of the test's own): a refused write costs that block only. The WAV and FLAC
// recorders show "degraded" with the cause while the disk is full and are on air again
// once space returns; a file output reconnects. Every file stays whole: `flac -t`
// passes, a WAV header states exactly what the file holds, and the audio from after the
// disk was freed is in it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "broadcast/build.h"
#include "broadcast/encoders/registry.h"
#include "broadcast/recorder/compliance.h"
#include "broadcast/recorder/master_recorder.h"
#include "../common/wait.h"
#include "test_support.h"

using namespace app_lib::broadcast;
using broadcast_test::run;
using broadcast_test::TempHome;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace full_disk_test {

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 1024;

// A tmpfs of `bytes` mounted on `dir` for the test's life.
class SmallDisk {
 public:
  SmallDisk(fs::path dir, std::size_t bytes) : dir_(std::move(dir)) {
    fs::create_directories(dir_);
    const auto options = fmt::format("size={},mode=0755", bytes);
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const fs::path& path() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

  // Takes every byte that is left.
  void fill() {
    int fd = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::vector<char> chunk(4096, 0);
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    for (std::size_t n = 512; n > 0; n /= 2)
      while (::write(fd, chunk.data(), n) > 0) {
      }
    ::close(fd);
  }
  void free_space() { fs::remove(dir_ / "filler"); }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string why_;
};

#define REQUIRE_SMALL_DISK(disk)                                                        \
  if (!(disk).mounted())                                                                \
  GTEST_SKIP() << "cannot mount a small tmpfs for the full-disk test (" << (disk).why() \
               << "); it needs the right to mount (root or CAP_SYS_ADMIN)"

BroadcastOutputCfg recorder(const std::string& id, const std::string& type, const fs::path& folder,
                            const std::string& name) {
  BroadcastOutputCfg o;
  o.id = id;
  o.label = id;
  o.output_type = OutputType::of_text(type);
  o.enabled = true;
  o.output_dir = folder.string();
  o.file_path = name;
  return o;
}

// Noise, the same for the same offset: a FLAC frame of it is far larger than the room a
// file's last page leaves on a full tmpfs, so no frame slips into that room (as a frame
// of a quiet tone could) and each write while the disk is full is refused.
std::vector<float> noise(std::size_t frames, std::size_t offset) {
  std::vector<float> s(frames * 2);
  std::uint32_t x = static_cast<std::uint32_t>(offset) * 2654435761u + 1;
  for (auto& v : s) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<std::int32_t>(x) >> 8) / 8388608.0f * 0.5f;
  }
  return s;
}

OutputHealth health(const BroadcastPipeline& p, const std::string& id) {
  for (const auto& h : p.output_health_snapshots())
    if (h.id == id) return h;
  return {};
}

long long decoded_frames(const fs::path& p) {
  auto r = run({"ffmpeg", "-v", "error", "-xerror", "-i", p.string(), "-f", "s16le", "-ac", "2", "-"});
  return r.status == 0 ? static_cast<long long>(r.out.size() / 4) : -1;
}

std::uint32_t le32_at(const fs::path& p, std::size_t at) {
  auto b = velko_test::run_tool({"od", "-An", "-tu4", "-j", std::to_string(at), "-N4", p.string()}).out;
  return static_cast<std::uint32_t>(std::stoul(b));
}

// The WAV file is whole: its RIFF and data sizes are exactly what it holds.
void expect_whole_wav(const fs::path& p, std::size_t header, std::size_t frame_bytes) {
  const auto size = fs::file_size(p);
  const auto data = le32_at(p, header - 4);
  EXPECT_EQ(data, size - header) << "the header states " << data << " data bytes, the file holds " << size - header;
  EXPECT_EQ(le32_at(p, 4), size - 8);
  EXPECT_EQ(data % frame_bytes, 0u);
  EXPECT_EQ(decoded_frames(p), static_cast<long long>(data / frame_bytes));
}

void expect_whole_flac(const fs::path& p) {
  EXPECT_EQ(run({"flac", "-s", "-t", p.string()}).status, 0) << "flac -t fails on " << p;
  const auto total = run({"metaflac", "--show-total-samples", p.string()}).out;
  EXPECT_EQ(total, std::to_string(decoded_frames(p)) + "\n");
}

}  // namespace

TEST(FullDisk, RecordersLoseTheRefusedBlockOnlyAndShowTheCauseUntilSpaceReturns) {
  TempHome home;
  SmallDisk disk(home / "disk", 4 << 20);
  REQUIRE_SMALL_DISK(disk);
  BroadcastCfg cfg;
  auto wav = recorder("wav", "wav_recorder", disk / "rec", "take.wav");
  wav.wav_bit_depth = 16;
  cfg.outputs = {wav, recorder("flac", "flac_recorder", disk / "rec", "take.flac")};
  cfg.encoder.bits_per_sample = 16;
  auto built = build_pipeline(cfg, kRate);
  ASSERT_TRUE(built) << built.error();
  auto& p = **built;
  ASSERT_TRUE(p.start());
  std::size_t fed = 0;
  auto feed = [&](std::size_t frames) {
    for (std::size_t end = fed + frames; fed < end; fed += kBlock) p.process_frame({noise(kBlock, fed), kRate, 2});
  };
  // Feeds until `done` holds, a block at a time (at most a minute of audio).
  auto feed_until = [&](auto done) {
    for (int i = 0; i < 3000; ++i) {
      if (done()) return true;
      feed(kBlock);
    }
    return done();
  };
  auto both = [&](OutputState s) { return health(p, "wav").state == s && health(p, "flac").state == s; };

  feed(kRate);
  ASSERT_TRUE(both(OutputState::OnAir));
  const std::size_t before = fed;

  disk.fill();
  ASSERT_TRUE(feed_until([&] { return both(OutputState::Degraded); }))
      << state_text(health(p, "wav").state) << " / " << state_text(health(p, "flac").state);
  for (const char* id : {"wav", "flac"}) {
    SCOPED_TRACE(id);
    const auto error = health(p, id).last_error.value_or("");
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  }
  feed(kRate);  // a second of audio that cannot be kept
  EXPECT_TRUE(both(OutputState::Degraded));

  disk.free_space();
  const std::size_t freed_at = fed;
  EXPECT_TRUE(feed_until([&] { return both(OutputState::OnAir); }))
      << health(p, "wav").last_error.value_or("") << " / " << health(p, "flac").last_error.value_or("");
  EXPECT_FALSE(health(p, "wav").last_error);
  EXPECT_FALSE(health(p, "flac").last_error);
  feed(kRate);
  const std::size_t after = fed - freed_at;
  p.stop();

  const auto wav_path = disk / "rec/take.wav";
  const auto flac_path = disk / "rec/take.flac";
  expect_whole_wav(wav_path, 44, 4);
  expect_whole_flac(flac_path);
  for (const auto& path : {wav_path, flac_path}) {
    SCOPED_TRACE(path.filename().string());
    const auto frames = decoded_frames(path);
    // What came before the disk filled and after it was freed is there, but for the
    // last write before it filled (the FLAC recorder writes half a second at a time);
    // most of what came while it was full is not.
    EXPECT_GE(frames, static_cast<long long>(before + after - kRate));
    EXPECT_LT(frames, static_cast<long long>(fed - kRate / 2));
  }
}

// A file output (the WAV or FLAC stream of the broadcast encoder) whose write is refused
// reconnects and continues the same file: no half packet, no second stream header.
TEST(FullDisk, AFileOutputKeepsAWholeStreamThroughAFullDisk) {
  for (const char* type : {"wav", "flac"}) {
    SCOPED_TRACE(type);
    TempHome home;
    SmallDisk disk(home / "disk", 4 << 20);
    REQUIRE_SMALL_DISK(disk);
    BroadcastCfg cfg;
    cfg.encoder.encoder_type = EncoderType::of_text(type);
    cfg.encoder.bit_depth = 16;
    cfg.encoder.bits_per_sample = 16;
    auto encoder = encoders::make_encoder(cfg.encoder, kRate);
    ASSERT_TRUE(encoder) << encoder.error();
    BroadcastPipeline p(std::move(*encoder), kRate, 2);
    p.set_worker_timing({10ms, 40ms, 5ms});
    const std::string name = std::string("stream.") + type;
    ASSERT_TRUE(add_output_to_pipeline(p, recorder("file", "file", disk.path(), name), cfg, kRate));
    ASSERT_TRUE(p.start());
    std::size_t fed = 0;
    const bool packet_per_block = std::string(type) == "wav";
    // False when the worker wrote nothing of a block while on air.
    auto feed = [&](std::size_t frames) {
      for (std::size_t end = fed + frames; fed < end; fed += kBlock) {
        const auto before = health(p, "file");
        p.process_frame({noise(kBlock, fed), kRate, 2}, Handover::Deferred);
        p.wake_outputs();
        // A WAV stream has a packet per block, more than a queue holds: paced by what the
        // worker has written while it is on air. A FLAC stream's few frames never fill it.
        if (packet_per_block && before.state == OutputState::OnAir &&
            !velko_test::wait_until(
                [&] {
                  auto h = health(p, "file");
                  return h.bytes_sent > before.bytes_sent || h.state != OutputState::OnAir;
                },
                10s, 1ms))
          return false;
      }
      return true;
    };
    ASSERT_TRUE(feed(kRate)) << "the stream's blocks do not reach the file as they come";
    ASSERT_TRUE(velko_test::wait_until([&] { return health(p, "file").state == OutputState::OnAir; }));
    disk.fill();
    OutputHealth down;
    for (int i = 0; i < 3000 && (down = health(p, "file")).state == OutputState::OnAir; ++i) ASSERT_TRUE(feed(kBlock));
    EXPECT_EQ(down.state, OutputState::Reconnecting);
    EXPECT_NE(down.last_error.value_or("").find("No space left on device"), std::string::npos)
        << down.last_error.value_or("");
    disk.free_space();
    const auto sent = health(p, "file").bytes_sent;
    auto back = [&] {
      auto h = health(p, "file");
      return h.state == OutputState::OnAir && h.bytes_sent > sent;
    };
    for (int i = 0; i < 3000 && !back(); ++i) ASSERT_TRUE(feed(kBlock));
    EXPECT_TRUE(back());
    ASSERT_TRUE(feed(kRate));
    p.stop();
    const auto path = disk / name;
    if (std::string(type) == "wav") {
      expect_whole_wav(path, 44, 4);
    } else {
      expect_whole_flac(path);
    }
    EXPECT_GE(decoded_frames(path), static_cast<long long>(2 * kRate - kBlock));
  }
}

// Our recordings in `dir`: finished names and ".part" ones.
std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.insert(it->path().filename());
  return out;
}

// A program recording started on a full disk: every block is lost, the status says so
// and why, and the stop leaves no file behind (no empty ".part").
TEST(FullDisk, AProgramRecordingOnAFullDiskLeavesNothingAndSaysWhatIsLost) {
  TempHome home;
  SmallDisk disk(home / "disk", 1 << 20);
  REQUIRE_SMALL_DISK(disk);
  fs::create_directories(disk / "rec");
  disk.fill();
  auto frames = std::make_shared<app_lib::support::FrameChannel>(128, 16384);
  recorder::RecorderLinks links;
  links.frames = frames;
  recorder::MasterRecorder rec(std::move(links));
  recorder::ProgramRecordSession session;
  session.title = "Full";
  session.folder = (disk / "rec").string();
  session.format = "mp3";
  ASSERT_TRUE(rec.start_program(session));
  const auto block = noise(4800, 0);
  auto status = [&] { return rec.get_status(disk.path()); };
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(velko_test::wait_until([&] { return frames->try_push(block.data(), block.size(), kRate, 2); }));
  ASSERT_TRUE(velko_test::wait_until([&] { return status().program_lost_blocks >= 20; }, 20s))
      << status().program_lost_blocks;
  const auto why = status().program_write_error.value_or("");
  EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
  EXPECT_FALSE(rec.stop_program());
  EXPECT_EQ(files_in(disk / "rec"), std::set<std::string>{});
}

// Compliance segments rolled while the disk is full are finished at the roll (one that
// holds audio gets its name, one that holds none goes), the logger opens the next one
// as soon as it can, and the status shows the loss and its cause until space returns.
TEST(FullDisk, ComplianceSegmentsRolledOnAFullDiskAreFinishedAtOnce) {
  TempHome home;
  SmallDisk disk(home / "disk", 1 << 20);
  REQUIRE_SMALL_DISK(disk);
  std::chrono::milliseconds at{0};
  const auto steady_base = std::chrono::steady_clock::now();
  const auto wall_base = std::chrono::system_clock::now();
  recorder::RecorderEnvironment env;
  env.steady = [&] { return steady_base + at; };
  env.wall = [&] { return wall_base + at; };
  recorder::RecorderCells cells;
  recorder::ComplianceLogger logger(cells, env);
  ComplianceLoggerConfig c;
  c.enabled = true;
  c.folder = (disk / "C").string();
  c.format = "mp3";
  c.segment_mins = 1;
  c.retention_days = 30;
  c.min_disk_free_mb = 0;
  logger.configure(c);
  app_lib::support::Frame frame;
  frame.sample_rate = kRate;
  frame.channels = 2;
  auto write_for = [&](std::chrono::milliseconds span) {
    for (const auto end = at + span; at < end; at += 100ms) {
      frame.samples = noise(4800, static_cast<std::size_t>(at.count()));
      logger.write(frame);
    }
  };
  write_for(2s);  // the first segment holds audio
  disk.fill();
  write_for(60s);  // rolls into a second segment on the full disk
  EXPECT_GT(cells.compliance_lost_blocks.load(), 0u);
  const auto why = cells.compliance_error.get().value_or("");
  EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
  write_for(60s);  // the second, empty segment rolls too
  disk.free_space();
  write_for(5s);
  EXPECT_FALSE(cells.compliance_error.get()) << "the loss is over once blocks are written again";
  const auto lost = cells.compliance_lost_blocks.load();
  logger.close();
  const auto files = files_in(disk / "C");
  for (const auto& f : files) EXPECT_FALSE(f.ends_with(".part")) << f;
  EXPECT_EQ(files.size(), 2u) << "the first and the last segment; the empty one is gone";
  EXPECT_GE(lost, 1100u);
  EXPECT_LE(lost, 1210u);
}

}  // namespace full_disk_test
