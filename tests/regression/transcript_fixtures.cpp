/*
 * Builds the folder tree the request script works on: generated audio, deliberately unusable
 * files, a harmless xdg-open and empty data folders. make_transcript_fixtures walks a static table
 * and runs ffmpeg once per entry, then adds the remaining files through write_file and mkfifo. The
 * first ffmpeg, write or FIFO failure ends it with a text, leaving what was made so far in place,
 * while a folder that cannot be created throws.
 */
#include "transcript_fixtures.h"

#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "../common/run_tool.h"

namespace velko_regression {

namespace fs = std::filesystem;

namespace {

struct AudioFixture {
  const char* path;                  // below music/
  const char* source;                // lavfi source
  // Passed after the input, so ffmpeg applies them to the output file; an entry that names no
  // codec leaves the choice to the file extension.
  std::vector<std::string> options;  // codec, channels, tags
};

// Bit-exact output, so that the files (and what is read from them) are the same on every run.
const std::vector<AudioFixture>& audio_fixtures() {
  // In the first source the tone passes while mod(t, 0.5) is below 0.1, so it sounds for 0.1 s in
  // every 0.5 s: 60 / 0.5 = 120 pulses a minute. The backslash keeps ffmpeg's filter parser from
  // taking the comma as the end of the filter.
  static const std::vector<AudioFixture> list = {
      // Four beeps a second apart at 120 BPM: something for the tempo estimate.
      {"alpha/alpha.flac",
       "aevalsrc=0.5*sin(2*PI*440*t)*lt(mod(t\\,0.5)\\,0.1):s=44100:d=60",
       {"-ac", "2", "-metadata", "title=Alpha Pulse", "-metadata", "artist=Velko Fixtures", "-metadata",
        "album=Regression", "-metadata", "genre=Electronic", "-metadata", "date=2021"}},
      {"bravo/bravo.mp3",
       "sine=f=330:r=44100:d=6",
       {"-ac", "1", "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "3", "-metadata", "title=Bravo",
        "-metadata", "artist=Velko Fixtures", "-metadata", "album=Regression", "-metadata", "genre=Rock", "-metadata",
        "date=1999"}},
      {"charlie/charlie.ogg",
       "sine=f=550:r=48000:d=4",
       {"-ac", "2", "-c:a", "libvorbis", "-q:a", "3", "-metadata", "title=Charlie", "-metadata", "artist=Other Artist",
        "-metadata", "genre=Jazz"}},
      {"delta/delta.m4a",
       "sine=f=660:r=44100:d=3",
       {"-ac", "2", "-c:a", "aac", "-b:a", "96k", "-metadata", "title=Delta", "-metadata", "artist=Other Artist"}},
      {"echo/echo.opus",
       "sine=f=770:r=48000:d=3",
       {"-ac", "2", "-c:a", "libopus", "-b:a", "64k", "-metadata", "title=Echo"}},
      {"foxtrot/foxtrot.wav", "sine=f=880:r=22050:d=2", {"-ac", "1", "-c:a", "pcm_s16le"}},
      {"golf/golf.aiff", "sine=f=990:r=44100:d=2", {"-ac", "2", "-write_id3v2", "1", "-metadata", "title=Golf"}},
      {"hotel/Caf\u00e9 \u00dcn\u00efcode.flac",
       "sine=f=220:r=44100:d=2",
       {"-ac", "2", "-metadata", "title=Caf\u00e9 \u2615", "-metadata", "artist=\u00c9cole"}},
      {"nested/one/two/india.flac", "sine=f=250:r=32000:d=2", {"-ac", "1", "-metadata", "title=India"}},
      {"edit/juliet.mp3",
       "sine=f=300:r=44100:d=3",
       {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "96k", "-id3v2_version", "3", "-metadata", "title=Juliet"}},
      {"gone/kilo.flac", "sine=f=350:r=44100:d=2", {"-ac", "2", "-metadata", "title=Kilo"}},
      {"junk/lima.wma", "sine=f=400:r=44100:d=1", {"-ac", "2", "-c:a", "wmav2"}},
  };
  return list;
}

bool write_file(const fs::path& path, const std::string& bytes,
                fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  // Closed before the stream is checked, so that a failed last flush counts too; a file that could
  // not be opened fails the same check.
  out.close();
  std::error_code ec;
  fs::permissions(path, mode, ec);
  return out.good() && !ec;
}

}  // namespace

std::string make_transcript_fixtures(const fs::path& root) {
  const fs::path music = root / "music";
  for (const auto& f : audio_fixtures()) {
    const fs::path out = music / f.path;
    fs::create_directories(out.parent_path());
    std::vector<std::string> args = {"-f", "lavfi", "-i", f.source};
    args.insert(args.end(), f.options.begin(), f.options.end());
    args.insert(args.end(), {"-fflags", "+bitexact", "-flags:a", "+bitexact", out.string()});
    if (velko_test::run_ffmpeg(args) != 0) return "ffmpeg failed for " + out.string();
  }
  // This folder exists by now because the table's junk/lima.wma entry created it.
  const fs::path junk = music / "junk";
  if (!write_file(junk / "notes.txt", "not a track\n") ||
      !write_file(junk / "broken.mp3", "ID3 but nothing after it\n") || !write_file(junk / "empty.flac", ""))
    return "cannot write the junk files";
  // mkfifo fails when the name is taken, so `root` has to be fresh for each call.
  if (mkfifo((junk / "pipe.mp3").c_str(), 0600) != 0) return "cannot make the FIFO";

  fs::create_directories(root / "bin");
  // Without the execute bit a PATH search would pass over it.
  if (!write_file(root / "bin" / "xdg-open", "#!/bin/sh\nexit 0\n", fs::perms::owner_all))
    return "cannot write the xdg-open stand-in";
  for (const char* sub : {"data", "home", "config"}) fs::create_directories(root / sub);
  return "";
}

}  // namespace velko_regression
