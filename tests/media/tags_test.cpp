/*
 * Writes tags into short generated audio files with ffmpeg, TagLib, mutagen, metaflac or raw
 * bytes, then checks what read_tags makes of them. Using outside writers means the reader is
 * tested against layouts it did not produce itself. The tests cover one value per item, missing or
 * unusable files, several values per item, and APEv2 tags on MP3 files. Generated files are cached
 * by name in the shared media folder and some are then modified in place, so each test uses file
 * names of its own.
 */
#include <gtest/gtest.h>

#include "media/tags.h"

#include <map>

#include <taglib/aifffile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include "../common/files.h"
#include "../common/run_tool.h"
#include "../common/tag_bytes.h"
#include "media_fixture.h"

using app_lib::media::RawTags;
using app_lib::media::read_tags;

namespace {

// A short tone file with the given ffmpeg metadata options.
std::string tagged(const std::string& name, std::vector<std::string> codec, const std::vector<std::string>& metadata) {
  // codec is a copy, so the caller's list stays as it was; each entry becomes its own "-metadata
  // key=value" pair among the output options.
  for (const auto& m : metadata) {
    codec.push_back("-metadata");
    codec.push_back(m);
  }
  return decode_test::make_tone(name, codec, 0.2);
}

}  // namespace

TEST(ReadTags, EachFormatsMainTag) {
  // The spaces around the title are deliberate: they show that texts come back as stored, while
  // tempo and key below are expected without their surrounding blanks.
  const std::vector<std::string> common = {"title= Spaced Title ", "artist=The Artist", "album=The Album", "genre=Jazz",
                                           "date=2019"};
  // " 128 " must read as 128 and " F#m " as "F#m". A tempo that is no number ("fast") and a key of
  // blanks only both count as absent. The rows with no extra items expect neither value.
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
    // Starts from a fresh copy for each format, so one row's tempo and key items do not leak into
    // the next.
    auto metadata = common;
    metadata.insert(metadata.end(), c.extra.begin(), c.extra.end());
    RawTags t = read_tags(tagged(c.name, c.codec, metadata));
    EXPECT_EQ(t.title, " Spaced Title ");  // texts are not trimmed
    EXPECT_EQ(t.artist, "The Artist");
    EXPECT_EQ(t.album, "The Album");
    EXPECT_EQ(t.genre, "Jazz");
    // The year comes from the date item written as "date=2019".
    EXPECT_EQ(t.year, 2019u);
    EXPECT_EQ(t.tempo, c.tempo);
    EXPECT_EQ(t.key, c.key);
  }
}

TEST(ReadTags, UnreadableOrUntaggedFilesGiveNothing) {
  // Dropping the metadata and asking for bitexact output keeps ffmpeg from adding descriptive tags
  // of its own.
  auto plain =
      decode_test::make_tone("untagged.flac", {"-c:a", "flac", "-map_metadata", "-1", "-fflags", "+bitexact"}, 0.2);
  auto text = decode_test::write_file("words.mp3", "no audio here\n");
  // Four ways to have no tags: valid audio without any, text under an audio extension, a path that
  // does not exist, and a directory. Each must give empty fields rather than a failure.
  for (const std::string& path :
       {plain, text, (decode_test::media_dir() / "missing.flac").string(), decode_test::media_dir().string()}) {
    RawTags t = read_tags(path);
    EXPECT_FALSE(t.title || t.artist || t.album || t.genre || t.year || t.tempo || t.key) << path;
  }
}

