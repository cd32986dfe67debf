// File metadata and the library scan on folders of files made by ffmpeg,
// compared with what mediainfo reports.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stop_token>

#include "media/decoder.h"
#include "media/waveform.h"
#include "library/media_library.h"
#include "media/metadata.h"
#include "library_test_support.h"
#include "../common/files.h"
#include "../common/run_tool.h"
#include "../common/tag_bytes.h"
#include "support/log.h"

using namespace app_lib::library;
using namespace app_lib::media;
using app_lib::support::Json;
using velko_test::ffmpeg;
using velko_test::sql;
namespace fs = std::filesystem;

namespace {

struct Progress {
  std::uint64_t n, total;
  std::string path;
  bool operator==(const Progress&) const = default;
};

class Scanning : public ::testing::Test {
 protected:
  void SetUp() override {
    music = home.root() / "music";
    fs::create_directories(music);
    db_path = home.root() / "data" / "velko" / "library.db";
    // Shared: the test reads the rows back with the sqlite3 tool beside the library.
    auto opened = MediaLibrary::open(db_path);
    ASSERT_TRUE(opened) << opened.error();
    lib = *opened;
  }

  std::vector<Progress> scan(const std::vector<fs::path>& paths, const WaveformFn& waveform = {}) {
    std::vector<Progress> calls;
    auto r = lib->scan_paths(
        paths,
        [&](auto n, auto t, const std::string& p) {
          calls.push_back({n, t, p});
        },
        waveform);
    EXPECT_TRUE(r) << r.error();
    return calls;
  }

  // A short tone in the given format; extra ffmpeg output options after the input.
  fs::path tone(const fs::path& file, std::vector<std::string> extra = {},
                const std::string& source = "sine=f=330:d=1") {
    std::vector<std::string> args = {"-f", "lavfi", "-i", source};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(file.string());
    ffmpeg(args);
    return file;
  }

  std::vector<std::string> column(const std::string& expr) {
    return sql(db_path, "SELECT " + expr + " FROM tracks ORDER BY path");
  }

  velko_test::TempHome home;
  fs::path music, db_path;
  std::shared_ptr<MediaLibrary> lib;
};

WaveformFn engine_waveform() {
  return [](const fs::path& p, unsigned buckets) { return app_lib::media::generate_waveform(p.string(), buckets); };
}

}  // namespace

// On Linux a backslash is a character of a file name like any other: the row names the
// file itself, which is found by its path, is not missing and plays.
TEST_F(Scanning, ABackslashInAFileNameIsPartOfTheStoredPath) {
  const fs::path file = tone(music / "AC\\DC.wav");
  scan({music});
  EXPECT_EQ(column("path"), std::vector<std::string>{file.string()});
  auto found = lib->get_by_path(file.string());
  ASSERT_TRUE(found && *found) << (found ? "absent" : found.error());
  EXPECT_FALSE(*lib->get_by_path((music / "AC" / "DC.wav").string()));
  EXPECT_TRUE(lib->get_missing_tracks()->empty());
  EXPECT_TRUE(app_lib::media::metadata::extract_metadata((*found)->path));
}

