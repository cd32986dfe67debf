// The values a script works with: null, bool, int, float, string, a track list, or one
// of the three built-in objects. Values are copied whole (a variable read copies its
// track list), so no method can change a value held elsewhere.
//
//   Value v{TrackList{entry_a, entry_b}};
//   type_name(v)                  // "TrackList"
//   type_name(Value{BuiltIn::Queue})  // "queue"
//
// Thread contract: plain values, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "library/playlists/entry.h"

namespace app_lib::script {

using library::playlists::PlaylistEntry;
using TrackList = std::vector<PlaylistEntry>;

enum class BuiltIn { Library, Queue, Playlist };

struct Value {
  std::variant<std::monostate, bool, std::int64_t, double, std::string, TrackList, BuiltIn> v;
};

// What error messages print for a value's kind.
inline std::string_view type_name(const Value& value) {
  switch (value.v.index()) {
    case 0:
      return "null";
    case 1:
      return "bool";
    case 2:
      return "int";
    case 3:
      return "float";
    case 4:
      return "string";
    case 5:
      return "TrackList";
    default:
      switch (std::get<BuiltIn>(value.v)) {
        case BuiltIn::Library:
          return "library";
        case BuiltIn::Queue:
          return "queue";
        case BuiltIn::Playlist:
          return "playlist";
      }
  }
  return "null";
}

}  // namespace app_lib::script
