// What the page hears of files dragged onto the window: the event "window-drag-drop"
// with {type: "over" | "drop" | "leave", position {x, y}, paths, folders}: `folders` are
// the dropped paths the file system holds as folders, so the page needs no guess from a
// name (a folder may be called /home/jane.doe, a file may have no extension).
//
//   Json paths = dropped_paths({"file:///m/a%20b.mp3", "https://x/y"});   // ["/m/a b.mp3"]
//   events.post(kDragDropEvent, drag_drop_payload("drop", 10, 20, paths, folders_among(paths)));
//
// Thread contract: callable from any thread; only `folders_among` looks at the file system.
#pragma once

#include <string_view>
#include <vector>

#include "support/json_value.h"

namespace app_lib::shell {

inline constexpr const char* kDragDropEvent = "window-drag-drop";

// The local paths of the dropped URIs, in drop order; other addresses are left out.
support::Json dropped_paths(const std::vector<std::string_view>& uris);

// The paths of the list that are folders (links followed), in list order.
support::Json folders_among(const support::Json& paths);

// The event's payload for one drag step at a position in the view.
support::Json drag_drop_payload(std::string_view type, int x, int y, const support::Json& paths,
                                const support::Json& folders = support::Json::array());

}  // namespace app_lib::shell