TEST_F(Scanning, TwentyFilesInSevenFormatsMatchWhatMediainfoReports) {
  struct Format {
    const char* ext;
    std::vector<std::string> codec;
  } formats[] = {{"mp3", {"-c:a", "libmp3lame"}}, {"m4a", {"-c:a", "aac"}},      {"flac", {}},
                 {"ogg", {"-c:a", "libvorbis"}},  {"opus", {"-c:a", "libopus"}}, {"wav", {}},
                 {"aiff", {"-write_id3v2", "1"}}};
  const int rates[] = {44100, 48000, 22050};
  std::vector<fs::path> made;
  for (int i = 0; i < 20; ++i) {
    const auto& f = formats[i % 7];
    int rate = std::string(f.ext) == "opus" ? 48000 : rates[i % 3];
    int channels = 1 + i % 2;
    fs::path folder = music / (i < 10 ? "one" : "two/deeper");
    fs::create_directories(folder);
    std::vector<std::string> opts = {"-ar",       std::to_string(rate),
                                     "-ac",       std::to_string(channels),
                                     "-metadata", "title=Song " + std::to_string(i),
                                     "-metadata", "artist=Band " + std::to_string(i % 4),
                                     "-metadata", "album=Record " + std::to_string(i % 3)};
    opts.insert(opts.end(), f.codec.begin(), f.codec.end());
    made.push_back(
        tone(folder / ("t" + std::to_string(i) + "." + f.ext), opts, "sine=f=330:d=" + std::to_string(1 + i % 3)));
  }
  auto calls = scan({music});
  ASSERT_EQ(calls.size(), 21u);
  EXPECT_EQ(calls.back(), (Progress{20, 20, ""}));
  EXPECT_EQ(sql(db_path, "SELECT count(*) FROM tracks"), std::vector<std::string>{"20"});

  for (std::size_t i = 0; i < made.size(); ++i) {
    auto t = lib->get_by_path(made[i].string());
    ASSERT_TRUE(t && *t) << made[i];
    const LibraryTrack& row = **t;
    EXPECT_EQ(row.title, "Song " + std::to_string(i)) << made[i];
    EXPECT_EQ(row.artist, "Band " + std::to_string(i % 4)) << made[i];
    EXPECT_EQ(row.album, "Record " + std::to_string(i % 3)) << made[i];
    std::string info =
        velko_test::run_tool({"mediainfo", "--Inform=Audio;%SamplingRate% %Channels% %Duration%", made[i].string()})
            .out;
    unsigned rate = 0, channels = 0;
    double duration_ms = 0;
    ASSERT_EQ(std::sscanf(info.c_str(), "%u %u %lf", &rate, &channels, &duration_ms), 3) << info;
    EXPECT_EQ(row.sample_rate, rate) << made[i];
    EXPECT_EQ(row.channels, channels) << made[i];
    EXPECT_NEAR(row.duration_secs, duration_ms / 1000.0, 0.06) << made[i];
    EXPECT_TRUE(row.loudness_lufs) << made[i];
  }

  // Known files are not read again, but every one is still reported.
  auto again = scan({music});
  EXPECT_EQ(again.size(), 21u);
  EXPECT_EQ(sql(db_path, "SELECT count(*) FROM tracks"), std::vector<std::string>{"20"});
  EXPECT_EQ(velko_test::run_tool(
                {"sqlite3", db_path.string(), "INSERT INTO tracks_fts(tracks_fts, rank) VALUES('integrity-check', 1)"})
                .status,
            0);
  auto hits = lib->search({.query = "Song Band Record"});
  ASSERT_TRUE(hits);
  EXPECT_EQ(hits->size(), 20u);
}

TEST_F(Scanning, CollectsTheNineExtensionsInAnyCaseAndReportsEachFile) {
  tone(music / "a.MP3", {"-c:a", "libmp3lame"});
  tone(music / "b.Flac");
  std::ofstream(music / "c.txt") << "x";
  tone(music / "d.mp4", {"-c:a", "aac"});
  auto calls = scan({music});
  ASSERT_EQ(calls.size(), 3u);
  std::vector<std::string> seen = {calls[0].path, calls[1].path};
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{(music / "a.MP3").string(), (music / "b.Flac").string()}));
  EXPECT_EQ(calls[0].n, 1u);
  EXPECT_EQ(calls[1].n, 2u);
  EXPECT_EQ(calls[2], (Progress{2, 2, ""}));

  fs::create_directories(music / "empty");
  EXPECT_EQ(scan({music / "empty"}), (std::vector<Progress>{{0, 0, ""}}));
  EXPECT_EQ(scan({music / "missing", music / "c.txt"}), (std::vector<Progress>{{0, 0, ""}}));
}

TEST_F(Scanning, TitlesFallBackToTheFileNameAndGenresAreTrimmed) {
  tone(music / "untitled.song.flac");
  tone(music / "rock.flac", {"-metadata", "title=Rocking", "-metadata", "genre=  Rock  "});
  tone(music / "blank.flac", {"-metadata", "title=", "-metadata", "genre=   "});
  scan({music});
  EXPECT_EQ(column("title || '|' || genres_json"),
            (std::vector<std::string>{"blank|[]", "Rocking|[\"Rock\"]", "untitled.song|[]"}));
}

