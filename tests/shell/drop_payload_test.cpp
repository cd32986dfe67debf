#include <gtest/gtest.h>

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

TEST(DropPayload, EachStepHasItsKindPositionAndPaths) {
  struct Case {
    const char* type;
    int x, y;
    Json paths;
    const char* expect;
  } cases[] = {
      {"over", 12, 340, Json::array(), R"({"type":"over","position":{"x":12,"y":340},"paths":[]})"},
      {"drop", 0, 7, Json::array({"/m/a.mp3"}), R"({"type":"drop","position":{"x":0,"y":7},"paths":["/m/a.mp3"]})"},
      {"leave", 0, 0, Json(nullptr), R"({"type":"leave","position":{"x":0,"y":0},"paths":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(drag_drop_payload(c.type, c.x, c.y, c.paths).dump(), c.expect) << c.type;
  EXPECT_STREQ(kDragDropEvent, "window-drag-drop");
}
