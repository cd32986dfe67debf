#include "media_fixture.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace decode_test {

namespace fs = std::filesystem;

int run_tool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const fs::path& media_dir() {
  // Never destroyed, so that the clean-up at exit can still read it.
  static const fs::path& dir = *new fs::path([] {
    std::string tmpl = (fs::temp_directory_path() / "velko-decode-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    fs::path d(tmpl);
    for (const char* sub : {"home", "data", "config"}) fs::create_directories(d / sub);
    setenv("HOME", (d / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (d / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (d / "config").c_str(), 1);
    return d;
  }());
  static const bool cleanup_registered = [] {
    std::atexit([] { std::error_code ec; fs::remove_all(media_dir(), ec); });
    return true;
  }();
  (void)cleanup_registered;
  return dir;
}

std::string make_tone(const std::string& name, const std::vector<std::string>& extra, double seconds, int rate,
                      int channels) {
  std::string expr;
  for (int c = 0; c < channels; ++c) expr += (c ? "|" : "") + std::string("0.5*sin(2*PI*1000*t)");
  return make_from_expression(name, expr, extra, seconds, rate);
}

std::string make_from_expression(const std::string& name, const std::string& expr,
                                 const std::vector<std::string>& extra, double seconds, int rate) {
  fs::path out = media_dir() / name;
  if (fs::exists(out)) return out.string();
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                   "aevalsrc=" + expr + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(out.string());
  if (run_tool(argv) != 0) throw std::runtime_error("ffmpeg could not make " + name);
  return out.string();
}

std::string write_file(const std::string& name, const std::string& bytes) {
  fs::path out = media_dir() / name;
  std::ofstream(out, std::ios::binary) << bytes;
  return out.string();
}

std::string truncated_copy(const std::string& path, const std::string& name, double fraction) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes.resize(static_cast<std::size_t>(bytes.size() * fraction));
  return write_file(name, bytes);
}

double rms(const std::vector<float>& interleaved, std::uint32_t channels, std::uint32_t channel) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = channel; i < interleaved.size(); i += channels, ++n) sum += double(interleaved[i]) * interleaved[i];
  return n ? std::sqrt(sum / n) : 0.0;
}

}  // namespace decode_test
