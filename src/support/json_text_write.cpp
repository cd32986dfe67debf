// Compact JSON text, byte for byte what nlohmann's dump(-1, ' ', false, replace) gives,
// written straight into the caller's string. The harness writes every answer and event
// this way: a search answers 200 tracks (90 KB), and nlohmann's serializer, which
// decodes every byte of every string and formats each number through a stream-like
// adapter, took longer over them than SQLite took to find them.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "support/json_text.h"
#include "support/utf8.h"

namespace app_lib::support {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes needs a look of its own: a control character, '"',
// '\\', or a byte of a multi-byte sequence.
bool word_needs_care(std::uint64_t v) {
  auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  return ((v | ((v - 0x2020202020202020ULL) & ~v)) & kHighs) != 0 || has_zero(v ^ (kOnes * '"')) ||
         has_zero(v ^ (kOnes * '\\'));
}

const char* short_escape(unsigned char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      return nullptr;
  }
}

// The string's JSON form without its quotes; false (nothing written) for text that is
// not valid UTF-8, whose replacement rules are nlohmann's to apply.
bool append_escaped(std::string& out, std::string_view s) {
  const std::size_t start = out.size();
  std::size_t clean = 0;  // start of the run not yet copied
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if (!word_needs_care(word)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence_length(s, i);
      if (n == 0) {
        out.resize(start);
        return false;
      }
      i += n;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(s.data() + clean, i - clean);
    if (const char* e = short_escape(c)) {
      out += e;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(u, sizeof u);
    }
    clean = ++i;
  }
  out.append(s.data() + clean, s.size() - clean);
  return true;
}

void append_string(std::string& out, const std::string& s) {
  out += '"';
  if (!append_escaped(out, s)) {
    const std::string text = Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
    out.append(text, 1, text.size() - 2);
  }
  out += '"';
}

template <class Int>
void append_integer(std::string& out, Int v) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

void append_float(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // nlohmann's own shortest form (Grisu2 and its layout rules), as its dump uses.
  char buf[64];
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

}  // namespace

void append_json_text(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_string(out, key);
        out += ':';
        append_json_text(out, member);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        append_json_text(out, element);
      }
      out += ']';
      return;
    }
    case Json::value_t::string:
      append_string(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::number_integer:
      append_integer(out, value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      append_integer(out, value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      append_float(out, value.get<double>());
      return;
    case Json::value_t::binary:
    case Json::value_t::discarded:
      out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
  }
}

std::string dump_json_text(const Json& value) {
  std::string out;
  append_json_text(out, value);
  return out;
}

}  // namespace app_lib::support
