/*
 * Writes tags and covers into small audio files and checks them twice: with the program's own
 * cover reader and with outside tools such as mutagen, flac and ffmpeg, so a mistake shared by
 * reader and writer still shows. The fixture gives each test a temporary home and makes the audio
 * files inside it. Tests on refused writes compare the file before and after, because a failed
 * write must leave no trace. The cover text tests need no files. The warning is switched off
 * because many TagValues initialisers name only the fields they want written.
 */
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// Cover pictures and tag writing on real files made by ffmpeg, checked with mutagen.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "media/cover_art.h"
#include "media/tag_writer.h"
#include "library_test_support.h"
#include "../common/run_tool.h"
#include "support/base64.h"

using namespace app_lib::media;
using app_lib::support::base64_encode;
using velko_test::mutagen;
using velko_test::read_file;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

class TagFiles : public ::testing::Test {
 protected:
  velko_test::TempHome home;
  // Has to stay below home: members are built in declaration order, and this one needs home's
  // directory to exist.
  velko_test::Fixtures fx{home.root() / "fixtures"};

  // The fixture picture in the exact form extract_cover_art returns, so results can be compared as
  // whole strings.
  std::string png_url() { return "data:image/png;base64," + base64_encode(read_file(fx.png)); }
  std::string jpeg_bytes() { return read_file(fx.jpeg); }
};

// Prints the tag version, a dash for each absent text frame, then one line per picture with its
// type, MIME text and size. It uses sys without importing it, so the mutagen helper must supply
// that.
const char* kId3Dump = R"(
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print("v%d.%d" % t.version[:2])
for k in ("TIT2", "TPE1", "TALB", "TCON", "TDRC"):
    print(k, t[k].text[0] if k in t else "-")
for p in t.getall("APIC"):
    print("APIC", int(p.type), p.mime, len(p.data))
)";

// The 128-byte ID3v1 block at the end of an MP3: "TAG" then a 30-byte title.
std::string id3v1_title(const fs::path& file) {
  std::string bytes = read_file(file);
  // The size is tested first, since subtracting 128 from a smaller unsigned size would wrap
  // around.
  if (bytes.size() < 128 || bytes.compare(bytes.size() - 128, 3, "TAG") != 0) return "<none>";
  std::string title = bytes.substr(bytes.size() - 125, 30);
  // Short titles are padded with zero bytes. A full 30-byte title has none, and then find returns
  // npos and the whole text is kept.
  return title.substr(0, title.find('\0'));
}

}  // namespace

TEST(CoverText, DataUrlsAndBareBase64BecomePictures) {
  auto url = cover_from_text("data:image/png;base64,Zm9v");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->mime, "image/png");
  EXPECT_EQ(url->bytes, "foo");
  auto bare = cover_from_text("Zm9v");
  ASSERT_TRUE(bare);
  // Bare base64 says nothing about its type, so it is taken as JPEG.
  EXPECT_EQ(bare->mime, "image/jpeg");
  EXPECT_FALSE(cover_from_text("data:image/png;base64,@@@@"));
  EXPECT_FALSE(cover_from_text("x;base64,Zm9v"));  // no room for a MIME text
}

TEST(CoverText, PicturesAreLabelledByWhatTheirBytesAre) {
  // Literals with zero bytes carry the s suffix; as plain C strings they would end at the first
  // zero and lose part of the signature.
  struct Case {
    std::string bytes, given, label;
  } cases[] = {
      {"\x89PNG\r\n\x1a\n....", "image/jpeg", "image/png"},
      {"\xFF\xD8\xFF\xE0..", "image/png", "image/jpeg"},
      {"GIF89a....", "image/jpeg", "image/gif"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "image/jpeg", "image/webp"},
      {"BM\x3a\0\0\0\0\0\0\0\x36\0\0\0"s, "", "image/bmp"},
      {"unknown bytes", "image/png", "image/png"},  // no signature: the MIME text decides
      {"unknown bytes", "image/webp", "image/jpeg"},
  };
  for (auto& c : cases) EXPECT_EQ(cover_label_mime({c.bytes, c.given}), c.label) << c.bytes;
}

