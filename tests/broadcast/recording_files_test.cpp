// Recording files: the title slug, the formats, our segment names, the ".part" writer
// (WAV sample values and header, MP3 and FLAC decodable, the blocks' own rate), and
// names that are taken never being replaced.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "broadcast/recorder/file_names.h"
#include "broadcast/recorder/stream_file_writer.h"
#include "test_support.h"

using namespace app_lib::broadcast::recorder;
using broadcast_test::run;
using broadcast_test::TempHome;
namespace fs = std::filesystem;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace recording_files_test {

namespace {

// Opened in binary so that no byte is translated. A file that cannot be opened gives an empty
// string, which the comparisons then report.
std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The entries say which section to read, such as format=duration for the file or stream=channels
// for its audio.
std::string probe(const fs::path& p, const std::string& entries) {
  return run({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1", p.string()}).out;
}

// Makes a stereo writer at 128 kbps. On failure it records the error and returns null, so a test
// has to assert the pointer before using it.
std::unique_ptr<StreamFileWriter> writer(const fs::path& p, RecordingFormat f, std::uint32_t rate = 48000) {
  auto w = StreamFileWriter::create(p, f, rate, 2, 128);
  EXPECT_TRUE(w) << (w ? "" : w.error());
  return w ? std::move(*w) : nullptr;
}

}  // namespace

// Each character that is not kept becomes one underscore, and runs are not merged: "a!!b" gives
// "a__b". Underscores at either end are then cut, so "../etc/passwd" loses its first three and
// "!!!" ends up empty. A byte that is not valid UTF-8 counts as one such character. That title is
// written in two pieces because the hex escape would otherwise take the b as a further digit.
TEST(RecordingNames, SlugKeepsLettersOfAnyScriptDigitsAndDashes) {
  const std::pair<const char*, const char*> cases[] = {
      {"Morning Show", "Morning_Show"},
      {"Jazz - Late Night!", "Jazz_-_Late_Night"},
      {"Café Noir", "Café_Noir"},
      {"!!!", ""},
      {"a!!b", "a__b"},
      {"Новости 24", "Новости_24"},
      {"../etc/passwd", "etc_passwd"},
      {"a\xff"
       "b",
       "a_b"},
  };
  for (auto [title, slug] : cases) EXPECT_EQ(sanitize_slug(title), slug) << title;
}

// Upper and lower case are treated alike, and the error repeats the name as it was given.
TEST(RecordingNames, FormatsAreMp3WavOrFlacAndNothingElse) {
  EXPECT_EQ(parse_recording_format("WAV"), RecordingFormat::Wav);
  EXPECT_EQ(parse_recording_format("mp3"), RecordingFormat::Mp3);
  EXPECT_EQ(parse_recording_format("Flac"), RecordingFormat::Flac);
  auto ogg = parse_recording_format("ogg");
  ASSERT_FALSE(ogg);
  EXPECT_EQ(ogg.error(), "Unsupported recording format: ogg (choose mp3, wav or flac)");
}

// The whole name must match: prefix, full date and time with two digits for the seconds, an
// optional underscore and number, and a known extension. A bare underscore, a ".part" ending or
// any text in front rules it out.
TEST(RecordingNames, OnlyOurSegmentNamesCount) {
  const std::pair<const char*, bool> cases[] = {
      {"compliance_2025-03-01_10-15-30.mp3", true},
      {"compliance_2025-03-01_10-15-30.wav", true},
      {"compliance_2025-03-01_10-15-30_2.wav", true},
      {"compliance_2025-03-01_10-15-30.flac", true},
      {"compliance_old.mp3", false},
      {"compliance_2025-03-01_10-15-30.txt", false},
      {"compliance_2025-03-01_10-15-3.mp3", false},
      {"compliance_2025-03-01_10-15-30.mp3.part", false},
      {"xcompliance_2025-03-01_10-15-30.mp3", false},
      {"compliance_2025-03-01_10-15-30_.mp3", false},
      {"notes.txt", false},
  };
  for (auto [name, ours] : cases) EXPECT_EQ(is_compliance_segment_name(name), ours) << name;
  // Unfinished files have their own test: a valid segment name followed by ".part". Without a date
  // and time it is refused here too.
  EXPECT_TRUE(is_compliance_part_name("compliance_2025-03-01_10-15-30.mp3.part"));
  EXPECT_FALSE(is_compliance_part_name("compliance_x.wav.part"));
}

TEST(StreamFileWriter, WavValuesHeaderAndPartUntilFinalized) {
  TempHome home;
  const auto target = home / "rec" / "deep" / "show.wav";  // the folders are made
  auto w = writer(target, RecordingFormat::Wav);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->part_path(), home / "rec" / "deep" / "show.wav.part");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One sample for each conversion case: too high, exactly -1, a half, not a number, too low, and
  // zero.
  std::vector<float> first = {1.5f, -1.0f, 0.5f, nan, -2.0f, 0.0f};
  ASSERT_TRUE(w->write_samples(first));
  ASSERT_TRUE(w->write_samples({}));  // an empty block changes nothing
  // Fills up to 96000 samples, which are 48000 stereo frames or one second, and 192000 bytes at 16
  // bits.
  std::vector<float> rest(96000 - first.size(), 0.25f);
  ASSERT_TRUE(w->write_samples(rest));
  EXPECT_EQ(w->samples_written(), 96000u);
  EXPECT_EQ(w->bytes_written(), 192000u);
  EXPECT_TRUE(fs::exists(w->part_path()));
  // The final name must not appear before finalize, so a file under that name is a finished one.
  EXPECT_FALSE(fs::exists(target));
  // Before the end the header already covers what was written (a killed process).
  EXPECT_NE(probe(w->part_path(), "format=duration").find("duration=1.0"), std::string::npos);

  // Takes the writer over, completes the file and moves it to its final name, which it returns; w
  // is empty afterwards.
  auto done = StreamFileWriter::finalize(std::move(w));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, target);
  EXPECT_FALSE(fs::exists(home / "rec" / "deep" / "show.wav.part"));
  const std::string b = bytes_of(target);
  ASSERT_EQ(b.size(), 44u + 192000u);
  // Sample i starts at byte 44 + 2 * i, low byte first.
  auto sample = [&](std::size_t i) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(b[44 + 2 * i]) |
                                     (static_cast<unsigned char>(b[45 + 2 * i]) << 8));
  };
  EXPECT_EQ(sample(0), 32767);
  EXPECT_EQ(sample(1), -32767);
  // 0.5 * 32767 is 16383.5, and the fraction is cut off rather than rounded.
  EXPECT_EQ(sample(2), 16383);
  EXPECT_EQ(sample(3), 0);  // NaN
  EXPECT_EQ(sample(4), -32767);
  const auto info = probe(target, "stream=sample_rate,channels,bits_per_sample");
  EXPECT_NE(info.find("sample_rate=48000"), std::string::npos) << info;
  EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
  EXPECT_NE(info.find("bits_per_sample=16"), std::string::npos) << info;
}

