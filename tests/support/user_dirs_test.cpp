#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/user_dirs.h"

namespace fs = std::filesystem;
using app_lib::support::studio_folder;
using app_lib::support::user_music_dir;

namespace {
// A temporary HOME and XDG_CONFIG_HOME, restored afterwards.
class TempUser {
 public:
  TempUser() {
    std::string templ = (fs::temp_directory_path() / "velko-dirs-test.XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "USERPROFILE"}) {
      if (const char* v = std::getenv(var))
        saved_.emplace_back(var, v);
      else
        saved_.emplace_back(var, std::nullopt);
    }
    fs::create_directories(root_ / "home" / ".config");
    ::setenv("HOME", home().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("USERPROFILE");
  }
  ~TempUser() {
    for (const auto& [var, v] : saved_)
      if (v)
        ::setenv(var, v->c_str(), 1);
      else
        ::unsetenv(var);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path home() const { return root_ / "home"; }
  void user_dirs(const std::string& text) { std::ofstream(home() / ".config" / "user-dirs.dirs") << text; }

 private:
  fs::path root_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};
}  // namespace

TEST(UserDirs, MusicFolderFromUserDirsOrHome) {
  TempUser user;
  const fs::path home = user.home();
  struct {
    const char* file;
    std::optional<fs::path> music;
  } cases[] = {
      {"", std::nullopt},
      {"# comment\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n", home / "Tunes"},
      {"XDG_MUSIC_DIR=\"/srv/music\"\n", fs::path("/srv/music")},
      {"XDG_MUSIC_DIR=\"$HOME/\"\n", std::nullopt},  // the home folder itself: not configured
      {"XDG_MUSIC_DIR=\"relative\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", std::nullopt},
  };
  for (const auto& c : cases) {
    user.user_dirs(c.file);
    EXPECT_EQ(user_music_dir(), c.music) << c.file;
  }
}

TEST(UserDirs, StudioFolderIsCreatedUnderTheMusicFolderOrItsFallbacks) {
  TempUser user;
  user.user_dirs("XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
  fs::path f = studio_folder("Recordings", "recordings");
  EXPECT_EQ(f, user.home() / "Tunes" / "Velko" / "Recordings");
  EXPECT_TRUE(fs::is_directory(f));

  user.user_dirs("");
  EXPECT_EQ(studio_folder("Compliance", "compliance"), user.home() / "Music" / "Velko" / "Compliance");

  ::unsetenv("HOME");
  ::setenv("USERPROFILE", user.home().c_str(), 1);
  EXPECT_EQ(studio_folder("Compliance", "compliance"), user.home() / "Music" / "Velko" / "Compliance");
}