TEST(ReadTags, AnMp3WhoseOnlyTagIsApeV2) {
  // Turning off both ID3 versions leaves an MP3 with no tag, so whatever is read later can only
  // come from the APEv2 tag added next.
  const std::string file = decode_test::make_tone(
      "ape-only.mp3", {"-c:a", "libmp3lame", "-id3v2_version", "0", "-write_id3v1", "0", "-map_metadata", "-1"}, 0.2);
  // mutagen adds the tag to the file in place. The step needs the system Python with that module,
  // and a non-zero exit status stops the test before anything is read.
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

namespace {

// Items with several values each, written as the format lays out a list, by TagLib.
enum class Writer { Id3v24, Id3v23, Wav, Aiff, Vorbis, Opus, Mp4 };

// Replaces the tag of an existing file with the given lists, going through TagLib's property
// interface so that each format stores them in its own way. A failed save is fatal only to this
// function: the caller carries on, and its own checks then fail as well.
void write_lists(Writer w, const std::string& path, const std::map<std::string, std::vector<std::string>>& items) {
  TagLib::PropertyMap map;
  for (const auto& [key, values] : items) {
    TagLib::StringList list;
    // The encoding is stated because TagLib would otherwise take a std::string as Latin-1.
    for (const auto& v : values) list.append(TagLib::String(v, TagLib::String::UTF8));
    map.insert(key, list);
  }
  bool saved = false;
  switch (w) {
    case Writer::Id3v24:
    case Writer::Id3v23: {
      // The second argument, false, skips reading the audio properties, which tagging does not
      // need.
      TagLib::MPEG::File f(path.c_str(), false);
      // true creates the ID3v2 tag if the file has none; without it the call could return null.
      f.ID3v2Tag(true)->setProperties(map);
      // StripOthers removes other kinds of tag from the file, so the reader cannot find values
      // anywhere but in the ID3v2 tag. The two MP3 writers differ only in the version saved here.
      saved = f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
                     w == Writer::Id3v24 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3);
      break;
    }
    case Writer::Wav: {
      TagLib::RIFF::WAV::File f(path.c_str(), false);
      f.ID3v2Tag()->setProperties(map);
      // Saves the lists as an ID3v2 tag and strips the INFO list, so this covers a different part
      // of a WAV than the ffmpeg-tagged file in the first test.
      saved = f.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers);
      break;
    }
    case Writer::Aiff: {
      TagLib::RIFF::AIFF::File f(path.c_str(), false);
      f.tag()->setProperties(map);
      saved = f.save();
      break;
    }
    case Writer::Vorbis: {
      TagLib::Ogg::Vorbis::File f(path.c_str(), false);
      f.tag()->setProperties(map);
      saved = f.save();
      break;
    }
    case Writer::Opus: {
      TagLib::Ogg::Opus::File f(path.c_str(), false);
      f.tag()->setProperties(map);
      saved = f.save();
      break;
    }
    case Writer::Mp4: {
      TagLib::MP4::File f(path.c_str(), false);
      f.tag()->setProperties(map);
      saved = f.save();
      break;
    }
  }
  ASSERT_TRUE(saved) << path;
}

}  // namespace

