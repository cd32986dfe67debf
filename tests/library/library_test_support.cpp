/*
 * Makes the library tests' inputs by running ffmpeg and inspects files with outside tools, so that
 * results are not judged by the studio's own code. A Fixtures object creates its folder and
 * pictures first, because tagged() may embed the PNG.
 */
#include "library_test_support.h"

#include <fstream>
#include <sstream>

namespace velko_test {

void ffmpeg(const std::vector<std::string>& args) {
  // The output path must be the last argument, as the failure message names it.
  ASSERT_EQ(run_ffmpeg(args), 0) << "ffmpeg failed for " << args.back();
}

Fixtures::Fixtures(const fs::path& d) : dir(d) {
  fs::create_directories(dir);
  png = dir / "cover.png";
  jpeg = dir / "cover.jpg";
  ffmpeg({"-f", "lavfi", "-i", "color=red:s=8x8", "-frames:v", "1", png.string()});
  ffmpeg({"-f", "lavfi", "-i", "color=blue:s=8x8", "-frames:v", "1", jpeg.string()});
}

fs::path Fixtures::tagged(const std::string& name, const std::string& ext, bool with_cover) {
  fs::path out = dir / (name + "." + ext);
  std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=f=440:d=1"};
  // For other extensions with_cover has no effect: an ogg is made without a picture and without an
  // error.
  bool cover = with_cover && (ext == "mp3" || ext == "m4a" || ext == "flac" || ext == "aiff");
  // Input 0 is the sine and input 1 the picture; copying the video stream keeps it a PNG.
  if (cover)
    args.insert(args.end(),
                {"-i", png.string(), "-map", "0:a", "-map", "1:v", "-c:v", "copy", "-disposition:v", "attached_pic"});
  args.insert(args.end(), {"-metadata", "title=Title " + name, "-metadata", "artist=Artist " + name, "-metadata",
                           "album=Album " + name, "-metadata", "genre=Rock", "-metadata", "date=2001"});
  if (ext == "mp3") args.insert(args.end(), {"-c:a", "libmp3lame", "-id3v2_version", "3", "-write_id3v1", "1"});
  if (ext == "m4a") args.insert(args.end(), {"-c:a", "aac"});
  if (ext == "ogg") args.insert(args.end(), {"-c:a", "libvorbis"});
  if (ext == "opus") args.insert(args.end(), {"-c:a", "libopus"});
  if (ext == "aiff") args.insert(args.end(), {"-write_id3v2", "1"});
  if (ext == "wma") args.insert(args.end(), {"-c:a", "wmav2"});
  args.push_back(out.string());
  ffmpeg(args);
  return out;
}

std::string sha_of(const fs::path& path) {
  // sha256sum prints the 64 hex digits first, then the file name, which is cut off.
  return run_tool({"sha256sum", path.string()}).out.substr(0, 64);
}

std::string mutagen(const std::string& program, const fs::path& file) {
  return run_tool({"/usr/bin/python3", "-c", "import sys, mutagen\n" + program, file.string()}).out;
}

}  // namespace velko_test