// A file changed by another program since its row was stored is read again by the next
// scan; its id, the time it was added and the operator's own fields stay. One that did
// not change is not read again.
TEST_F(Scanning, ARescanReadsAgainAFileWhoseSizeOrTimeChanged) {
  fs::path song = tone(music / "song.flac", {"-metadata", "title=Old Name", "-metadata", "artist=Old Artist"});
  fs::path still = tone(music / "still.flac", {"-metadata", "title=Still"});
  scan({music});
  auto before = column("id || '|' || added_at");
  sql(db_path, "UPDATE tracks SET energy = 7, custom_tags_json = '[\"mine\"]'");
  // Another program changes the one row's title: only a re-read would put it back.
  sql(db_path, "UPDATE tracks SET title = 'Edited Here' WHERE path LIKE '%still.flac'");

  // Retagged outside the studio (the size changes).
  fs::path retagged = home.root() / "retagged.flac";
  ffmpeg({"-i", song.string(), "-c", "copy", "-metadata", "title=New Name", "-metadata", "artist=New Artist",
          retagged.string()});
  fs::rename(retagged, song);
  scan({music});
  EXPECT_EQ(column("title || '|' || COALESCE(artist, '') || '|' || energy || '|' || custom_tags_json"),
            (std::vector<std::string>{"New Name|New Artist|7|[\"mine\"]", "Edited Here||7|[\"mine\"]"}));
  EXPECT_EQ(column("id || '|' || added_at"), before);
  auto hits = lib->search({.query = "new"});
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->at(0).path, song.string());
  EXPECT_TRUE(lib->search({.query = "old"})->empty());

  // The same size, only a new modification time.
  auto size = fs::file_size(song);
  std::fstream(song, std::ios::in | std::ios::out | std::ios::binary).seekp(0) << "fLaC";
  ASSERT_EQ(fs::file_size(song), size);
  sql(db_path, "UPDATE tracks SET title = 'Stale' WHERE path LIKE '%song.flac'");
  fs::last_write_time(song, fs::last_write_time(song) + std::chrono::seconds(5));
  scan({music});
  EXPECT_EQ(column("title"), (std::vector<std::string>{"New Name", "Edited Here"}));
}

// Several genres are several entries of the list (each trimmed, each once); several artists
// read as one text. An MP3's APEv2 tag is read behind an ID3v2 tag that names only the encoder.
TEST_F(Scanning, SeveralGenresAreSeveralEntriesAndApeTagsAreRead) {
  fs::path flac = tone(music / "lists.flac", {"-map_metadata", "-1"});
  ASSERT_EQ(velko_test::run_tool({"metaflac", "--set-tag=TITLE=Lists", "--set-tag=ARTIST=Alice", "--set-tag=ARTIST=Bob",
                                  "--set-tag=GENRE= Rock ", "--set-tag=GENRE=Pop", "--set-tag=GENRE=Rock",
                                  "--set-tag=GENRE=  ", flac.string()})
                .status,
            0);
  fs::path mp3 = tone(music / "ape.mp3", {"-c:a", "libmp3lame"});
  velko_test::write_file(
      mp3, velko_test::read_file(mp3) +
               velko_test::ape_v2_tag({{"Title", "Ape Title"}, {"Genre", std::string("Jazz\0Soul", 9)}}, true) +
               velko_test::id3v1_tag("Old Title"));
  scan({music});
  EXPECT_EQ(column("title || '|' || COALESCE(artist, '') || '|' || genres_json"),
            (std::vector<std::string>{"Ape Title||[\"Jazz\",\"Soul\"]", "Lists|Alice, Bob|[\"Rock\",\"Pop\"]"}));
  auto genres = lib->get_genres();
  ASSERT_TRUE(genres) << genres.error();
  EXPECT_EQ(*genres, (std::vector<std::string>{"Jazz", "Pop", "Rock", "Soul"}));
}

