// What a command-channel request body gives the dispatcher: a JSON object is the
// arguments, parsed by the one reader (repeated keys kept for the readers, nesting
// limited); any other body is a bytes payload. Only a body nested deeper than the
// limit is refused, with the reader's text, as velko-cmd refuses it.
//
//   auto body = read_ipc_body(text);
//   if (!body) return finish(request, 400, body.error());   // "nesting deeper than 512 levels"
//   dispatcher.invoke(name, std::move(body->args), answer, body->bytes_payload);
//
// Thread contract: pure; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "support/json_text.h"

namespace app_lib::shell {

struct IpcBody {
  support::JsonSource args;
  bool bytes_payload = false;
};

std::expected<IpcBody, std::string> read_ipc_body(std::string_view body);

}  // namespace app_lib::shell
