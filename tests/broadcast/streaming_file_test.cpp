// A broadcast with the WAV or FLAC encoder feeding a file output: the file on disk grows
// while the broadcast runs and decodes whenever it is read, and once the broadcast stops
// it holds every sample fed, its header saying exactly that. (That memory stays flat
// over a long broadcast is bench/long_broadcast.sh's part.)
#include <gtest/gtest.h>

#include <filesystem>

#include "../common/files.h"
#include "broadcast/build.h"
#include "../common/wait.h"
#include "test_support.h"

using namespace app_lib::broadcast;
using broadcast_test::run;
using broadcast_test::TempHome;
using broadcast_test::tone;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace streaming_file_test {

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 1024;

// Stereo frames a whole decode of the file gives; -1 when the decode fails anywhere.
long long decoded_frames(const fs::path& p) {
  auto r = run({"ffmpeg", "-v", "error", "-xerror", "-i", p.string(), "-f", "s16le", "-ac", "2", "-"});
  return r.status == 0 ? static_cast<long long>(r.out.size() / 4) : -1;
}

long long stated_frames(const fs::path& p) {
  auto r = run({"soxi", "-s", p.string()});
  return r.status == 0 && !r.out.empty() ? std::stoll(r.out) : -1;
}

std::uintmax_t size_of(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

OutputHealth health_of(const BroadcastPipeline& p) {
  return p.output_health_snapshots().at(0);
}

struct Case {
  const char* encoder;
  const char* file;
  std::uint16_t bits;
  std::size_t header;  // WAV: the header's bytes; 0 for FLAC
};

// Readable at this moment: FLAC passes `flac -t`; a WAV file decodes to what its header
// states, which is never more than it holds. At least `frames` of audio.
bool readable_with(const Case& c, const fs::path& path, long long frames) {
  const auto decoded = decoded_frames(path);
  if (decoded < frames) return false;
  if (c.header == 0) return run({"flac", "-s", "-t", path.string()}).status == 0;
  const std::uintmax_t size = size_of(path);
  const std::uintmax_t held = size > c.header ? size - c.header : 0;
  return stated_frames(path) == decoded && static_cast<std::uintmax_t>(decoded) * (c.bits / 8 * 2) <= held;
}

}  // namespace

TEST(StreamingRecordings, WavAndFlacBroadcastsReachTheDiskWhileTheyRun) {
  const Case cases[] = {
      {"wav", "show.wav", 16, 44},
      {"wav", "float.wav", 32, 80},
      {"flac", "show.flac", 16, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempHome home;
    BroadcastCfg cfg;
    cfg.encoder.encoder_type = EncoderType::of_text(c.encoder);
    cfg.encoder.bit_depth = c.bits;
    cfg.encoder.bits_per_sample = c.bits;
    BroadcastOutputCfg o;
    o.id = "file";
    o.label = "Recorder";
    o.output_type = OutputKind::File;
    o.enabled = true;
    o.output_dir = home.root().string();
    o.file_path = c.file;
    cfg.outputs.push_back(o);
    auto built = build_pipeline(cfg, kRate);
    ASSERT_TRUE(built) << built.error();
    auto& p = **built;
    ASSERT_TRUE(p.start());
    const fs::path path = home / c.file;
    std::size_t fed = 0;
    // Two seconds at a time; a WAV stream's packets are waited for (one per block, more
    // than a queue holds), a FLAC stream's few frames never fill it.
    auto feed_two_seconds = [&] {
      for (std::size_t end = fed + 2 * kRate; fed < end; fed += kBlock) {
        p.process_frame({tone(kBlock, 440, kRate, fed), kRate, 2});
        if (c.header != 0 && (fed / kBlock) % 32 == 31) {
          const std::uint64_t want = c.header + (fed + kBlock) * (c.bits / 8) * 2;
          ASSERT_TRUE(velko_test::wait_until([&] { return health_of(p).bytes_sent >= want; }));
        }
      }
      p.wake_outputs();
    };

    feed_two_seconds();
    ASSERT_TRUE(velko_test::wait_until([&] { return readable_with(c, path, kRate); }, 30s, 50ms))
        << "nothing readable on disk while the broadcast runs: " << size_of(path) << " bytes";
    EXPECT_TRUE(p.running());
    const auto first_size = size_of(path);

    feed_two_seconds();
    EXPECT_TRUE(velko_test::wait_until([&] { return readable_with(c, path, 3 * kRate); }, 30s, 50ms))
        << "the file did not grow: " << size_of(path) << " bytes";
    EXPECT_GT(size_of(path), first_size);

    EXPECT_EQ(health_of(p).dropped_frames, 0u);
    p.stop();
    EXPECT_EQ(decoded_frames(path), static_cast<long long>(fed));
    if (c.header != 0) {
      EXPECT_EQ(stated_frames(path), static_cast<long long>(fed));
      EXPECT_EQ(size_of(path), c.header + fed * (c.bits / 8) * 2);
      if (c.bits == 32) {
        // Float samples: the extensible format, and a fact chunk with the frame count.
        const auto b = velko_test::read_file(path);
        auto le = [&](std::size_t at, int n) {
          std::uint32_t v = 0;
          for (int i = n - 1; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
          return v;
        };
        EXPECT_EQ(le(16, 4), 40u);
        EXPECT_EQ(le(20, 2), 0xFFFEu);
        EXPECT_EQ(le(44, 2), 3u);  // IEEE float
        EXPECT_EQ(b.substr(60, 4), "fact");
        EXPECT_EQ(le(68, 4), fed);
      }
    } else {
      EXPECT_EQ(run({"flac", "-s", "-t", path.string()}).status, 0);
      EXPECT_EQ(run({"metaflac", "--show-total-samples", path.string()}).out, std::to_string(fed) + "\n");
    }
  }
}

}  // namespace streaming_file_test