// Such a row would hold U+FFFD in place of the name's bytes: a path that names no file.
TEST_F(Scanning, FilesWhoseNamesAreNotUtf8AreSkippedWithAWarning) {
  tone(music / "fine.flac");
  tone(music / std::string("caf\xE9.flac"));  // a Latin-1 byte
  fs::create_directories(music / std::string("dir\xFF"));
  tone(music / std::string("dir\xFF") / "inner.flac");
  app_lib::support::CaptureSink log;
  auto calls = scan({music});
  ASSERT_EQ(calls.size(), 4u);  // every collected file is still reported
  EXPECT_EQ(calls.back(), (Progress{3, 3, ""}));
  EXPECT_EQ(column("path"), (std::vector<std::string>{(music / "fine.flac").string()}));
  for (const std::string shown : {"caf\xEF\xBF\xBD.flac", "dir\xEF\xBF\xBD/inner.flac"})
    EXPECT_TRUE(
        log.contains("[library] Skipping \"" + (music / shown).string() + "\": the file name is not valid UTF-8"))
        << shown;
}

TEST_F(Scanning, SmallBatchesGetWaveformsAtOnceLargeOnesLeaveThemForLater) {
  fs::create_directories(music / "five");
  fs::create_directories(music / "six");
  for (int i = 0; i < 5; ++i) tone(music / "five" / (std::to_string(i) + ".wav"));
  for (int i = 0; i < 6; ++i) tone(music / "six" / (std::to_string(i) + ".wav"));
  scan({music / "five"}, engine_waveform());
  EXPECT_TRUE(lib->get_tracks_missing_waveform(100)->empty());
  auto peaks = Json::parse(lib->get_by_path((music / "five" / "0.wav").string())->value().waveform_peaks_json);
  EXPECT_EQ(peaks.size(), 200u);
  scan({music / "six"}, engine_waveform());
  EXPECT_EQ(lib->get_tracks_missing_waveform(100)->size(), 6u);
}

TEST_F(Scanning, UnreadableFilesAreSkippedWithAWarningAndLinkLoopsEnd) {
  tone(music / "song.mp3", {"-c:a", "libmp3lame"});
  std::ofstream(music / "._song.mp3") << "\x00\x05\x16\x07 resource fork";
  std::ofstream(music / "clip.WMA") << "whatever";  // not a library extension: never collected
  fs::create_directory_symlink(music, music / "loop");
  app_lib::support::CaptureSink log;
  auto calls = scan({music});
  EXPECT_EQ(calls.back().total, 2u);  // the loop is not walked again
  EXPECT_EQ(sql(db_path, "SELECT count(*) FROM tracks"), std::vector<std::string>{"1"});
  EXPECT_TRUE(log.contains("[library] Skipping \"" + (music / "._song.mp3").string() + "\": "));
}