TEST(ReadTags, SeveralValuesOfAnItemJoinTheSameWayInEveryFormat) {
  // The title has a single value and must come back without a separator; artist and genre have two
  // values each, in an order that must be kept.
  const std::map<std::string, std::vector<std::string>> items = {
      {"TITLE", {"One Title"}}, {"ARTIST", {"Alice", "Bob"}}, {"GENRE", {"Rock", "Pop"}}};
  const std::vector<std::string> plain = {"-map_metadata", "-1"};
  // Takes the codec options by value and adds the switches that drop metadata, so each row gets
  // its own complete list.
  auto with = [&](std::vector<std::string> codec) {
    codec.insert(codec.end(), plain.begin(), plain.end());
    return codec;
  };
  struct {
    const char* name;
    std::vector<std::string> codec;
    std::optional<Writer> writer;  // none: two ARTIST and two GENRE fields by metaflac
  } cases[] = {
      {"lists-24.mp3", with({"-c:a", "libmp3lame"}), Writer::Id3v24},
      {"lists-23.mp3", with({"-c:a", "libmp3lame"}), Writer::Id3v23},
      {"lists.wav", with({"-c:a", "pcm_s16le"}), Writer::Wav},
      {"lists.aiff", with({"-c:a", "pcm_s16be"}), Writer::Aiff},
      {"lists.ogg", with({"-c:a", "libvorbis"}), Writer::Vorbis},
      {"lists.opus", with({"-c:a", "libopus"}), Writer::Opus},
      {"lists.m4a", with({"-c:a", "aac"}), Writer::Mp4},
      {"lists.flac", with({"-c:a", "flac"}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = decode_test::make_tone(c.name, c.codec, 0.2);
    if (c.writer) {
      write_lists(*c.writer, file, items);
    } else {
      // The old tags are removed first, then each --set-tag adds a separate field, which is how a
      // FLAC file holds several values under one name.
      ASSERT_EQ(
          velko_test::run_tool({"metaflac", "--remove-all-tags", "--set-tag=TITLE=One Title", "--set-tag=ARTIST=Alice",
                                "--set-tag=ARTIST=Bob", "--set-tag=GENRE=Rock", "--set-tag=GENRE=Pop", file})
              .status,
          0);
    }
    RawTags t = read_tags(file);
    EXPECT_EQ(t.title, "One Title");
    EXPECT_EQ(t.artist, "Alice, Bob");
    // The same item is offered in two forms: genre joins the values with a comma and a space,
    // while genres keeps them apart.
    EXPECT_EQ(t.genre, "Rock, Pop");
    EXPECT_EQ(t.genres, (std::vector<std::string>{"Rock", "Pop"}));
  }
}

TEST(ReadTags, ApeV2TagsOfAnMp3HoweverTheyAreLaidOut) {
  // Two starting files are needed: this one has no tag at all, the next has an ID3v2 tag in front
  // that must not hide the APEv2 tag at the end.
  const std::string bare = decode_test::make_tone(
      "ape-bare.mp3", {"-c:a", "libmp3lame", "-id3v2_version", "0", "-write_id3v1", "0", "-map_metadata", "-1"}, 0.2);
  // ffmpeg's own MP3 starts with an ID3v2 tag that names only the encoder.
  const std::string encoder_tagged = decode_test::make_tone("ape-lavf.mp3", {"-c:a", "libmp3lame"}, 0.2);
  // APEv2 separates values with a zero byte. The explicit length keeps it in the string, since
  // construction from a plain literal would stop there: "Alice", the zero and "Bob" make 5 + 1 + 3
  // = 9 bytes.
  const std::string ape = velko_test::ape_v2_tag({{"Title", "Ape Title"},
                                                  {"Artist", std::string("Alice\0Bob", 9)},
                                                  {"Genre", std::string("Rock\0Pop", 8)},
                                                  {"Year", "2004"},
                                                  {"BPM", "120"}},
                                                 false);
  // The same items under upper-case keys, so both spellings must lead to the same fields.
  const std::string ape_with_header = velko_test::ape_v2_tag({{"TITLE", "Ape Title"},
                                                              {"ARTIST", std::string("Alice\0Bob", 9)},
                                                              {"GENRE", std::string("Rock\0Pop", 8)},
                                                              {"YEAR", "2004"},
                                                              {"BPM", "120"}},
                                                             true);
  // Each file is audio followed by an APEv2 tag, and in two rows by an ID3v1 tag as well. The
  // reader must then find the APEv2 tag in front of the ID3v1 tag and prefer "Ape Title" to "Old
  // Title".
  struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"ape-footer.mp3", velko_test::read_file(bare) + ape},
      {"ape-header.mp3", velko_test::read_file(bare) + ape_with_header},
      {"ape-id3v1.mp3", velko_test::read_file(bare) + ape + velko_test::id3v1_tag("Old Title")},
      {"ape-encoder.mp3", velko_test::read_file(encoder_tagged) + ape},
      {"ape-encoder-id3v1.mp3",
       velko_test::read_file(encoder_tagged) + ape_with_header + velko_test::id3v1_tag("Old Title")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // write_file always writes, so the bytes put together here are what gets read.
    RawTags t = read_tags(decode_test::write_file(c.name, c.bytes));
    EXPECT_EQ(t.title, "Ape Title");
    EXPECT_EQ(t.artist, "Alice, Bob");
    EXPECT_EQ(t.genres, (std::vector<std::string>{"Rock", "Pop"}));
    EXPECT_EQ(t.year, 2004u);
    EXPECT_EQ(t.tempo, 120.0f);
  }
}
