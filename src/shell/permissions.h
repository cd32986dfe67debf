// The grants of the page on the shell's own operations ("plugin:area|operation").
// The application's commands are outside this table and always callable.
//
//   if (auto refused = check_permission("window", "set_title", "main")) reject(*refused);
//
// Thread contract: pure; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app_lib::shell {

// Every granted key, "plugin:window|start_dragging" style (102 of them).
std::span<const std::string_view> granted_operations();

bool is_granted(std::string_view area, std::string_view operation, std::string_view window_label);

// None when the call may run; otherwise the refusal text the page's call rejects with.
std::optional<std::string> check_permission(std::string_view area, std::string_view operation,
                                            std::string_view window_label);

}  // namespace app_lib::shell
