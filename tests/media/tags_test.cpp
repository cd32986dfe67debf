#include <gtest/gtest.h>

#include "media/tags.h"
#include "../common/run_tool.h"
#include "media_fixture.h"

using app_lib::media::RawTags;
using app_lib::media::read_tags;

namespace {

// A short tone file with the given ffmpeg metadata options.
std::string tagged(const std::string& name, std::vector<std::string> codec, const std::vector<std::string>& metadata) {
  for (const auto& m : metadata) {
    codec.push_back("-metadata");
    codec.push_back(m);
  }
  return decode_test::make_tone(name, codec, 0.2);
}

}  // namespace

TEST(ReadTags, EachFormatsMainTag) {
  const std::vector<std::string> common = {"title= Spaced Title ", "artist=The Artist", "album=The Album", "genre=Jazz",
                                           "date=2019"};
  struct {
    const char* name;
    std::vector<std::string> codec;
    std::vector<std::string> extra;  // tempo and key, in the format's own item names
    std::optional<float> tempo;
    std::optional<std::string> key;
  } cases[] = {
      {"tags.mp3", {"-c:a", "libmp3lame", "-id3v2_version", "4"}, {"TBPM= 128 ", "TKEY= F#m "}, 128.0f, "F#m"},
      {"tags.flac", {"-c:a", "flac"}, {"BPM=126.5", "INITIALKEY=Am"}, 126.5f, "Am"},
      {"tags.ogg", {"-c:a", "libvorbis"}, {"BPM=fast", "INITIALKEY=   "}, std::nullopt, std::nullopt},
      {"tags.opus", {"-c:a", "libopus"}, {"BPM=90", "INITIALKEY=C"}, 90.0f, "C"},
      {"tags.m4a", {"-c:a", "aac"}, {}, std::nullopt, std::nullopt},
      {"tags.aiff", {"-c:a", "pcm_s16be", "-write_id3v2", "1"}, {"TBPM=100", "TKEY=Bb"}, 100.0f, "Bb"},
      {"tags.wav", {"-c:a", "pcm_s16le"}, {}, std::nullopt, std::nullopt},  // RIFF INFO list
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto metadata = common;
    metadata.insert(metadata.end(), c.extra.begin(), c.extra.end());
    RawTags t = read_tags(tagged(c.name, c.codec, metadata));
    EXPECT_EQ(t.title, " Spaced Title ");  // texts are not trimmed
    EXPECT_EQ(t.artist, "The Artist");
    EXPECT_EQ(t.album, "The Album");
    EXPECT_EQ(t.genre, "Jazz");
    EXPECT_EQ(t.year, 2019u);
    EXPECT_EQ(t.tempo, c.tempo);
    EXPECT_EQ(t.key, c.key);
  }
}

TEST(ReadTags, UnreadableOrUntaggedFilesGiveNothing) {
  auto plain =
      decode_test::make_tone("untagged.flac", {"-c:a", "flac", "-map_metadata", "-1", "-fflags", "+bitexact"}, 0.2);
  auto text = decode_test::write_file("words.mp3", "no audio here\n");
  for (const std::string& path :
       {plain, text, (decode_test::media_dir() / "missing.flac").string(), decode_test::media_dir().string()}) {
    RawTags t = read_tags(path);
    EXPECT_FALSE(t.title || t.artist || t.album || t.genre || t.year || t.tempo || t.key) << path;
  }
}

TEST(ReadTags, AnMp3WhoseOnlyTagIsApeV2) {
  const std::string file = decode_test::make_tone(
      "ape-only.mp3", {"-c:a", "libmp3lame", "-id3v2_version", "0", "-write_id3v1", "0", "-map_metadata", "-1"}, 0.2);
  ASSERT_EQ(velko_test::run_tool({"/usr/bin/python3", "-c",
                                  "import sys\nfrom mutagen.apev2 import APEv2\nt = APEv2()\n"
                                  "t['Title'] = 'Ape Title'\nt['Artist'] = 'Ape Artist'\nt['Year'] = '2004'\n"
                                  "t['BPM'] = '120'\nt.save(sys.argv[1])",
                                  file})
                .status,
            0);
  RawTags t = read_tags(file);
  EXPECT_EQ(t.title, "Ape Title");
  EXPECT_EQ(t.artist, "Ape Artist");
  EXPECT_EQ(t.year, 2004u);
  EXPECT_EQ(t.tempo, 120.0f);
}