TEST_F(TagFiles, ReadsTheEmbeddedCoverOfEachFormat) {
  std::string expected = png_url();
  for (const char* ext : {"mp3", "m4a", "flac", "aiff"}) {
    auto url = metadata::extract_cover_art(fx.tagged("c", ext).string());
    ASSERT_TRUE(url) << ext;
    EXPECT_EQ(*url, expected) << ext;
  }
  // These fixtures simply have no picture. Both formats can hold one: a later test writes covers
  // into them and reads them back.
  for (const char* ext : {"ogg", "wav"}) EXPECT_FALSE(metadata::extract_cover_art(fx.tagged("n", ext).string())) << ext;
  EXPECT_FALSE(metadata::extract_cover_art((home.root() / "missing.mp3").string()));
  // The unnamed stream closes at the end of this statement, so the text is on disk before it is
  // read.
  std::ofstream(home.root() / "text.mp3") << "not audio";
  EXPECT_FALSE(metadata::extract_cover_art((home.root() / "text.mp3").string()));
}

TEST_F(TagFiles, PrefersTheFrontCoverAndFallsBackToJpegForOddMimeTexts) {
  fs::path file = fx.tagged("pics", "mp3", false);
  // The front cover (type 3) is added second, so a reader that takes the first picture would
  // return "first". The descriptions differ because mutagen replaces a picture that has the same
  // one.
  mutagen(R"(
from mutagen.id3 import ID3, APIC
t = ID3(sys.argv[1])
t.add(APIC(type=0, mime="", desc="back", data=b"first"))
t.add(APIC(type=3, mime="application/octet-stream", desc="front", data=b"front"))
t.save()
)",
          file);
  EXPECT_EQ(metadata::extract_cover_art(file.string()), "data:image/jpeg;base64," + base64_encode("front"));
}

TEST_F(TagFiles, WritesId3v24IntoMp3AndKeepsTheId3v1Tag) {
  fs::path file = fx.tagged("song", "mp3", false);
  // Makes sure the old tag is there to begin with, or the same check after the write would prove
  // nothing.
  ASSERT_EQ(id3v1_title(file), "Title song");
  TagValues v{.title = "New",
              .artist = "Who",
              .album = "Where",
              .genre = "Jazz",
              .year = 1999,
              .cover = cover_from_text("data:image/jpeg;base64," + base64_encode(jpeg_bytes()))};
  auto r = metadata::tag_audio_file(file.string(), v);
  ASSERT_TRUE(r) << r.error();
  std::string dump = mutagen(kId3Dump, file);
  // The whole dump is compared, so exactly one picture may exist, and it must be marked as a front
  // cover (3).
  EXPECT_EQ(dump, "v2.4\nTIT2 New\nTPE1 Who\nTALB Where\nTCON Jazz\nTDRC 1999\nAPIC 3 image/jpeg " +
                      std::to_string(jpeg_bytes().size()) + "\n");
  EXPECT_EQ(id3v1_title(file), "Title song");  // the other tag is left as it was
  EXPECT_EQ(read_file(file).substr(0, 4), std::string("ID3\x04", 4));
}

