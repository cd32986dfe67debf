/*
 * Parses JSON text by recursive descent into a Json tree and, on request, builds a parallel tree
 * of nodes recording where values end and which keys were repeated. JsonSource owns both trees and
 * maps the address of each value to its node, so a reader holding only a reference into the tree
 * can find its place in the text. ReadingJsonSource makes one source current for the thread while
 * records are read, and with_source_position consults it to append a line and column to a fault.
 * The address map ties a source to its own tree: copies of values are not found, and replacing the
 * root means indexing again.
 */
#include "support/json_text.h"

#include <charconv>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/utf8.h"

namespace app_lib::support {
namespace {

// is_nesting_fault recognises the fault by this text as a prefix, so nothing may be put in front
// of it in the message.
constexpr std::string_view kNestingFault = "nesting deeper than 512 levels";
static_assert(kJsonMaxDepth == 512, "the nesting fault names the limit");

// Objects with more keys than this check duplicates through a hash set instead of
// the ordered map's linear search.
constexpr std::size_t kLinearKeyCheck = 32;

// Declared ahead because Parser::describe needs it.
std::string place(std::string_view text, std::size_t at);

// Keeps only a byte offset; the line and column are counted once, in describe, so successful
// parsing pays nothing for them.
struct Failure {
  std::string message;
  std::size_t at;  // offending byte, or text size for "ran out of text"
};

// Single use: pos_ is not reset between runs. A method that fails records failure_ and returns
// false, and callers return at once, so the first fault is the one reported. The text is held as a
// view and must outlive the parser.
class Parser {
 public:
  // `source` set: keys given twice are kept (the last value counts) and noted there,
  // with where every value ends; otherwise a key given twice is an error.
  // `places` false: faults name no place (received text).
  Parser(std::string_view text, JsonSourceNode* source, bool places = true)
      : text_(text), source_(source), places_(places) {}

  std::expected<Json, std::string> run() {
    Json out;
    skip_ws();
    if (!value(out, 0, source_)) return std::unexpected(describe());
    skip_ws();
    if (pos_ < text_.size()) {
      fail("trailing characters", pos_);
      return std::unexpected(describe());
    }
    return out;
  }

 private:
  // The constant false lets callers record the fault and leave in one return statement.
  bool fail(std::string message, std::size_t at) {
    failure_ = Failure{std::move(message), at};
    return false;
  }
  bool fail_eof(std::string_view what) { return fail(fmt::format("EOF while parsing {}", what), text_.size()); }

  std::string describe() const {
    if (!places_) return failure_.message;
    return fmt::format("{} at {}", failure_.message, place(text_, failure_.at));
  }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  void skip_ws() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // The end is one past the value's last byte, before any whitespace that follows: in `{"a": 12 }`
  // the number ends at offset 8.
  bool value(Json& out, int depth, JsonSourceNode* pos) {
    bool ok = value_inner(out, depth, pos);
    if (ok && pos) pos->end = pos_;
    return ok;
  }

  // Only containers raise the depth. The outermost one is level 1, so 512 nested arrays parse and
  // the 513th is refused, which bounds the recursion on the stack.
  bool value_inner(Json& out, int depth, JsonSourceNode* pos) {
    if (at_end()) return fail_eof("a value");
    switch (peek()) {
      case '{':
        return object(out, depth + 1, pos);
      case '[':
        return array(out, depth + 1, pos);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        return literal("true", Json(true), out);
      case 'f':
        return literal("false", Json(false), out);
      case 'n':
        return literal("null", Json(nullptr), out);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number(out);
        return fail("expected value", pos_);
    }
  }

  // Compares byte by byte to tell text that ran out ("tru") from a wrong word ("trux"). What
  // follows the word is left to the caller: "truex" passes here and fails there.
  bool literal(std::string_view word, Json v, Json& out) {
    for (char c : word) {
      if (at_end()) return fail_eof("a value");
      if (peek() != c) return fail("expected ident", pos_);
      ++pos_;
    }
    out = std::move(v);
    return true;
  }