TEST_F(Scanning, AFailingInsertStopsTheScanWithItsError) {
  tone(music / "a.wav");
  tone(music / "b.wav");
  sql(db_path, "CREATE TRIGGER refuse BEFORE INSERT ON tracks BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  std::vector<Progress> calls;
  auto r = lib->scan_paths({music}, [&](auto n, auto t, const std::string& p) { calls.push_back({n, t, p}); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "disk says no");
  EXPECT_EQ(calls.size(), 1u);  // stopped at the first file
}

// Large scans insert their rows in batches: whatever ends the scan early, the rows of the
// files handled before it are stored.
TEST_F(Scanning, LargeScansKeepTheRowsBeforeAFailureOrAStop) {
  for (int i = 0; i < 8; ++i) tone(music / (std::to_string(i) + ".wav"), {}, "sine=f=330:d=0.2");

  // An insert that fails in the middle of a batch: the rows before it stay.
  sql(db_path,
      "CREATE TRIGGER refuse BEFORE INSERT ON tracks WHEN new.path LIKE '%/5.wav' "
      "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  std::vector<Progress> calls;
  auto failed = lib->scan_paths({music}, [&](auto n, auto t, const std::string& p) { calls.push_back({n, t, p}); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "disk says no");
  std::vector<std::string> before;
  for (const auto& c : calls) {
    if (c.path == (music / "5.wav").string()) break;
    before.push_back(c.path);
  }
  std::sort(before.begin(), before.end());
  EXPECT_EQ(column("path"), before);
  EXPECT_NE(calls.back(), (Progress{8, 8, ""}));  // a failed scan does not report its end

  // A stop asked for while file 6 is handled: files 1 to 6 are stored, nothing after.
  sql(db_path, "DROP TRIGGER refuse; DELETE FROM tracks");
  std::stop_source stop;
  calls.clear();
  auto stopped = lib->scan_paths(
      {music},
      [&](auto n, auto t, const std::string& p) {
        calls.push_back({n, t, p});
        if (n == 6) stop.request_stop();
      },
      {}, stop.get_token());
  ASSERT_TRUE(stopped) << stopped.error();
  ASSERT_EQ(calls.size(), 6u);
  std::vector<std::string> handled;
  for (const auto& c : calls) handled.push_back(c.path);
  std::sort(handled.begin(), handled.end());
  EXPECT_EQ(column("path"), handled);
}

TEST_F(Scanning, ClickTrackTempoAndSineLoudnessAreStored) {
  tone(music / "click.wav", {"-c:a", "pcm_s16le"}, "aevalsrc='if(lt(mod(t,0.6),0.005),0.9,0)':s=44100:d=20");
  tone(music / "sine.wav", {"-c:a", "pcm_f32le"}, "aevalsrc='0.5*sin(2*PI*1000*t)':s=48000:d=5");
  scan({music});
  auto click = lib->get_by_path((music / "click.wav").string());
  ASSERT_TRUE(click && *click);
  EXPECT_EQ((*click)->bpm, 100.0f);
  auto sine = lib->get_by_path((music / "sine.wav").string());
  ASSERT_TRUE(sine && *sine);
  ASSERT_TRUE((*sine)->loudness_lufs);
  EXPECT_NEAR(*(*sine)->loudness_lufs, -9.72, 0.005);
}

TEST_F(Scanning, LoudnessIsTheSameWhateverTheSampleFormat) {
  struct Case {
    const char* name;
    std::vector<std::string> codec;
  } cases[] = {{"s16.wav", {"-c:a", "pcm_s16le"}},
               {"s24.wav", {"-c:a", "pcm_s24le"}},  // delivered as 32-bit blocks
               {"f32.wav", {"-c:a", "pcm_f32le"}},
               {"s24.flac", {"-sample_fmt", "s32", "-c:a", "flac"}},
               {"planar.ogg", {"-c:a", "libvorbis", "-q:a", "8"}},
               {"stereo.mp3", {"-c:a", "libmp3lame", "-b:a", "320k"}}};
  for (auto& c : cases) {
    fs::path file = tone(music / c.name, c.codec, "aevalsrc='0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t)':s=48000:d=3");
    auto m = metadata::extract_metadata(file.string());
    ASSERT_TRUE(m) << c.name << ": " << m.error();
    ASSERT_TRUE(m->loudness_lufs) << c.name;
    EXPECT_NEAR(*m->loudness_lufs, -9.72, 0.1) << c.name;  // lossy codecs move it a little
  }
}

TEST_F(Scanning, MetadataRefusesWmaByNameAndReportsUnreadableFiles) {
  const std::string wma = "WMA format is unsupported. Please convert your files to MP3, FLAC, WAV, AAC, or OGG/Opus.";
  for (const char* name : {"song.WMA", "clip.asf", "absent.wma"}) {
    auto m = metadata::extract_metadata((music / name).string());
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), wma) << name;
  }
  fs::path disguised = music / "real.mp3";
  ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "wmav2", "-f", "asf", disguised.string()});
  auto probed = metadata::extract_metadata(disguised.string());
  ASSERT_FALSE(probed);
  EXPECT_NE(probed.error(), wma);
  auto missing = metadata::extract_metadata((music / "missing.flac").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  std::ofstream(music / "text.flac") << "not audio at all";
  EXPECT_FALSE(metadata::extract_metadata((music / "text.flac").string()));
}

TEST_F(Scanning, RawAacGetsTheContainersDurationEstimate) {
  fs::path file = tone(music / "raw.aac", {"-c:a", "aac", "-b:a", "128k"}, "sine=f=330:d=4");
  auto m = metadata::extract_metadata(file.string());
  ASSERT_TRUE(m) << m.error();
  EXPECT_NEAR(m->duration_secs, 4.0, 0.3);  // mediainfo states none for raw AAC; the tone is 4 s long
}

TEST_F(Scanning, MetadataMergesTagsWithTheEstimate) {
  fs::path file = tone(music / "tagged.mp3",
                       {"-c:a", "libmp3lame", "-metadata", "TBPM= 128 ", "-metadata", "TKEY=   ", "-metadata",
                        "date=1987", "-metadata", "genre=Pop"},
                       "aevalsrc='if(lt(mod(t,0.6),0.005),0.9,0)':d=8");
  auto m = metadata::extract_metadata(file.string());
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->bpm, 128.0f);  // the tag wins over the estimate
  EXPECT_FALSE(m->musical_key);
  EXPECT_EQ(m->year, 1987u);
  EXPECT_EQ(m->genre, "Pop");
  Json j = to_json(*m);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "artist", "album", "genre", "year", "durationSecs", "sampleRate",
                                            "channels", "bpm", "musicalKey", "loudnessLufs"}));
  EXPECT_TRUE(j["title"].is_null());

  fs::path silent = tone(music / "silent.wav", {}, "anullsrc=r=44100:cl=mono:d=3");
  auto s = metadata::extract_metadata(silent.string());
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->bpm);
  EXPECT_EQ(s->loudness_lufs, -70.0);
  fs::path brief = tone(music / "brief.wav", {}, "sine=d=0.5");
  auto b = metadata::extract_metadata(brief.string());
  EXPECT_FALSE(b->bpm);
  EXPECT_TRUE(b->loudness_lufs);
}

