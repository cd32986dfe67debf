#include "shell/ipc_body.h"

namespace app_lib::shell {

std::expected<IpcBody, std::string> read_ipc_body(std::string_view body) {
  if (body.empty()) return IpcBody{support::JsonSource::of_value(support::Json::object())};
  auto parsed = support::JsonSource::parse(body, support::JsonSource::Places::Hidden);
  if (parsed && parsed->value().is_object()) return IpcBody{std::move(*parsed)};
  if (!parsed && support::is_nesting_fault(parsed.error())) return std::unexpected(std::move(parsed.error()));
  return IpcBody{support::JsonSource::of_value(support::Json::object()), true};
}

}  // namespace app_lib::shell
