#include <gtest/gtest.h>

#include <cstring>

#include <sys/resource.h>
#include <unistd.h>
#include <fstream>
#include <iterator>

#include "media/decoder.h"
#include "media/resampler.h"
#include "media_fixture.h"

using app_lib::media::decode_audio_file;
using app_lib::media::DecodedAudio;
using app_lib::media::exceeds_track_limit;
using app_lib::media::to_engine_rate;

namespace {

// An 8-bit mono WAV whose header states data_bytes, followed by body_bytes of silence.
std::string wav_bytes(std::uint32_t rate, std::uint32_t data_bytes, std::size_t body_bytes) {
  std::string b;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xff);
  };
  auto u16 = [&](std::uint16_t v) {
    b += char(v & 0xff);
    b += char(v >> 8);
  };
  b += "RIFF";
  u32(36 + data_bytes);
  b += "WAVE";
  b += "fmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate);
  u16(1);
  u16(8);
  b += "data";
  u32(data_bytes);
  b.append(body_bytes, char(0x80));
  return b;
}

}  // namespace

TEST(TrackLimit, FourHoursAtTheFilesRate) {
  EXPECT_FALSE(exceeds_track_limit(4ull * 3600 * 48000, 48000));
  EXPECT_TRUE(exceeds_track_limit(4ull * 3600 * 48000 + 1, 48000));
  EXPECT_FALSE(exceeds_track_limit(14400, 1));
  EXPECT_TRUE(exceeds_track_limit(14401, 1));
}

TEST(TrackLimit, StatedLengthOverFourHoursIsRefusedBeforeDecoding) {
  // A short FLAC whose stream header claims 2^36 - 1 frames (about 433 hours at 44.1 kHz).
  auto source = decode_test::make_tone("tone.flac", {"-c:a", "flac"});
  std::ifstream in(source, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.compare(0, 4, "fLaC"), 0);
  bytes[21] = char(bytes[21] | 0x0f);
  for (int i = 22; i < 26; ++i) bytes[i] = char(0xff);
  auto path = decode_test::write_file("huge-header.flac", bytes);
  auto r = decode_audio_file(path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "'" + path + "' is longer than 4 hours, the longest track the studio can load");
}

TEST(TrackLimit, UnstatedLengthIsStoppedWhileDecoding) {
  // 1000 Hz mono: four hours and a bit are 14.4 MB; the header states no length.
  auto path = decode_test::write_file("long.wav", wav_bytes(1000, 0xFFFFFFFFu, 4 * 3600 * 1000 + 5000));
  auto r = decode_audio_file(path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "'" + path + "' is longer than 4 hours, the longest track the studio can load");

  auto fits = decode_test::write_file("fits.wav", wav_bytes(1000, 0xFFFFFFFFu, 3 * 3600 * 1000));
  auto ok = decode_audio_file(fits);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_DOUBLE_EQ(ok->duration, 3 * 3600.0);
}

TEST(TrackLimit, ResamplerRefusesWhatWouldPassFourHoursAtTheEngineRate) {
  // At 1 Hz these 14401 frames would become 691 million stereo frames at 48 kHz.
  DecodedAudio tiny_rate{std::vector<float>(14401, 0.1f), 1, 1, 14401.0, "/m/odd.wav"};
  auto r = to_engine_rate(tiny_rate, 48000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "'/m/odd.wav' is longer than 4 hours, the longest track the studio can load");
}

namespace {

// In a process whose address space is capped: 10 million frames at 8 kHz become
// 60 million stereo frames (480 MB) at 48 kHz, which cannot fit.
[[noreturn]] void resample_under_a_memory_cap() {
  DecodedAudio mono{std::vector<float>(10'000'000, 0.1f), 8000, 1, 1250.0, "/m/big.wav"};
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  struct rlimit cap {};
  getrlimit(RLIMIT_AS, &cap);
  // Well above what the process holds, well below what the conversion would need.
  cap.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (256ul << 20);
  setrlimit(RLIMIT_AS, &cap);
  auto r = to_engine_rate(mono, 48000);
  std::_Exit(!r && r.error() == "Not enough memory to load '/m/big.wav'" ? 0 : 1);
}

}  // namespace

TEST(TrackLimit, RunningOutOfMemoryIsAnErrorNotACrash) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory: an address-space cap cannot work under it";
#endif
  EXPECT_EXIT(resample_under_a_memory_cap(), ::testing::ExitedWithCode(0), "");
}
