// A temporary data home for one test: a fresh folder below /tmp that holds HOME
// (home/), XDG_DATA_HOME (data/) and XDG_CONFIG_HOME (config/), all created; the music
// folder is home/Music, the desktop's default while config/user-dirs.dirs names none.
// Everything below it goes when the object does.
//
//   velko_test::TempHome home;                            // this process's HOME and XDG folders point there
//   auto db = VelkoDb::open(home.data() / "velko");
//   std::ofstream(home / "tone.txt") << "x";               // other files of the test beside the folders
//   velko_test::TempHome quiet(velko_test::TempHome::Env::Keep, "velko-window");  // folders only
//   for (auto& [name, value] : quiet.environment()) ...   // the same variables for a child process
//
// Thread contract: one test thread; setting the environment is not thread-safe, so the
// Env::Set form belongs before the test starts threads.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace velko_test {

class TempHome {
 public:
  enum class Env { Set, Keep };

  explicit TempHome(Env env = Env::Set, std::string_view tag = "velko-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
    root_ = tmpl;
    for (const auto& dir : {home(), data(), config()}) std::filesystem::create_directories(dir);
    if (env == Env::Set)
      for (const auto& [name, value] : environment()) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~TempHome() {
    std::error_code ec;
    if (std::filesystem::remove_all(root_, ec) == static_cast<std::uintmax_t>(-1)) {
      // A test may have taken write permission away somewhere below; give it back and retry.
      for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
      std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
      std::filesystem::remove_all(root_, ec);
    }
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path data() const { return root_ / "data"; }
  std::filesystem::path config() const { return root_ / "config"; }
  std::filesystem::path music() const { return home() / "Music"; }
  std::filesystem::path operator/(const std::string& name) const { return root_ / name; }

  // HOME, XDG_DATA_HOME and XDG_CONFIG_HOME with their values.
  std::vector<std::pair<std::string, std::string>> environment() const {
    return {{"HOME", home().string()}, {"XDG_DATA_HOME", data().string()}, {"XDG_CONFIG_HOME", config().string()}};
  }

 private:
  std::filesystem::path root_;
};

}  // namespace velko_test
