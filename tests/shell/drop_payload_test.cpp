#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../common/temp_home.h"
#include "shell/drop_payload.h"

using namespace app_lib::shell;
using app_lib::support::Json;

TEST(DropPayload, KeepsTheLocalPathsOfADropInOrder) {
  // A file manager's drop: local files and folders, a remote share and a web link.
  Json paths = dropped_paths({"file:///home/jane.doe/Music", "file://server/share/x.mp3", "https://example.com/a.mp3",
                              "file:///home/jane.doe/a%20b.MP3", "file://localhost/srv/ads"});
  EXPECT_EQ(paths, Json::parse(R"(["/home/jane.doe/Music", "/home/jane.doe/a b.MP3", "/srv/ads"])"));
  EXPECT_EQ(dropped_paths({}), Json::array());
}

TEST(DropPayload, EachStepHasItsKindPositionPathsAndFolders) {
  struct Case {
    const char* type;
    int x, y;
    Json paths, folders;
    const char* expect;
  } cases[] = {
      {"over", 12, 340, Json::array(), Json::array(),
       R"({"type":"over","position":{"x":12,"y":340},"paths":[],"folders":[]})"},
      {"drop", 0, 7, Json::array({"/m/a.mp3", "/m/b"}), Json::array({"/m/b"}),
       R"({"type":"drop","position":{"x":0,"y":7},"paths":["/m/a.mp3","/m/b"],"folders":["/m/b"]})"},
      {"leave", 0, 0, Json(nullptr), Json(nullptr),
       R"({"type":"leave","position":{"x":0,"y":0},"paths":[],"folders":[]})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(drag_drop_payload(c.type, c.x, c.y, c.paths, c.folders).dump(), c.expect) << c.type;
  EXPECT_STREQ(kDragDropEvent, "window-drag-drop");
}

// The file system, not the name, says what a dropped path is: a folder with a dot in its
// name is a folder, a file without an extension is not, and a link to a folder is one.
TEST(DropPayload, FoldersAreWhatTheFileSystemHoldsAsFolders) {
  namespace fs = std::filesystem;
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-drop");
  const fs::path dotted = home.home() / "jane.doe", plain = home.home() / "jingles";
  fs::create_directories(dotted);
  fs::create_directories(plain);
  const fs::path song = dotted / "sting.mp3", readme = home.home() / "README", link = home.home() / "ads";
  std::ofstream(song) << "x";
  std::ofstream(readme) << "x";
  fs::create_directory_symlink(plain, link);
  const Json paths = Json::array({song.string(), dotted.string(), readme.string(), (home.home() / "gone").string(),
                                  link.string(), plain.string()});
  EXPECT_EQ(folders_among(paths), Json::array({dotted.string(), link.string(), plain.string()}));
  EXPECT_EQ(folders_among(Json(nullptr)), Json::array());
}