TEST(StreamFileWriter, EveryFormatDecodesAtTheBlocksOwnRate) {
  TempHome home;
  const std::tuple<RecordingFormat, const char*, const char*> cases[] = {
      {RecordingFormat::Mp3, "a.mp3", "codec_name=mp3"},
      {RecordingFormat::Wav, "a.wav", "codec_name=pcm_s16le"},
      {RecordingFormat::Flac, "a.flac", "codec_name=flac"},
  };
  for (auto [format, name, codec] : cases) {
    auto w = writer(home / name, format, 44100);
    ASSERT_TRUE(w);
    const auto block = broadcast_test::tone(4410, 440, 44100);
    // Twenty blocks of 4410 frames are 88200 frames, two seconds at 44100. A file labelled 48000
    // would come out shorter.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(w->write_samples(block));  // 2 s
    auto done = StreamFileWriter::finalize(std::move(w));
    ASSERT_TRUE(done) << done.error();
    const auto info = probe(*done, "stream=codec_name,sample_rate:format=duration");
    EXPECT_NE(info.find(codec), std::string::npos) << name << info;
    EXPECT_NE(info.find("sample_rate=44100"), std::string::npos) << name << info;
    const auto at = info.find("duration=");
    ASSERT_NE(at, std::string::npos) << info;
    // Skips the nine characters of "duration="; stod stops at the line end. The tolerance leaves
    // room for MP3, which is stored in whole frames of 1152 samples and so may run a little long.
    EXPECT_NEAR(std::stod(info.substr(at + 9)), 2.0, 0.1) << name;
  }
}

TEST(StreamFileWriter, BadSettingsAreRefusedAtCreation) {
  TempHome home;
  // 1000 kbps is no MP3 bit rate. Creation must fail without leaving a part file behind.
  auto kbps = StreamFileWriter::create(home / "x.mp3", RecordingFormat::Mp3, 48000, 2, 1000);
  ASSERT_FALSE(kbps);
  EXPECT_FALSE(fs::exists(home / "x.mp3.part"));
  std::ofstream(home / "file") << "x";
  // The parent is an ordinary file, so the folder cannot be made and creation fails.
  auto folder = StreamFileWriter::create(home / "file" / "x.wav", RecordingFormat::Wav, 48000, 2, 128);
  EXPECT_FALSE(folder);
}

TEST(StreamFileWriter, ATakenNameIsNeverReplaced) {
  TempHome home;
  const auto target = home / "show.mp3";
  std::ofstream(target) << "earlier recording";
  // No show_2.mp3 exists, but its part file means that another writer has claimed the name, so the
  // new writer must pass over it to show_3.
  std::ofstream(home / "show_2.mp3.part") << "another writer";
  auto w = writer(target, RecordingFormat::Mp3);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->final_path(), home / "show_3.mp3");
  // A file that takes the name while the writer runs is kept too.
  std::ofstream(home / "show_3.mp3") << "came meanwhile";
  ASSERT_TRUE(w->write_samples(broadcast_test::tone(4800)));
  auto done = StreamFileWriter::finalize(std::move(w));
  ASSERT_TRUE(done) << done.error();
  // The name was free at creation and is taken at the end, so finalize numbers the name it had
  // chosen: show_3 becomes show_3_2.
  EXPECT_EQ(*done, home / "show_3_2.mp3");
  EXPECT_EQ(bytes_of(target), "earlier recording");
  EXPECT_EQ(bytes_of(home / "show_2.mp3.part"), "another writer");
  EXPECT_EQ(bytes_of(home / "show_3.mp3"), "came meanwhile");
  auto moved = rename_no_replace(home / "show_3_2.mp3", target);
  ASSERT_TRUE(moved);
  // rename_no_replace looks at finished files alone: show.mp3 is taken, show_2.mp3 is free, and
  // the part file beside it does not count here.
  EXPECT_EQ(*moved, home / "show_2.mp3");
}

}  // namespace recording_files_test