// The library's length, the deck's and the waveform's span are one timeline: the audio the
// decks play, without the encoder's delay and padding, also where the file states no
// length at all (raw AAC, a VBR MP3 without an info header, whose bit rate changes after a
// quiet start). The files are longer than the 90 s the estimate decodes.
TEST_F(Scanning, LengthsAndWaveformsFollowTheAudioTheDecksPlay) {
  const std::string source = "aevalsrc='if(lt(t,4),0.001*sin(2*PI*200*t),0.5*sin(2*PI*440*t)+0.3*random(0))':d=100";
  const fs::path wav = tone(music / "source.wav", {"-ar", "44100"}, source);
  auto lame = [&](const std::string& name, std::vector<std::string> options) {
    fs::path out = music / name;
    std::vector<std::string> argv = {"lame", "--quiet"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {wav.string(), out.string()});
    EXPECT_EQ(velko_test::run_tool(argv).status, 0);
    return out;
  };
  struct Case {
    fs::path file;
    bool states_trims;
  } cases[] = {
      {lame("vbr-no-xing.mp3", {"-V", "2", "-t"}), false},
      {tone(music / "raw.aac", {"-c:a", "aac", "-b:a", "128k"}, source), false},
      {lame("lame.mp3", {"-V", "2"}), true},
      {tone(music / "ffmpeg.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, source), true},
      {tone(music / "aac.m4a", {"-c:a", "aac", "-b:a", "128k"}, source), true},
      {tone(music / "vorbis.ogg", {"-c:a", "libvorbis"}, source), true},
      {tone(music / "opus.opus", {"-c:a", "libopus", "-ar", "48000"}, source), true},
      {tone(music / "lossless.flac", {"-c:a", "flac"}, source), true},
  };
  fs::remove(wav);
  scan({music});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    auto deck = decode_audio_file(c.file.string());
    ASSERT_TRUE(deck) << deck.error();
    // Without a header nothing states the encoder's delay and padding: the deck plays them.
    EXPECT_NEAR(deck->duration, 100.0, c.states_trims ? 0.001 : 0.06);
    auto m = metadata::extract_metadata(c.file.string());
    ASSERT_TRUE(m) << m.error();
    EXPECT_DOUBLE_EQ(m->duration_secs, deck->duration);
    auto stored = sql(db_path, "SELECT duration_secs FROM tracks WHERE path = '" + c.file.string() + "'");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NEAR(std::stod(stored[0]), deck->duration, 1e-9);
    // 1000 buckets of 0.1 s: the last holds the last tenth of the audio, not padding.
    auto peaks = generate_waveform(c.file.string(), 1000);
    ASSERT_TRUE(peaks) << peaks.error();
    EXPECT_GT(peaks->back(), 0.5f);
    auto loud = std::find_if(peaks->begin(), peaks->end(), [](float p) { return p > 0.1f; });
    EXPECT_EQ(loud - peaks->begin(), 40);  // the loud part begins at 4 s
  }
}