  bool object(Json& out, int depth, JsonSourceNode* pos) {
    if (depth > kJsonMaxDepth) return fail(std::string(kNestingFault), pos_);
    ++pos_;  // '{'
    out = Json::object();
    // Works on the vector beneath the ordered map, so that appending skips the map's own search
    // for the key. The duplicate check below therefore is what keeps keys unique.
    auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(out.get_ref<Json::object_t&>());
    std::unordered_set<std::string> seen;
    std::size_t written = 0;  // keys met so far, repeats included
    skip_ws();
    if (at_end()) return fail_eof("an object");
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      if (at_end()) return fail_eof("an object");
      if (peek() != '"') return fail("key must be a string", pos_);
      std::string key;
      if (!string(key)) return false;
      // string() stops just past the closing quote, hence the step back.
      std::size_t key_end = pos_ - 1;  // the closing quote
      bool duplicate = false;
      if (members.size() < kLinearKeyCheck) {
        for (const auto& m : members) duplicate = duplicate || m.first == key;
      } else {
        // The set stays empty until 32 distinct keys are stored, then is filled from them once;
        // from there on each new key is inserted as it is checked.
        if (seen.empty())
          for (const auto& m : members) seen.insert(m.first);
        duplicate = !seen.insert(key).second;
      }
      // Checked before the value is read, so a repeated key is reported ahead of any fault in its
      // value. `{"id":1,"id":2}` fails at column 12, the second key's closing quote.
      if (duplicate && !pos) return fail(fmt::format("duplicate field `{}`", key), key_end);
      skip_ws();
      if (at_end()) return fail_eof("an object");
      if (peek() != ':') return fail("expected `:`", pos_);
      ++pos_;
      skip_ws();
      Json member;
      JsonSourceNode member_pos;
      if (!value(member, depth, pos ? &member_pos : nullptr)) return false;
      // For `{"a":1,"b":2,"a":3}` the members become a=3, b=2, first_index stays 0, 1, and a
      // duplicate of "a" is noted with index 2.
      if (duplicate) {
        // Only with a source: the last value counts, in the place of the first.
        std::size_t at = 0;
        while (members[at].first != key) ++at;
        members[at].second = std::move(member);
        pos->children[at] = std::move(member_pos);
        // The key is moved away here, so this has to come after the search that compares against
        // it.
        pos->duplicates.push_back({std::move(key), key_end, written});
      } else {
        // Members, children, first_index and key_end grow together: entry i of each describes
        // member i, and readers index them that way.
        members.emplace_back(std::move(key), std::move(member));
        if (pos) {
          pos->children.push_back(std::move(member_pos));
          pos->first_index.push_back(written);
          pos->key_end.push_back(key_end);
        }
      }
      ++written;
      skip_ws();
      if (at_end()) return fail_eof("an object");
      if (peek() == '}') {
        ++pos_;
        return true;
      }
      if (peek() != ',') return fail("expected `,` or `}`", pos_);
      ++pos_;
      skip_ws();
      // Caught here because the top of the loop would call the brace a bad key. Text that ends
      // after the comma falls through to the loop's own check.
      if (!at_end() && peek() == '}') return fail("trailing comma", pos_);
    }
  }

  bool array(Json& out, int depth, JsonSourceNode* pos) {
    if (depth > kJsonMaxDepth) return fail(std::string(kNestingFault), pos_);
    ++pos_;  // '['
    out = Json::array();
    skip_ws();
    if (at_end()) return fail_eof("a list");
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      Json item;
      JsonSourceNode item_pos;
      if (!value(item, depth, pos ? &item_pos : nullptr)) return false;
      out.push_back(std::move(item));
      // Children stay in element order, which index_nodes relies on to pair them.
      if (pos) pos->children.push_back(std::move(item_pos));
      skip_ws();
      if (at_end()) return fail_eof("a list");
      if (peek() == ']') {
        ++pos_;
        return true;
      }
      if (peek() != ',') return fail("expected `,` or `]`", pos_);
      ++pos_;
      skip_ws();
      // Text that ends after the comma goes on to value(), so "[1," is reported as running out in
      // a value, not in a list.
      if (!at_end() && peek() == ']') return fail("trailing comma", pos_);
    }
  }

