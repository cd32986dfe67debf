#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "../common/files.h"
#include "broadcast/outputs/file_recorder/output.h"
#include "broadcast/outputs/flac_recorder/output.h"
#include "broadcast/outputs/wav_recorder/output.h"
#include "test_support.h"

using namespace app_lib;
using namespace app_lib::broadcast;
using broadcast::AudioFrame;
using broadcast_test::run;
using broadcast_test::TempHome;
using broadcast_test::tone;

namespace {
AudioFrame frame(std::vector<float> s, std::uint32_t rate = 48000) {
  return AudioFrame{std::move(s), rate, 2};
}
std::string probe(const std::filesystem::path& p) {
  return run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels,duration_ts", "-of",
              "default=nw=1", p.string()})
      .out;
}
}  // namespace

TEST(Recorders, WrongFeedAnswersTheFixedTexts) {
  outputs::file_recorder::FileRecorder file("/tmp/x.mp3");
  outputs::wav_recorder::WavRecorder wav("/tmp/x.wav", 48000, 16, 2);
  outputs::flac_recorder::FlacRecorder flac("/tmp/x.flac", 48000, 16, 2);
  EXPECT_EQ(file.send_pcm(frame({})).error(), "/tmp/x.mp3: PCM mode not supported");
  EXPECT_EQ(wav.send_encoded({}).error(), "/tmp/x.wav: encoded mode not supported");
  EXPECT_EQ(flac.send_encoded({}).error(), "/tmp/x.flac: encoded mode not supported");
  // Idle recorders accept and ignore what they are sent.
  std::uint8_t b = 1;
  EXPECT_TRUE(file.send_encoded(std::span(&b, 1)));
  EXPECT_TRUE(wav.send_pcm(frame(tone(10))));
  EXPECT_TRUE(flac.send_pcm(frame(tone(10))));
}

TEST(WavRecorder, WritesTheEngineRateAndLengthIntoNewFolders) {
  TempHome home;
  for (std::uint32_t rate : {44100u, 48000u}) {
    auto path = home / ("deep/er/rec" + std::to_string(rate) + ".wav");
    outputs::wav_recorder::WavRecorder rec(path, rate, 16, 2);
    ASSERT_TRUE(rec.start());
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(rec.send_pcm(frame(tone(1024, 440, rate, i * 1024), rate)));
    rec.stop();
    auto info = probe(path);
    EXPECT_NE(info.find("codec_name=pcm_s16le"), std::string::npos) << info;
    EXPECT_NE(info.find("sample_rate=" + std::to_string(rate)), std::string::npos) << info;
    EXPECT_NE(info.find("duration_ts=10240"), std::string::npos) << info;
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 10240u * 4u);
  }
}

TEST(WavRecorder, ThirtyTwoBitsKeepFloatsSixteenBitsClamp) {
  TempHome home;
  std::vector<float> loud{1.5f, -2.0f};
  outputs::wav_recorder::WavRecorder f32(home / "f.wav", 48000, 32, 2);
  ASSERT_TRUE(f32.start());
  f32.send_pcm(frame(loud));
  f32.stop();
  auto text = velko_test::read_file(home / "f.wav");
  ASSERT_EQ(text.size(), 52u);
  float v;
  std::memcpy(&v, text.data() + 44, 4);
  EXPECT_EQ(v, 1.5f);
  outputs::wav_recorder::WavRecorder i16(home / "i.wav", 48000, 16, 2);
  ASSERT_TRUE(i16.start());
  i16.send_pcm(frame(loud));
  i16.stop();
  text = velko_test::read_file(home / "i.wav");
  EXPECT_EQ(
      static_cast<std::int16_t>(static_cast<unsigned char>(text[46]) | (static_cast<unsigned char>(text[47]) << 8)),
      -32767);
}

TEST(WavRecorder, StartFailureNamesTheFile) {
  TempHome home;
  std::ofstream(home / "blocker") << "x";
  outputs::wav_recorder::WavRecorder rec(home / "blocker/sub/a.wav", 48000, 16, 2);
  EXPECT_FALSE(rec.start());
  outputs::wav_recorder::WavRecorder odd(home / "odd.wav", 48000, 12, 2);
  auto r = odd.start();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("WavWriter::create '")) << r.error();
}

TEST(FlacRecorder, FramesTailPaddingAndStreamInfo) {
  TempHome home;
  struct {
    std::size_t frames_per_channel;
    std::uint64_t want_total;
    std::string want_packets;
  } cases[] = {
      {4096 * 3, 4096 * 3, "4096\n4096\n4096\n"},
      {4096 + 10, 4096 + 16, "4096\n16\n"},
      {4096 + 100, 4096 + 100, "4096\n100\n"},
  };
  for (const auto& c : cases) {
    auto path = home / ("r" + std::to_string(c.frames_per_channel) + "/a.flac");
    outputs::flac_recorder::FlacRecorder rec(path, 44100, 16, 2);
    ASSERT_TRUE(rec.start());
    auto s = tone(c.frames_per_channel, 440, 44100);
    for (std::size_t i = 0; i < s.size(); i += 1000) {
      auto n = std::min<std::size_t>(1000, s.size() - i);
      ASSERT_TRUE(rec.send_pcm(frame(std::vector<float>(s.begin() + i, s.begin() + i + n), 44100)));
    }
    rec.stop();
    EXPECT_EQ(run({"flac", "-s", "-t", path.string()}).status, 0);
    EXPECT_EQ(run({"metaflac", "--show-total-samples", "--show-sample-rate", path.string()}).out,
              std::to_string(c.want_total) + "\n44100\n");
    EXPECT_EQ(run({"ffprobe", "-v", "error", "-show_entries", "packet=duration", "-of", "csv=p=0", path.string()}).out,
              c.want_packets);
  }
}

TEST(FileRecorder, WritesBytesAndARestartKeepsWhatWasWritten) {
  TempHome home;
  auto path = home / "sub/broadcast.mp3";
  outputs::file_recorder::FileRecorder rec(path);
  ASSERT_TRUE(rec.start());
  std::string a = "first-", b = "second";
  ASSERT_TRUE(rec.send_encoded(std::span(reinterpret_cast<const std::uint8_t*>(a.data()), a.size())));
  rec.stop();
  ASSERT_TRUE(rec.start());
  ASSERT_TRUE(rec.send_encoded(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size())));
  rec.stop();
  EXPECT_EQ(velko_test::read_file(path), "first-second");
  // A new recorder on the same path begins the file anew.
  outputs::file_recorder::FileRecorder again(path);
  ASSERT_TRUE(again.start());
  again.stop();
  EXPECT_EQ(velko_test::read_file(path), "");
}
