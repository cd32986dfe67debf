/*
 * Turns one console record sent by the page into one line of the log. log_page_record checks the
 * arguments and picks the level, then passes the text through page_log_line before the logger sees
 * it. A message with line breaks therefore stays a single record.
 */
#include "shell/page_log.h"

#include <fmt/format.h>

#include "support/log.h"

namespace app_lib::shell {
namespace {

constexpr support::ModulePath kLog{__FILE__};

}  // namespace

std::string page_log_line(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kPageLogMaxBytes));
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    std::string piece;
    if (c == '\n')
      piece = "\\n";
    else if (c == '\r')
      piece = "\\r";
    else if (c == '\t')
      piece = " ";
    else if (byte < 0x20 || byte == 0x7f)
      piece = fmt::format("\\x{:02x}", byte);
    else
      piece = std::string(1, c);
    // The piece is measured whole, so an escape is kept or left out as a unit: with 3998 bytes
    // held, \x1b needs four more and ends the text. Bytes from 0x80 up are copied one at a time,
    // so the limit can fall inside a UTF-8 character.
    if (out.size() + piece.size() > kPageLogMaxBytes) {
      // Never leave half a character: drop the continuation bytes of the last one.
      std::size_t end = out.size();
      while (end > 0 && (static_cast<unsigned char>(out[end - 1]) & 0xc0) == 0x80) --end;
      if (end > 0 && static_cast<unsigned char>(out[end - 1]) >= 0xc0) out.resize(end - 1);
      out += "…";
      break;
    }
    out += piece;
  }
  return out;
}

std::expected<void, std::string> log_page_record(const support::Json& args) {
  auto level = args.find("level");
  auto message = args.find("message");
  if (level == args.end() || !level->is_string() || message == args.end() || !message->is_string())
    return std::unexpected(std::string("log.log needs a level and a message"));
  const std::string& name = level->get_ref<const std::string&>();
  const std::string& text = message->get_ref<const std::string&>();
  if (name == "error")
    support::log_error(kLog, "[page] {}", page_log_line(text));
  else if (name == "warn")
    support::log_warn(kLog, "[page] {}", page_log_line(text));
  else
    return std::unexpected(fmt::format("log.log has no level \"{}\" (error or warn)", name));
  return {};
}

}  // namespace app_lib::shell