  // Returns false on no digits without recording a fault; the caller must choose one.
  bool digits(std::size_t& count) {
    count = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      ++pos_;
      ++count;
    }
    return count > 0;
  }

  bool number(Json& out) {
    std::size_t start = pos_;
    bool negative = peek() == '-';
    if (negative) ++pos_;
    if (at_end()) return fail_eof("a value");
    if (peek() < '0' || peek() > '9') return fail("invalid number", pos_);
    std::size_t int_digits = 0;
    // A leading zero must stand alone: "0" and "0.5" are accepted, "01" fails at the "1".
    if (peek() == '0') {
      ++pos_;
      int_digits = 1;
      if (!at_end() && peek() >= '0' && peek() <= '9') return fail("invalid number", pos_);
    } else {
      digits(int_digits);
    }
    bool is_float = false;
    std::size_t n = 0;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++pos_;
      if (!digits(n)) return at_end() ? fail_eof("a value") : fail("invalid number", pos_);
    }
    long exponent = 0;
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++pos_;
      bool exp_negative = false;
      if (!at_end() && (peek() == '+' || peek() == '-')) exp_negative = text_[pos_++] == '-';
      std::size_t exp_start = pos_;
      if (!digits(n)) return at_end() ? fail_eof("a value") : fail("invalid number", pos_);
      std::string_view e = text_.substr(exp_start, pos_ - exp_start);
      // Stops growing once past 100000, so a long run of exponent digits cannot overflow; the
      // largest result is 1000009.
      for (char c : e) exponent = exponent > 100000 ? exponent : exponent * 10 + (c - '0');
      if (exp_negative) exponent = -exponent;
    }
    std::string_view lexeme = text_.substr(start, pos_ - start);
    const char* first = lexeme.data();
    const char* last = lexeme.data() + lexeme.size();
    // Integers without a sign go through the unsigned type, so 18446744073709551615 is kept
    // exactly; negative ones use the signed type.
    if (!is_float) {
      if (negative) {
        std::int64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc{}) {
          out = v;
          return true;
        }
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc{}) {
          out = v;
          return true;
        }
      }
      // Too wide for 64 bits: kept as a float, as a reader of integers will refuse it anyway.
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(first, last, d);
    // from_chars gives the same error for too large and too small, so the digits before the point
    // plus the exponent decide: 1e400 gives 401 and is refused, 1e-400 gives -399 and becomes
    // zero.
    if (ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; only a magnitude beyond the double range is refused.
      std::size_t lead = negative ? 1 : 0;
      while (lead < lexeme.size() && (lexeme[lead] == '0' || lexeme[lead] == '.')) ++lead;
      // A mantissa of zeros only is zero whatever its exponent, so it skips the refusal.
      bool zero_mantissa = lead >= lexeme.size() || lexeme[lead] == 'e' || lexeme[lead] == 'E';
      long magnitude = static_cast<long>(int_digits) + exponent;
      if (!zero_mantissa && magnitude > 0) return fail("number out of range", start);
      d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc{} || ptr != last) {
      return fail("invalid number", start);
    }
    out = d;
    return true;
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail_eof("a string");
      int h = hex_value(peek());
      if (h < 0) return fail("invalid escape", pos_);
      out = out * 16 + static_cast<std::uint32_t>(h);
      ++pos_;
    }
    return true;
  }

  // Expects pos_ on the opening quote. Appends to `out` without clearing it, so callers pass an
  // empty string.
  bool string(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      if (at_end()) return fail_eof("a string");
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string", pos_);
      if (c >= 0x80) {
        // A zero length marks a malformed sequence; a valid one is copied whole, so its later
        // bytes are not examined singly.
        std::size_t len = utf8_sequence_length(text_, pos_);
        if (len == 0) return fail("invalid unicode code point", pos_);
        out.append(text_.substr(pos_, len));
        pos_ += len;
        continue;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      ++pos_;
      if (at_end()) return fail_eof("a string");
      char e = peek();
      ++pos_;
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          // The backslash and the "u" are already consumed, so this points back at the backslash.
          std::size_t escape_at = pos_ - 2;
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("invalid unicode code point", escape_at);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Near the end of the text substr yields a shorter piece, which simply does not match.
            if (text_.substr(pos_, 2) != "\\u") return fail("lone leading surrogate in hex escape", pos_);
            pos_ += 2;
            std::uint32_t low;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape", pos_ - 6);
            // Joins the two halves of a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          return fail("invalid escape", pos_ - 1);
      }
    }
  }

  std::string_view text_;
  JsonSourceNode* source_;
  bool places_;
  std::size_t pos_ = 0;
  Failure failure_;
};

// "line L column C" of a place in `text`: the offending byte `at`, counted from 1, or,
// when `at` is the text size, the bytes consumed on the last line.
std::string place(std::string_view text, std::size_t at) {
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < at && i < text.size(); ++i)
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  std::size_t column = at >= text.size() ? text.size() - line_start : at - line_start + 1;
  return fmt::format("line {} column {}", line, column);
}

// Per thread, so readers on different threads do not see each other's source.
thread_local const JsonSource* active_source = nullptr;

}  // namespace

// With no node tree to note repeats in, a key given twice is an error.
std::expected<Json, std::string> parse_json_text(std::string_view text) {
  return Parser(text, nullptr).run();
}

bool is_nesting_fault(std::string_view message) {
  return message.starts_with(kNestingFault);
}

// The text is copied only when places are shown, since they are worked out later, when the
// caller's text may be gone.
std::expected<JsonSource, std::string> JsonSource::parse(std::string_view text, Places places) {
  JsonSource doc;
  doc.places_ = places == Places::Shown;
  if (doc.places_) {
    doc.text_ = std::string(text);
    text = doc.text_;
  }
  doc.root_node_ = std::make_unique<JsonSourceNode>();
  auto value = Parser(text, doc.root_node_.get(), doc.places_).run();
  if (!value) return std::unexpected(std::move(value.error()));
  doc.root_ = std::make_unique<Json>(std::move(*value));
  // Must follow the move into root_: the map holds addresses, and the heap allocation keeps them
  // valid when the JsonSource itself is moved out.
  doc.index_nodes();
  return doc;
}