TEST_F(TagFiles, GivenFieldsOnlyAndTheFirstPictureReplaced) {
  fs::path file = fx.tagged("two", "mp3", false);
  mutagen(R"(
from mutagen.id3 import ID3, APIC
t = ID3(sys.argv[1])
t.add(APIC(type=3, mime="image/png", desc="a", data=b"old-front"))
t.add(APIC(type=4, mime="image/png", desc="b", data=b"the-back"))
t.save()
)",
          file);
  // Cuts the dump from the first picture line to its end. Without a picture, find returns npos and
  // substr throws, which fails the test.
  auto pictures = [&] {
    std::string dump = mutagen(kId3Dump, file);
    return dump.substr(dump.find("APIC"));
  };
  std::string before = pictures();  // in file order
  ASSERT_TRUE(metadata::tag_audio_file(file.string(), {.title = "Only Title"}));
  EXPECT_EQ(mutagen(kId3Dump, file),
            "v2.4\nTIT2 Only Title\nTPE1 Artist two\nTALB Album two\nTCON Rock\n"
            "TDRC 2001\n" +
                before);
  ASSERT_TRUE(
      metadata::tag_audio_file(file.string(), {.cover = CoverPicture{"RIFF\x10\0\0\0WEBPVP8 x"s, "image/webp"}}));
  std::string second = before.substr(before.find('\n') + 1);
  // The new picture is 17 bytes long and becomes a front cover whatever type the replaced one had.
  // The other picture's line must be unchanged.
  EXPECT_EQ(pictures(), "APIC 3 image/webp 17\n" + second);
}

TEST_F(TagFiles, AnUntaggedMp3GetsOnlyTheGivenFields) {
  fs::path file = home.root() / "plain.mp3";
  // The options keep ffmpeg from writing an ID3v2 tag, copied metadata or a Xing header, so the
  // writer has to create the tag from nothing.
  velko_test::ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0",
                      "-map_metadata", "-1", "-fflags", "+bitexact", file.string()});
  ASSERT_TRUE(metadata::tag_audio_file(file.string(), {.artist = "Solo"}));
  // Fields that were not given must be absent, not present with empty text.
  EXPECT_EQ(mutagen(kId3Dump, file), "v2.4\nTIT2 -\nTPE1 Solo\nTALB -\nTCON -\nTDRC -\n");
  EXPECT_EQ(id3v1_title(file), "<none>");
}

TEST_F(TagFiles, WritesThePrimaryTagOfEveryFormat) {
  // Tries the title names of Vorbis comments, ID3 and MP4 in turn. The raw string leaves \xa9 for
  // Python to read.
  const char* kTitle = R"(
f = mutagen.File(sys.argv[1])
print(f.tags["title"][0] if "title" in f.tags else f.tags["TIT2"].text[0] if "TIT2" in f.tags else f.tags["\xa9nam"][0])
)";
  std::string expected = png_url();
  for (const char* ext : {"flac", "ogg", "opus", "m4a", "wav", "aiff"}) {
    fs::path file = fx.tagged("fmt", ext);
    auto r = metadata::tag_audio_file(file.string(),
                                      {.title = std::string("Tagged ") + ext, .cover = cover_from_text(expected)});
    ASSERT_TRUE(r) << ext << ": " << r.error();
    EXPECT_EQ(mutagen(kTitle, file), std::string("Tagged ") + ext + "\n") << ext;
    EXPECT_EQ(metadata::extract_cover_art(file.string()), expected) << ext;
  }
  // Looks at the WAV file the loop has just tagged, as the readers above do not show how the chunk
  // name is spelled.
  std::string wav = read_file(fx.dir / "fmt.wav");
  EXPECT_NE(wav.find("ID3 "), std::string::npos);  // the chunk name is upper case
}

TEST_F(TagFiles, RefusesReadOnlyMissingAndUnknownFilesWithoutChangingThem) {
  fs::path file = fx.tagged("ro", "mp3");
  // Only read permission is left, and the hash taken afterwards shows whether the refused call
  // touched the content.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::string before = velko_test::sha_of(file);
  auto r = metadata::tag_audio_file(file.string(), {.title = "Changed"});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("read-only"), std::string::npos) << r.error();
  EXPECT_EQ(velko_test::sha_of(file), before);

  EXPECT_FALSE(metadata::tag_audio_file((home.root() / "missing.mp3").string(), {.title = "x"}));
  fs::path text = home.root() / "notes.mp3";
  std::ofstream(text) << "plain text, not audio";
  EXPECT_FALSE(metadata::tag_audio_file(text.string(), {.title = "x"}));
  EXPECT_EQ(read_file(text), "plain text, not audio");
}

