#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "broadcast/encoders/flac/encoder.h"
#include "broadcast/encoders/mp3/encoder.h"
#include "broadcast/encoders/mp3/frames.h"
#include "broadcast/encoders/passthrough.h"
#include "broadcast/encoders/registry.h"
#include "broadcast/encoders/wav/encoder.h"
#include "test_support.h"

using namespace app_lib;
using namespace app_lib::broadcast;
using broadcast::Bytes;
using broadcast_test::run;
using broadcast_test::TempHome;
using broadcast_test::tone;

namespace {
void write_file(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
std::string probe(const std::filesystem::path& p, const std::string& entries) {
  return run({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1", p.string()}).out;
}
}  // namespace

TEST(Mp3Encoder, BitRatesFollowTheSampleRatesMpegVersion) {
  struct {
    std::uint32_t kbps, rate, want;  // want 0: refused
  } cases[] = {
      {32, 48000, 32},   {33, 48000, 40},   {100, 48000, 112}, {128, 44100, 128}, {256, 32000, 256},
      {257, 48000, 320}, {320, 48000, 320}, {7, 48000, 0},     {0, 48000, 0},     {321, 48000, 0},
      {1000, 44100, 0},  {8, 24000, 8},     {150, 22050, 160}, {161, 16000, 0},   {7, 16000, 0},
      {64, 8000, 64},    {80, 11025, 0},    {128, 96000, 0},   {128, 0, 0},
  };
  for (auto c : cases) {
    auto r = encoders::mp3::mp3_bitrate(c.kbps, c.rate);
    EXPECT_EQ(r.value_or(0), c.want) << c.kbps << " kb/s at " << c.rate;
  }
  EXPECT_EQ(encoders::mp3::mp3_bitrate(7, 48000).error(),
            "MP3 at 48000 Hz takes 32 to 320 kb/s; 7 kb/s cannot be encoded");
  EXPECT_EQ(encoders::mp3::mp3_bitrate(128, 96000).error(),
            "MP3 cannot carry the studio's rate of 96000 Hz (it takes 8000, 11025, 12000, 16000, 22050, 24000, 32000, "
            "44100 or 48000 Hz)");
}

// A broadcast's bit rate is clamped to 32..320 kb/s, then taken to the first rate MP3
// has at or above it at the engine's rate (its largest there when none is); only a
// sample rate MP3 cannot carry is refused. Servers are told the rate that is sent.
TEST(Mp3Encoder, ABroadcastsBitRateIsClampedToWhatMp3HasAtTheEngineRate) {
  struct {
    std::uint32_t kbps, rate, sent;
  } cases[] = {
      {0, 48000, 32},     {7, 48000, 32},
      {32, 48000, 32},    {100, 48000, 112},
      {257, 48000, 320},  {1000, 48000, 320},
      {1000, 44100, 320}, {8, 16000, 32},
      {7, 24000, 32},     {1000, 22050, 160},
      {150, 22050, 160},  {80, 11025, 64},
      {8, 8000, 32},      {4294967295u, 48000, 320},
  };
  for (auto c : cases) {
    EXPECT_EQ(encoders::mp3::mp3_stream_bitrate(c.kbps, c.rate).value_or(0), c.sent) << c.kbps << " kb/s at " << c.rate;
    broadcast::BroadcastEncoderCfg cfg;
    cfg.bitrate_kbps = c.kbps;
    auto enc = encoders::make_encoder(cfg, c.rate);
    ASSERT_TRUE(enc) << enc.error();
    EXPECT_EQ((*enc)->stream_bitrate_kbps(), c.sent) << c.kbps << " kb/s at " << c.rate;
  }
  EXPECT_EQ(encoders::mp3::mp3_stream_bitrate(128, 96000).error(),
            "MP3 cannot carry the studio's rate of 96000 Hz (it takes 8000, 11025, 12000, 16000, 22050, 24000, 32000, "
            "44100 or 48000 Hz)");
  // The registry keeps the quality LAME takes.
  broadcast::BroadcastEncoderCfg cfg;
  cfg.bitrate_kbps = 100;
  cfg.quality = 200;
  auto enc = encoders::make_encoder(cfg, 48000);
  ASSERT_TRUE(enc);
  auto* mp3 = dynamic_cast<encoders::mp3::Mp3Encoder*>(enc->get());
  ASSERT_NE(mp3, nullptr);
  EXPECT_EQ(mp3->bitrate(), 112u);
  EXPECT_EQ(mp3->stream_bitrate_kbps(), 112u);
  EXPECT_EQ(mp3->quality(), 9);
}

// Left alone, LAME would resample the low rates (7 kb/s asked became 32 kb/s at 16 kHz):
// every bit rate is sent at the engine's rate, exactly as announced.
TEST(Mp3Encoder, EveryAcceptedBitRateKeepsTheEngineRate) {
  TempHome home;
  struct {
    std::uint32_t rate, kbps, sent;
  } cases[] = {{48000, 32, 32}, {48000, 40, 40}, {48000, 64, 64}, {48000, 96, 96},    {48000, 320, 320},
               {44100, 32, 32}, {44100, 80, 80}, {32000, 48, 48}, {24000, 8, 32},     {22050, 160, 160},
               {16000, 32, 32}, {8000, 8, 32},   {48000, 0, 32},  {48000, 1000, 320}, {22050, 320, 160}};
  for (auto c : cases) {
    broadcast::BroadcastEncoderCfg cfg;
    cfg.bitrate_kbps = c.kbps;
    auto enc = encoders::make_encoder(cfg, c.rate);
    ASSERT_TRUE(enc) << enc.error();
    EXPECT_EQ((*enc)->stream_bitrate_kbps(), c.sent);
    (*enc)->init(c.rate, 2);
    Bytes all;
    auto samples = tone(c.rate, 440, c.rate);
    for (std::size_t i = 0; i < samples.size(); i += 2048) {
      auto b = (*enc)->encode(std::span(samples).subspan(i, std::min<std::size_t>(2048, samples.size() - i)));
      all.insert(all.end(), b.begin(), b.end());
    }
    auto tail = (*enc)->flush();
    all.insert(all.end(), tail.begin(), tail.end());
    EXPECT_FALSE((*enc)->take_failure());
    auto path = home / fmt::format("r{}-{}.mp3", c.rate, c.kbps);
    write_file(path, all);
    EXPECT_EQ(probe(path, "stream=sample_rate,bit_rate"),
              fmt::format("sample_rate={}\nbit_rate={}\n", c.rate, c.sent * 1000))
        << c.kbps << " kb/s at " << c.rate;
  }
}

TEST(EncoderRegistry, RefusesUnknownAndUnbuiltTypes) {
  struct {
    const char* type;
    const char* error;
  } cases[] = {
      {"aac", "AAC encoding is unavailable due to licensing restrictions. Please use MP3 or Opus instead."},
      {"MP3", "unknown encoder type: MP3"},
      {"Opus", "unknown encoder type: Opus"},
      {"", "unknown encoder type: "},
  };
  for (auto c : cases) {
    broadcast::BroadcastEncoderCfg cfg;
    cfg.encoder_type = broadcast::EncoderType::of_text(c.type);
    auto r = encoders::make_encoder(cfg, 48000);
    ASSERT_FALSE(r) << c.type;
    EXPECT_EQ(r.error(), c.error);
  }
  for (const char* ok : {"mp3", "wav", "flac", "opus", "passthrough"}) {
    broadcast::BroadcastEncoderCfg cfg;
    cfg.encoder_type = broadcast::EncoderType::of_text(ok);
    auto r = encoders::make_encoder(cfg, 48000);
    ASSERT_TRUE(r) << ok;
    EXPECT_EQ((*r)->name(), ok);
    // A WAV stream begins with its header, which an output added later needs too.
    EXPECT_EQ((*r)->stream_headers().empty(), std::string(ok) != "wav") << ok;
  }
}

TEST(Mp3Encoder, StreamDecodesAsStereoMp3AtTheInitRate) {
  TempHome home;
  for (std::uint32_t rate : {44100u, 48000u}) {
    encoders::mp3::Mp3Encoder enc(128, 3);
    enc.init(rate, 2);
    Bytes all;
    auto samples = tone(rate * 2, 440, rate);
    samples[10] = std::nanf("");
    samples[11] = INFINITY;
    for (std::size_t i = 0; i < samples.size(); i += 2048) {
      auto end = std::min(samples.size(), i + 2048);
      auto b = enc.encode(std::span(samples).subspan(i, end - i));
      all.insert(all.end(), b.begin(), b.end());
    }
    auto tail = enc.flush();
    all.insert(all.end(), tail.begin(), tail.end());
    auto path = home / ("t" + std::to_string(rate) + ".mp3");
    write_file(path, all);
    auto info = probe(path, "stream=codec_name,sample_rate,channels");
    EXPECT_NE(info.find("codec_name=mp3"), std::string::npos) << info;
    EXPECT_NE(info.find("sample_rate=" + std::to_string(rate)), std::string::npos) << info;
    EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
    auto decode = velko_test::run_tool({"ffmpeg", "-v", "error", "-xerror", "-i", path.string(), "-f", "null", "-"});
    EXPECT_EQ(decode.status, 0) << path;
  }
}

// Every packet holds whole frames, at every block length the studio hands over, so a
// packet dropped under a stall leaves a stream every decoder reads without an error.
TEST(Mp3Encoder, PacketsHoldWholeFramesSoDropsLeaveAValidStream) {
  TempHome home;
  for (std::size_t block : {64u, 480u, 1024u, 4096u}) {
    SCOPED_TRACE(block);
    encoders::mp3::Mp3Encoder enc(128, 3);
    enc.init(48000, 2);
    auto samples = tone(48000 * 3, 440, 48000);
    Bytes kept;
    std::size_t packets = 0;
    auto take = [&](const Bytes& b) {
      if (b.empty()) return;
      EXPECT_EQ(encoders::mp3::whole_frames_length(b), b.size()) << "packet " << packets;
      if (packets++ % 3 != 1) kept.insert(kept.end(), b.begin(), b.end());  // every third one is lost
    };
    for (std::size_t i = 0; i < samples.size(); i += 2 * block)
      take(enc.encode(std::span(samples).subspan(i, std::min(samples.size() - i, 2 * block))));
    take(enc.flush());
    ASSERT_GT(packets, 3u);
    const auto path = home / fmt::format("drop{}.mp3", block);
    write_file(path, kept);
    // The decoder's complaints ("Header missing") are what a listener's player meets.
    auto decode = velko_test::run_tool({"sh", "-c", "ffmpeg -v error -i \"$0\" -f null - 2>&1", path.string()});
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.out, "") << "the decoder met a cut frame";
  }
}

TEST(Mp3Encoder, MonoTakesEverySampleAndTinyInputsGiveNothing) {
  encoders::mp3::Mp3Encoder mono(64, 5);
  mono.init(48000, 1);
  Bytes out;
  auto s = tone(48000);  // read as 96000 mono samples
  for (int i = 0; i < 4; ++i) {
    auto b = mono.encode(std::span(s).subspan(i * 24000, 24000));
    out.insert(out.end(), b.begin(), b.end());
  }
  EXPECT_GT(out.size(), 1000u);
  encoders::mp3::Mp3Encoder stereo(128, 3);
  stereo.init(48000, 2);
  float one = 0.1f;
  EXPECT_TRUE(stereo.encode(std::span(&one, 1)).empty());
  EXPECT_TRUE(stereo.encode({}).empty());
}

TEST(PassthroughEncoder, FourLittleEndianBytesPerSample) {
  encoders::PassthroughEncoder enc;
  enc.init(48000, 2);
  std::vector<float> s{1.0f, -0.5f, 0.25f};
  auto b = enc.encode(s);
  ASSERT_EQ(b.size(), 12u);
  float back;
  std::memcpy(&back, b.data() + 4, 4);
  EXPECT_EQ(back, -0.5f);
  EXPECT_EQ(b[3], 0x3f);  // 1.0f is 00 00 80 3f
  EXPECT_TRUE(enc.flush().empty());
}

namespace {
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
}  // namespace

// The WAV stream: a header whose sizes are not known yet, then each block's samples as it
// comes; nothing is held for the flush. A stream given nothing flushes into one whole,
// empty file.
TEST(WavEncoder, StreamsAHeaderThenEveryBlocksSamples) {
  TempHome home;
  encoders::wav::WavEncoder empty(16);
  empty.init(48000, 2);
  auto header_only = empty.flush();
  ASSERT_EQ(header_only.size(), 44u);
  EXPECT_EQ(std::string(header_only.begin(), header_only.begin() + 4), "RIFF");
  EXPECT_EQ(le32(header_only, 40), 0u);

  encoders::wav::WavEncoder i16(16);
  i16.init(44100, 2);
  std::vector<float> odd{std::nanf(""), INFINITY, -INFINITY, 2.0f, 0.5f, -1.0f};
  auto b = i16.encode(odd);
  ASSERT_EQ(b.size(), 44u + 12u);
  EXPECT_EQ(le32(b, 4), 0xFFFFFFFFu);   // RIFF size: not known yet
  EXPECT_EQ(le32(b, 40), 0xFFFFFFFFu);  // data size: not known yet
  EXPECT_EQ(i16.stream_headers(), Bytes(b.begin(), b.begin() + 44));
  auto at = [&](const Bytes& x, std::size_t i) {
    return static_cast<std::int16_t>(x[44 + 2 * i] | (x[45 + 2 * i] << 8));
  };
  EXPECT_EQ(at(b, 0), 0);
  EXPECT_EQ(at(b, 1), 32767);
  EXPECT_EQ(at(b, 2), -32767);
  EXPECT_EQ(at(b, 3), 32767);
  EXPECT_EQ(at(b, 4), 16383);
  auto next = i16.encode(odd);
  ASSERT_EQ(next.size(), 12u);  // samples only
  EXPECT_TRUE(i16.flush().empty());
  b.insert(b.end(), next.begin(), next.end());
  auto path = home / "a.wav";
  write_file(path, b);
  auto info = probe(path, "stream=codec_name,sample_rate,channels");
  EXPECT_NE(info.find("codec_name=pcm_s16le"), std::string::npos) << info;
  EXPECT_NE(info.find("sample_rate=44100"), std::string::npos) << info;

  encoders::wav::WavEncoder f32(32);
  f32.init(48000, 2);
  std::vector<float> loud{1.5f, -3.0f};
  auto fb = f32.encode(loud);
  float v;
  ASSERT_EQ(fb.size(), 88u);  // the float header is 80 bytes: extensible format and fact chunk
  std::memcpy(&v, fb.data() + 84, 4);
  EXPECT_EQ(v, -3.0f);
  write_file(home / "f.wav", fb);
  EXPECT_NE(probe(home / "f.wav", "stream=codec_name").find("pcm_f32le"), std::string::npos);
}

// The FLAC stream: whole frames as they are finished, so whatever has come so far is a
// stream a decoder reads to its end; the flush adds the last, shorter frame.
TEST(FlacEncoder, StreamsWholeFramesAsTheyAreFinished) {
  TempHome home;
  encoders::flac::FlacEncoder enc(16);
  enc.init(48000, 2);
  EXPECT_TRUE(enc.flush().empty());  // nothing encoded: no stream at all
  enc.init(48000, 2);
  auto s = tone(10000);
  Bytes stream;
  int looked = 0;
  for (std::size_t i = 0; i < s.size(); i += 1000) {
    auto b = enc.encode(std::span(s).subspan(i, 1000));
    stream.insert(stream.end(), b.begin(), b.end());
    if (b.size() <= enc.stream_headers().size()) continue;
    // A finished frame came: the stream so far decodes.
    auto path = home / ("so-far" + std::to_string(looked++) + ".flac");
    write_file(path, stream);
    EXPECT_EQ(run({"flac", "-s", "-t", path.string()}).status, 0) << path;
  }
  EXPECT_EQ(looked, 2);
  ASSERT_GT(stream.size(), 42u);
  EXPECT_EQ(std::string(stream.begin(), stream.begin() + 4), "fLaC");
  EXPECT_EQ(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(enc.stream_headers().size())),
            enc.stream_headers());
  auto tail = enc.flush();
  EXPECT_FALSE(tail.empty());
  stream.insert(stream.end(), tail.begin(), tail.end());
  auto path = home / "a.flac";
  write_file(path, stream);
  EXPECT_EQ(run({"flac", "-s", "-t", path.string()}).status, 0);
  EXPECT_EQ(run({"metaflac", "--show-total-samples", path.string()}).out, "0\n");  // a stream: not known
  auto packets =
      run({"ffprobe", "-v", "error", "-show_entries", "packet=duration", "-of", "csv=p=0", path.string()}).out;
  EXPECT_EQ(packets, "4096\n4096\n1808\n");
  EXPECT_TRUE(enc.flush().empty());
}

TEST(FlacEncoder, TwentyFourBitsUseTheFullScale) {
  TempHome home;
  encoders::flac::FlacEncoder enc(24);
  enc.init(48000, 2);
  std::vector<float> s(4096 * 2, 0.0f);
  s[0] = 1.0f;
  s[1] = -1.0f;
  s[2] = 7.0f;
  auto bytes = enc.encode(s);
  auto tail = enc.flush();
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  auto path = home / "b.flac";
  write_file(path, bytes);
  EXPECT_EQ(run({"flac", "-s", "-t", path.string()}).status, 0);
  EXPECT_EQ(run({"metaflac", "--show-bps", path.string()}).out, "24\n");
  // Decoded back to raw 24-bit little-endian: 1.0 is 8388607, -1.0 is -8388607.
  auto raw = home / "b.raw";
  run({"flac", "-s", "-d", "--force-raw-format", "--endian=little", "--sign=signed", "-o", raw.string(),
       path.string()});
  std::ifstream f(raw, std::ios::binary);
  unsigned char x[9];
  f.read(reinterpret_cast<char*>(x), 9);
  auto s24 = [&](int i) {
    return static_cast<std::int32_t>((x[3 * i] | (x[3 * i + 1] << 8) | (x[3 * i + 2] << 16)) << 8) >> 8;
  };
  EXPECT_EQ(s24(0), 8388607);
  EXPECT_EQ(s24(1), -8388607);
  EXPECT_EQ(s24(2), 8388607);
}
