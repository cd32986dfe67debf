/*
 * Records short tones, noise and extreme samples with the file, WAV and FLAC recorders, then
 * judges the files from outside, by reading their bytes or by running ffprobe, ffmpeg, flac,
 * metaflac and soxi, which must be installed. A recorder is made with its path and settings, but
 * it is start that opens the file and reports errors; sends follow, and stop completes the file.
 * Most checks therefore come after stop, while one test copies the files of running recorders to
 * see what a reader would find. Output goes to a TempHome made by each test that writes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <type_traits>

#include <fmt/format.h>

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
// The samples are interleaved stereo, so the vector needs an even length to hold whole frames. The
// rate must be the recorder's own when that is not 48000.
AudioFrame frame(std::vector<float> s, std::uint32_t rate = 48000) {
  return AudioFrame{std::move(s), rate, 2};
}
// Prints one key=value line per entry, for example sample_rate=48000, so callers search for the
// key and value together. If ffprobe finds no stream the text lacks them and the search fails.
std::string probe(const std::filesystem::path& p) {
  return run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels,duration_ts", "-of",
              "default=nw=1", p.string()})
      .out;
}
}  // namespace

// Which feed a recorder takes is fixed by its base class, so the checks on that are made at
// compile time and a type with both feeds would not build. The sends further down go to recorders
// on which start was not called.
TEST(Recorders, EachIsFedOneWay) {
  outputs::file_recorder::FileRecorder file("/tmp/x.mp3");
  outputs::wav_recorder::WavRecorder wav("/tmp/x.wav", 48000, 16, 2);
  outputs::flac_recorder::FlacRecorder flac("/tmp/x.flac", 48000, 16, 2);
  // The other feed is no operation of the type at all.
  static_assert(std::is_base_of_v<EncodedSink, decltype(file)> && !std::is_base_of_v<PcmSink, decltype(file)>);
  static_assert(std::is_base_of_v<PcmSink, decltype(wav)> && !std::is_base_of_v<EncodedSink, decltype(wav)>);
  static_assert(std::is_base_of_v<PcmSink, decltype(flac)> && !std::is_base_of_v<EncodedSink, decltype(flac)>);
  // Idle recorders accept and ignore what they are sent.
  std::uint8_t b = 1;
  EXPECT_TRUE(file.send_encoded(std::span(&b, 1)));
  EXPECT_TRUE(wav.send_pcm(frame(tone(10))));
  EXPECT_TRUE(flac.send_pcm(frame(tone(10))));
}

TEST(WavRecorder, WritesTheEngineRateAndLengthIntoNewFolders) {
  TempHome home;
  for (std::uint32_t rate : {44100u, 48000u}) {
    // The folders do not exist in the first round and do in the second, so start has to cope with
    // both.
    auto path = home / ("deep/er/rec" + std::to_string(rate) + ".wav");
    outputs::wav_recorder::WavRecorder rec(path, rate, 16, 2);
    ASSERT_TRUE(rec.start());
    // The last argument of tone is the frame to begin at, so the wave runs on smoothly from one
    // block to the next.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(rec.send_pcm(frame(tone(1024, 440, rate, i * 1024), rate)));
    rec.stop();
    auto info = probe(path);
    EXPECT_NE(info.find("codec_name=pcm_s16le"), std::string::npos) << info;
    EXPECT_NE(info.find("sample_rate=" + std::to_string(rate)), std::string::npos) << info;
    EXPECT_NE(info.find("duration_ts=10240"), std::string::npos) << info;
    // Ten blocks of 1024 frames are 10240 frames of 4 bytes (two channels, 16 bits) after a
    // 44-byte header: 41004 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 10240u * 4u);
  }
}

TEST(WavRecorder, ThirtyTwoBitsKeepFloatsSixteenBitsClamp) {
  TempHome home;
  // One stereo frame with both samples out of range, which shows clamping on one side and its
  // absence on the other.
  std::vector<float> loud{1.5f, -2.0f};
  outputs::wav_recorder::WavRecorder f32(home / "f.wav", 48000, 32, 2);
  ASSERT_TRUE(f32.start());
  f32.send_pcm(frame(loud));
  f32.stop();
  auto text = velko_test::read_file(home / "f.wav");
  // 80 bytes of header and two 4-byte floats.
  ASSERT_EQ(text.size(), 88u);  // the float header is 80 bytes
  float v;
  // Copied rather than read through a cast pointer, which could be misaligned and would break the
  // aliasing rules.
  std::memcpy(&v, text.data() + 80, 4);
  EXPECT_EQ(v, 1.5f);
  outputs::wav_recorder::WavRecorder i16(home / "i.wav", 48000, 16, 2);
  ASSERT_TRUE(i16.start());
  i16.send_pcm(frame(loud));
  i16.stop();
  text = velko_test::read_file(home / "i.wav");
  // Bytes 46 and 47 are the second sample. -2.0 is clamped to -1.0 and scaled by 32767, so the
  // lowest value is -32767 and not -32768.
  EXPECT_EQ(
      static_cast<std::int16_t>(static_cast<unsigned char>(text[46]) | (static_cast<unsigned char>(text[47]) << 8)),
      -32767);
}

// The same programme written as WAV and as FLAC gives the same integers, at 16 and at
// 24 bits: one conversion for every integer format. The values are those where a
// float product rounds across an integer and a double one does not.
TEST(Recorders, WavAndFlacHoldIdenticalSamples) {
  TempHome home;
  std::vector<float> samples;
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < 2 * 48000; ++i) {
    // Unsigned arithmetic wraps by definition, so the fixed seed gives the same noise on every
    // run. Read as signed and divided by 2^31, the values lie between -1 and 1.
    seed = seed * 1664525u + 1013904223u;
    samples.push_back(static_cast<float>(static_cast<std::int32_t>(seed)) / 2147483648.0f);
  }
  for (std::uint16_t bits : {16, 24}) {
    SCOPED_TRACE(bits);
    const auto wav_path = home / fmt::format("p{}.wav", bits);
    const auto flac_path = home / fmt::format("p{}.flac", bits);
    outputs::wav_recorder::WavRecorder wav(wav_path, 48000, bits, 2);
    outputs::flac_recorder::FlacRecorder flac(flac_path, 48000, bits, 2);
    ASSERT_TRUE(wav.start());
    ASSERT_TRUE(flac.start());
    // 960 floats are 480 stereo frames, and 96000 floats make exactly 100 such blocks. The step
    // must stay even, or a block would split a frame.
    for (std::size_t i = 0; i < samples.size(); i += 960) {
      auto block = frame(std::vector<float>(samples.begin() + i, samples.begin() + std::min(samples.size(), i + 960)));
      ASSERT_TRUE(wav.send_pcm(block));
      ASSERT_TRUE(flac.send_pcm(block));
    }
    wav.stop();
    flac.stop();
    // Raw output of the recording's own width, so that no change of sample size comes between the
    // file and the comparison.
    const std::string format = bits == 16 ? "s16le" : "s24le";
    auto decoded = [&](const std::filesystem::path& p) {
      auto out = home / (p.filename().string() + ".raw");
      EXPECT_EQ(run({"ffmpeg", "-v", "error", "-y", "-i", p.string(), "-f", format, out.string()}).status, 0);
      return velko_test::read_file(out);
    };
    const std::string from_wav = decoded(wav_path);
    const std::string from_flac = decoded(flac_path);
    // 96000 samples give 192000 bytes at 16 bits and 288000 at 24.
    ASSERT_EQ(from_wav.size(), samples.size() * bits / 8);
    ASSERT_EQ(from_flac.size(), from_wav.size());
    std::size_t differ = 0;
    // Differences are counted and checked once, so a wrong conversion gives one failure and not
    // thousands.
    for (std::size_t i = 0; i < from_wav.size(); ++i) differ += from_wav[i] != from_flac[i];
    EXPECT_EQ(differ, 0u);
  }
}

TEST(WavRecorder, StartFailureNamesTheFile) {
  TempHome home;
  // The temporary stream closes at the end of this statement, which leaves an ordinary file where
  // the recorder would need a folder.
  std::ofstream(home / "blocker") << "x";
  outputs::wav_recorder::WavRecorder rec(home / "blocker/sub/a.wav", 48000, 16, 2);
  EXPECT_FALSE(rec.start());
  // A depth of 12 bits passes the constructor; it is start that refuses it, with an error naming
  // the call and the file.
  outputs::wav_recorder::WavRecorder odd(home / "odd.wav", 48000, 12, 2);
  auto r = odd.start();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("WavWriter::create '")) << r.error();
}

TEST(FlacRecorder, FramesTailPaddingAndStreamInfo) {
  TempHome home;
  // Input lengths per channel around FLAC's block of 4096 frames. An exact multiple leaves no
  // tail; a tail of 10 is padded to 16, the shortest block allowed, so the total becomes 4112; a
  // tail of 100 is written as it is.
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
    // 1000 floats are 500 frames, which does not divide 4096, so the recorder has to gather blocks
    // across sends.
    for (std::size_t i = 0; i < s.size(); i += 1000) {
      auto n = std::min<std::size_t>(1000, s.size() - i);
      ASSERT_TRUE(rec.send_pcm(frame(std::vector<float>(s.begin() + i, s.begin() + i + n), 44100)));
    }
    rec.stop();
    // The flac tool decodes the whole file and compares it with the checksum stored in its header,
    // so a header left unfinished by stop would show here.
    EXPECT_EQ(run({"flac", "-s", "-t", path.string()}).status, 0);
    EXPECT_EQ(run({"metaflac", "--show-total-samples", "--show-sample-rate", path.string()}).out,
              std::to_string(c.want_total) + "\n44100\n");
    // Lists the length of each packet in frames, one per line, which shows how the audio was cut
    // into blocks.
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
  // The same recorder starting again must append: opening the file afresh would leave just
  // "second".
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

namespace {
// Reads four bytes from the highest down, shifting as it goes: 28 00 00 00 in hex gives 40. The
// cast to unsigned char matters, since a negative char would fill the upper bits with ones. The
// caller must make sure that at + 3 lies within the string.
std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}
// The same for two bytes: FE FF in hex gives 0xFFFE.
std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
}  // namespace

// Float WAV files carry the extensible format (IEEE float sub-format) and the fact
// chunk that readers of a format other than integer PCM expect.
TEST(WavRecorder, FloatFilesUseTheExtensibleFormatWithAFactChunk) {
  TempHome home;
  auto path = home / "float.wav";
  outputs::wav_recorder::WavRecorder rec(path, 44100, 32, 2);
  ASSERT_TRUE(rec.start());
  ASSERT_TRUE(rec.send_pcm(frame(tone(1000, 440, 44100), 44100)));
  rec.stop();
  auto b = velko_test::read_file(path);
  // Checked with ASSERT because the offsets below index into the string: 80 bytes of header and
  // 1000 frames of 8 bytes, 8080 in all.
  ASSERT_EQ(b.size(), 80u + 1000u * 8u);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own tag and size field: 8080 - 8 = 8072.
  EXPECT_EQ(le32(b, 4), b.size() - 8);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(b, 16), 40u);      // format chunk with the extension
  EXPECT_EQ(le16(b, 20), 0xFFFEu);  // WAVE_FORMAT_EXTENSIBLE
  EXPECT_EQ(le16(b, 22), 2u);       // channels
  EXPECT_EQ(le32(b, 24), 44100u);   // rate
  // Bytes per second are the rate times the 8 bytes of a frame: 352800.
  EXPECT_EQ(le32(b, 28), 44100u * 8u);
  EXPECT_EQ(le16(b, 32), 8u);   // block align
  EXPECT_EQ(le16(b, 34), 32u);  // bits
  EXPECT_EQ(le16(b, 36), 22u);  // extension size
  EXPECT_EQ(le16(b, 38), 32u);  // valid bits
  EXPECT_EQ(le32(b, 40), 3u);   // front left and right
  // The length is given because the text holds zero bytes, at the first of which the string would
  // otherwise end.
  const std::string ieee_float("\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
  EXPECT_EQ(b.substr(44, 16), ieee_float);
  EXPECT_EQ(b.substr(60, 4), "fact");
  EXPECT_EQ(le32(b, 64), 4u);
  EXPECT_EQ(le32(b, 68), 1000u);  // sample frames
  EXPECT_EQ(b.substr(72, 4), "data");
  EXPECT_EQ(le32(b, 76), 8000u);
  auto info = probe(path);
  EXPECT_NE(info.find("codec_name=pcm_f32le"), std::string::npos) << info;
  EXPECT_NE(info.find("duration_ts=1000"), std::string::npos) << info;
  // Read by a second tool as well, since ffprobe accepting the header does not show that other
  // readers do.
  EXPECT_EQ(run({"soxi", "-e", path.string()}).out, "Floating Point PCM\n");
  EXPECT_EQ(run({"soxi", "-s", path.string()}).out, "1000\n");
}

// While a recording runs its header follows the samples, so a process killed now
// leaves a file that plays to within half a second of its end (the kill itself is
// the harness test's part).
TEST(Recorders, HeadersFollowTheRecordingWhileItRuns) {
  TempHome home;
  constexpr std::uint32_t kRate = 48000;
  // 96000 + 12000 = 108000 frames. The odd quarter second means that the end does not fall on a
  // whole or half second.
  const std::size_t fed = kRate * 2 + kRate / 4;  // 2.25 s
  outputs::wav_recorder::WavRecorder wav(home / "w.wav", kRate, 16, 2);
  outputs::wav_recorder::WavRecorder wav32(home / "f.wav", kRate, 32, 2);
  outputs::flac_recorder::FlacRecorder flac(home / "r.flac", kRate, 16, 2);
  for (auto* rec : std::initializer_list<PcmSink*>{&wav, &wav32, &flac}) {
    ASSERT_TRUE(rec->start());
    // The last block is shorter: after 105 blocks of 1024, 480 frames remain.
    for (std::size_t at = 0; at < fed; at += 1024)
      ASSERT_TRUE(rec->send_pcm(frame(tone(std::min<std::size_t>(1024, fed - at), 440, kRate, at), kRate)));
  }
  // Copies, as a reader finds the files while the recorders still hold them open.
  for (const char* name : {"w.wav", "f.wav", "r.flac"})
    std::filesystem::copy_file(home / name, home / (std::string("copy-") + name));
  for (const char* name : {"copy-w.wav", "copy-f.wav"}) {
    SCOPED_TRACE(name);
    auto b = velko_test::read_file(home / name);
    // Tells the two layouts apart by where the data tag stands: at 36 in the 44-byte header,
    // further on in the 80-byte float header.
    const std::size_t header = b.substr(36, 4) == "data" ? 44 : 80;
    const std::size_t width = header == 44 ? 4 : 8;
    // The data size is the last field of either header, in the four bytes just before the samples.
    const std::uint32_t stated = le32(b, header - 4);
    EXPECT_EQ(le32(b, 4), header - 8 + stated);
    // The stated size must end on a whole frame, or a reader would find half a frame at the end.
    EXPECT_EQ(stated % width, 0u);
    EXPECT_GE(stated / width, 2 * kRate);  // the last half second may be missing
    EXPECT_LE(stated, b.size() - header);  // never more than the file holds
    auto decoded = run({"ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=duration_ts", "-of",
                        "csv=p=0", (home / name).string()});
    // ffprobe must arrive at the length the header states, even if the file already holds more
    // samples.
    EXPECT_EQ(decoded.out, std::to_string(stated / width) + "\n");
  }
  auto flac_copy = (home / "copy-r.flac").string();
  EXPECT_EQ(run({"flac", "-s", "-t", flac_copy}).status, 0);
  auto total = run({"metaflac", "--show-total-samples", flac_copy}).out;
  // Allows one block less than the WAV files, 96000 - 4096 = 91904, as up to a block of frames may
  // still be waiting to be encoded.
  EXPECT_GE(std::stoull(total), 2ull * kRate - 4096) << total;
  EXPECT_LE(std::stoull(total), fed);
  wav.stop();
  wav32.stop();
  flac.stop();
  EXPECT_EQ(run({"flac", "-s", "-t", (home / "r.flac").string()}).status, 0);
  // After stop the total is exact: 108000 frames leave a tail of 1504, which needs no padding.
  EXPECT_EQ(run({"metaflac", "--show-total-samples", (home / "r.flac").string()}).out, std::to_string(fed) + "\n");
}