TEST_F(TagFiles, ConcurrentWritersToOneFileLeaveItReadable) {
  fs::path file = fx.tagged("busy", "flac");
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  // Six threads make 30 writes in all. Cover sizes from 2000 to 3500 bytes change the tag's length
  // between writers, so mixed writes would be likely to damage the file.
  for (int w = 0; w < 6; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 5; ++i)
        if (!metadata::tag_audio_file(file.string(),
                                      {.title = "Writer " + std::to_string(w),
                                       .cover = CoverPicture{std::string(2000 + w * 300, 'x'), "image/png"}}))
          ++failures;
    });
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  std::string title = mutagen("print(mutagen.File(sys.argv[1])['title'][0])", file);
  // Any writer may come last, so only the start of the title is fixed.
  EXPECT_EQ(title.rfind("Writer ", 0), 0u) << title;
  EXPECT_EQ(mutagen("print(len(mutagen.File(sys.argv[1]).pictures))", file), "1\n");
}

// A 20 MB picture: more than a FLAC metadata block holds, less than every other tag.
TEST_F(TagFiles, ACoverTheFormatCannotHoldIsRefusedAndTheFileLeftAsItWas) {
  std::string big = "\x89PNG\r\n\x1a\n"s;
  big.reserve(20'000'000);
  // Fills the picture with repeatable noise, taking the top byte of each step. Lost or shifted
  // data would then show in the comparisons below, which a constant filling could hide.
  for (std::uint32_t x = 1; big.size() < 20'000'000;) {
    x = x * 1664525u + 1013904223u;
    big += static_cast<char>(x >> 24);
  }
  const CoverPicture cover{big, "image/png"};
  auto tool_accepts = [](std::vector<std::string> argv) {
    return velko_test::run_tool(argv, {.quiet = true}).status == 0;
  };

  fs::path flac = fx.tagged("big", "flac");
  const std::string before = velko_test::sha_of(flac);
  // A valid title goes along with the oversized cover: the refusal must come before any part is
  // written.
  auto refused = metadata::tag_audio_file(flac.string(), {.title = "Changed", .cover = cover});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("a FLAC metadata block holds at most 16,777,215 bytes"), std::string::npos)
      << refused.error();
  EXPECT_EQ(velko_test::sha_of(flac), before);
  EXPECT_TRUE(tool_accepts({"flac", "-t", "-s", flac.string()}));

  // The block holds 32 bytes of fields and the MIME text beside the picture.
  const std::size_t largest = 16'777'215 - 32 - std::string("image/png").size();
  // The largest picture is 16,777,174 bytes. One byte more is tried first and must be refused,
  // leaving a file that still accepts the exact fit.
  for (std::size_t size : {largest + 1, largest}) {
    SCOPED_TRACE(size);
    auto r = metadata::tag_audio_file(flac.string(), {.cover = CoverPicture{big.substr(0, size), "image/png"}});
    EXPECT_EQ(r.has_value(), size == largest);
    EXPECT_TRUE(tool_accepts({"flac", "-t", "-s", flac.string()}));
    EXPECT_TRUE(tool_accepts({"metaflac", "--list", flac.string()}));
  }
  EXPECT_EQ(metadata::extract_cover_art(flac.string()),
            "data:image/png;base64," + base64_encode(big.substr(0, largest)));

  const std::string expected = "data:image/png;base64," + base64_encode(big);
  for (const char* ext : {"mp3", "m4a", "ogg", "opus", "wav", "aiff"}) {
    SCOPED_TRACE(ext);
    fs::path file = fx.tagged("big", ext);
    auto r = metadata::tag_audio_file(file.string(), {.title = "Large", .cover = cover});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(metadata::extract_cover_art(file.string()), expected);
    // Decodes only the audio and stops at the first error, which shows that the sound can still be
    // found and read beside such a large tag.
    EXPECT_TRUE(tool_accepts(
        {"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", file.string(), "-map", "0:a", "-f", "null", "-"}));
  }
}