// Without nodes, node() finds nothing and faults get no place.
JsonSource JsonSource::of_value(Json value) {
  JsonSource doc;
  doc.places_ = false;
  doc.root_ = std::make_unique<Json>(std::move(value));
  return doc;
}

// Makes the member the new root and drops the rest, so references into the former tree become
// invalid. If the root is no object or lacks the key, the new root is null.
void JsonSource::narrow_to(std::string_view key) {
  auto member = std::make_unique<Json>();
  // A value made in the program has no nodes, and its member none either.
  auto member_node = root_node_ ? std::make_unique<JsonSourceNode>() : nullptr;
  if (root_->is_object()) {
    std::size_t index = 0;
    for (auto it = root_->begin(); it != root_->end(); ++it, ++index) {
      if (it.key() != key) continue;
      *member = std::move(it.value());
      if (member_node && index < root_node_->children.size()) *member_node = std::move(root_node_->children[index]);
      break;
    }
  }
  // These addresses belong to the tree about to be destroyed, so they go before the new one is
  // indexed.
  nodes_.clear();
  root_ = std::move(member);
  root_node_ = std::move(member_node);
  index_nodes();
}

// Both trees have the same shape: pair their nodes up by address. A value made in the
// program has no nodes.
void JsonSource::index_nodes() {
  if (!root_node_) return;
  // Pairs by position alone, which is why object() puts a repeated key's value into the first
  // one's slot. The lambda takes itself as an argument in order to recurse.
  auto pair_up = [&](auto& self, const Json& j, const JsonSourceNode& n) -> void {
    nodes_.emplace(&j, &n);
    if (j.is_object()) {
      std::size_t i = 0;
      for (auto it = j.begin(); it != j.end() && i < n.children.size(); ++it, ++i)
        self(self, it.value(), n.children[i]);
    } else if (j.is_array()) {
      for (std::size_t i = 0; i < j.size() && i < n.children.size(); ++i) self(self, j[i], n.children[i]);
    }
  };
  pair_up(pair_up, *root_, *root_node_);
}

// Looks up by address, not by content: an equal copy of a value gives null.
const JsonSourceNode* JsonSource::node(const Json& value) const {
  auto it = nodes_.find(&value);
  return it == nodes_.end() ? nullptr : it->second;
}

// `end` is one past the value, so its last byte is named: an end of 8 on the first line gives
// column 8.
std::string JsonSource::place_after(std::size_t end) const {
  if (!places_) return {};
  return fmt::format(" at {}", place(text_, end == 0 ? 0 : end - 1));
}

// Here the offset is the byte itself, so there is no step back.
std::string JsonSource::place_at(std::size_t at) const {
  if (!places_) return {};
  return fmt::format(" at {}", place(text_, at));
}

// Keeps only the address, so the source must outlive this object. Remembering the previous one
// lets scopes nest, provided they end in reverse order.
ReadingJsonSource::ReadingJsonSource(const JsonSource& source) : previous_(active_source) {
  active_source = &source;
}
ReadingJsonSource::~ReadingJsonSource() {
  active_source = previous_;
}
const JsonSource* reading_json_source() {
  return active_source;
}

// Matches backwards from the end of the message; 8 and 9 are the lengths of " column " and " at
// line ".
bool has_source_place(std::string_view message) {
  // "... at line L column C"
  auto digits_before = [&](std::size_t end) {
    std::size_t i = end;
    while (i > 0 && message[i - 1] >= '0' && message[i - 1] <= '9') --i;
    return i < end ? i : std::string_view::npos;
  };
  std::size_t c = digits_before(message.size());
  if (c == std::string_view::npos || c < 8 || message.substr(c - 8, 8) != " column ") return false;
  std::size_t l = digits_before(c - 8);
  return l != std::string_view::npos && l >= 9 && message.substr(l - 9, 9) == " at line ";
}

// Nested readers each pass their faults through here. The innermost adds its place first and the
// outer ones leave it alone, so the most exact place survives.
std::string with_source_position(std::string message, const Json& node) {
  const JsonSource* source = active_source;
  if (!source || has_source_place(message)) return message;
  if (const JsonSourceNode* n = source->node(node)) message += source->place_after(n->end);
  return message;
}

std::string dump_json_pretty(const Json& value) {
  // Indents by two spaces and leaves non-ASCII characters unescaped. The replace handler
  // substitutes invalid UTF-8 where the default would throw.
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace app_lib::support
