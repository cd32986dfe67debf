#include "library_test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>

namespace velko_test {

std::string run_tool(const std::vector<std::string>& argv, int* status) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string out;
  std::array<char, 4096> buf;
  ssize_t n;
  while ((n = read(pipe_fds[0], buf.data(), buf.size())) > 0) out.append(buf.data(), static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

void ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  int status = 0;
  run_tool(argv, &status);
  ASSERT_EQ(status, 0) << "ffmpeg failed for " << args.back();
}

}  // namespace velko_test

#include <fstream>
#include <sstream>

namespace velko_test {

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
  bool cover = with_cover && (ext == "mp3" || ext == "m4a" || ext == "flac" || ext == "aiff");
  if (cover) args.insert(args.end(), {"-i", png.string(), "-map", "0:a", "-map", "1:v", "-c:v", "copy",
                                      "-disposition:v", "attached_pic"});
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

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string sha_of(const fs::path& path) { return run_tool({"sha256sum", path.string()}).substr(0, 64); }

std::string mutagen(const std::string& program, const fs::path& file) {
  return run_tool({"/usr/bin/python3", "-c", "import sys, mutagen\n" + program, file.string()});
}

}  // namespace velko_test
