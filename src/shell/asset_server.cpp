/*
 * Answers a request path with an embedded file, its content type and, for HTML, a content-security
 * policy. serve_asset cuts and decodes the path, tries a few keys in the asset table and falls
 * back to the index page. For HTML it then extends the page policy with the script hashes recorded
 * for the key that answered, and puts the same policy into the body. It holds no state; the table
 * is passed in.
 */
#include "shell/asset_server.h"

#include <array>
#include <utility>

#include "shell/app_context.h"
#include "support/log.h"

namespace app_lib::shell {
namespace {
constexpr support::ModulePath kLog{__FILE__};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds ASCII letters of the text but not of the suffix, so the suffix must be given in lower
// case.
bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  auto tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char a = tail[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}

// Order does not matter: every entry starts with its dot, so ".mjs" never matches ".js", nor
// ".woff2" ".woff".
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kContentTypes{{
    {".html", "text/html"},    {".htm", "text/html"},         {".js", "text/javascript"},   {".mjs", "text/javascript"},
    {".css", "text/css"},      {".json", "application/json"}, {".map", "application/json"}, {".txt", "text/plain"},
    {".svg", "image/svg+xml"}, {".png", "image/png"},         {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},     {".webp", "image/webp"},       {".ico", "image/x-icon"},     {".woff2", "font/woff2"},
    {".woff", "font/woff"},    {".ttf", "font/ttf"},          {".otf", "font/otf"},         {".wav", "audio/wav"},
    {".mp3", "audio/mpeg"},    {".wasm", "application/wasm"},
}};

bool is_html(std::string_view key) {
  return ends_with_ci(key, ".html") || ends_with_ci(key, ".htm");
}

}  // namespace

// Decodes once, so "%2541" becomes "%41" and not "A"; "+" stays a plus sign.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // Both digits must exist: "%41" passes with 2 < 3, while "%4" ends too early.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char decoded = char(hi * 16 + lo);
    if (decoded == '\0') return std::nullopt;
    out.push_back(decoded);
    i += 2;
  }
  return out;
}

// Looks at the part after the last slash, so a dot in a directory name has no effect.
std::string_view content_type_for(std::string_view path) {
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const auto& [ext, type] : kContentTypes)
    if (ends_with_ci(name, ext)) return type;
  return "application/octet-stream";
}

std::string policy_with_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
  std::string out(policy);
  // A script-src replaces default-src for scripts instead of adding to it, so 'self' must be
  // repeated or the app's own script files would be blocked.
  std::string sources = "'self'";
  for (const auto& h : hashes) sources += " " + h;
  // Scripts fall under default-src; an explicit script-src keeps 'self' and adds the hashes.
  auto pos = out.find("script-src ");
  if (pos == std::string::npos) {
    out += "; script-src " + sources;
  } else {
    auto end = out.find(';', pos);
    std::string extra;
    for (const auto& h : hashes) extra += " " + h;
    // Inserts before the directive's semicolon, or at the end when it is the last one; elsewhere
    // the hashes would belong to another directive.
    out.insert(end == std::string::npos ? out.size() : end, extra);
  }
  return out;
}

std::string insert_policy_meta(std::string_view html, std::string_view policy) {
  std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  // The policy sits in a double-quoted attribute, so a raw quote would end it early. The single
  // quotes around 'self' and the hashes may stay.
  for (char c : policy) {
    if (c == '"')
      meta += "&quot;";
    else if (c == '&')
      meta += "&amp;";
    else
      meta.push_back(c);
  }
  meta += "\">";
  std::string out(html);
  auto head = out.find("<head");
  if (head != std::string::npos) {
    auto close = out.find('>', head);
    if (close != std::string::npos) {
      out.insert(close + 1, meta);
      return out;
    }
  }
  // Without a complete head tag the meta element goes in front of the whole text, still ahead of
  // the scripts.
  return meta + out;
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  // Cut before decoding, so an escaped "%3F" stays part of the file name instead of starting a
  // query.
  auto query = request_path.find_first_of("?#");
  if (query != std::string_view::npos) request_path = request_path.substr(0, query);
  auto decoded = percent_decode(request_path);
  // For a malformed address the raw text serves only the log line below.
  std::string path = decoded.value_or(std::string(request_path));
  while (!path.empty() && path.back() == '/') path.pop_back();

  ServedAsset served;
  // The first hit wins. "/" has been stripped to "", so the candidates are "", ".html" and
  // "/index.html"; the first two are skipped for lacking a leading slash and the third gives the
  // page.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
    if (!decoded) break;  // a malformed address names no file
    if (candidate.empty() || candidate[0] != '/') continue;
    // A file whose stream does not decode counts as absent too, so the search goes on.
    if (auto body = table.get(candidate)) {
      served.key = candidate;
      served.body = std::move(*body);
      break;
    }
  }
  if (served.key.empty()) {
    support::log_debug(kLog, "Asset `{}` not found; fallback to index.html", path);
    auto page = table.get("/index.html");
    if (!page) return std::nullopt;
    served.key = "/index.html";
    served.body = std::move(*page);
    served.fallback = true;
  }
  // Taken from the key that answered, not from the request: a missing "/a.js" is answered with the
  // page and must be typed as HTML.
  served.content_type = std::string(content_type_for(served.key));
  if (is_html(served.key)) {
    served.content_type += ";charset=utf-8";
    // Looked up by the served key as well, so a fallback answer gets the index page's hashes.
    served.policy = policy_with_hashes(page_policy(), table.script_hashes(served.key));
    served.body = insert_policy_meta(served.body, served.policy);
  }
  return served;
}

}  // namespace app_lib::shell
