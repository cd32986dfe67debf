// The one rule by which commands check a file or folder path from the page
// before doing any work with it. The path is not resolved, made canonical or
// checked for existence: only its form is judged.
//
//   auto p = validate_path(args_path);   // "File path must be absolute" / "Path traversal not allowed"
//                                        // / "File path must not contain a NUL character"
//
// Thread contract: pure, any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace app_lib::lib {

std::expected<std::string, std::string> validate_path(std::string_view path);

}  // namespace app_lib::lib
