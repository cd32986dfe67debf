// Build step: turns the front end's build output (and the built-in sounds) into
// the embedded asset table: one brotli stream per file in a blob, an index
// sorted by key, and the script hashes for the page's content-security policy.
//
//   velko-assets --web web/build --sounds build/resources/sounds
//                --init src/shell/init_script.js --cpp out.cpp --blob out.bin
//
// A missing web folder is not an error: the table then holds a small page that
// says the front end was not built, so the C++ build never depends on npm.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <sodium.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPlaceholderPage =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>velko</title></head>"
    "<body style=\"font-family:sans-serif;background:#222;color:#ddd\">"
    "<p>The front end was not built. Run scripts/build with the web packages installed.</p></body></html>\n";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string compress(const std::string& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, data.size(), reinterpret_cast<const uint8_t*>(data.data()),
                             &size, reinterpret_cast<uint8_t*>(out.data()))) {
    std::fprintf(stderr, "velko-assets: brotli compression failed\n");
    // NOLINTNEXTLINE(concurrency-mt-unsafe): this build step runs on one thread only.
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string csp_hash(const std::string& script) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

// The text of every <script> element without a src attribute, exactly as written.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  std::size_t pos = 0;
  while ((pos = lower.find("<script", pos)) != std::string::npos) {
    std::size_t tag_end = lower.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string tag = lower.substr(pos, tag_end - pos);
    std::size_t close = lower.find("</script", tag_end);
    if (close == std::string::npos) break;
    bool external = tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos ||
                    tag.find("\nsrc=") != std::string::npos;
    if (!external) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close + 1;
  }
  return out;
}

std::string literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

void add_tree(std::map<std::string, fs::path>& files, const fs::path& root, const std::string& prefix) {
  if (!fs::is_directory(root)) return;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    files[prefix + "/" + fs::relative(entry.path(), root).generic_string()] = entry.path();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  for (int i = 1; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
  for (const char* need : {"--web", "--sounds", "--init", "--cpp", "--blob"}) {
    if (!opt.count(need)) {
      std::fprintf(stderr, "velko-assets: missing %s\n", need);
      return 2;
    }
  }
  if (sodium_init() < 0) return 1;

  std::map<std::string, fs::path> files;
  add_tree(files, opt["--web"], "");
  add_tree(files, opt["--sounds"], "/sounds");

  std::map<std::string, std::string> contents;
  for (const auto& [key, path] : files) contents[key] = read_file(path);
  if (!contents.count("/index.html")) contents["/index.html"] = kPlaceholderPage;

  const std::string init_script = read_file(opt["--init"]);

  std::ofstream blob(opt["--blob"], std::ios::binary | std::ios::trunc);
  std::ostringstream records, hashes;
  std::size_t offset = 0;
  std::vector<std::string> html_keys;
  for (const auto& [key, data] : contents) {
    std::string packed = compress(data);
    blob.write(packed.data(), std::streamsize(packed.size()));
    records << "    {" << literal(key) << ", " << offset << "u, " << packed.size() << "u},\n";
    offset += packed.size();
    if (key.ends_with(".html")) html_keys.push_back(key);
  }
  blob.close();
  if (!blob) {
    std::fprintf(stderr, "velko-assets: cannot write %s\n", opt["--blob"].c_str());
    return 1;
  }

  std::ostringstream html_lists, html_table;
  for (std::size_t i = 0; i < html_keys.size(); ++i) {
    auto scripts = inline_scripts(contents[html_keys[i]]);
    html_lists << "constexpr std::array<std::string_view, " << scripts.size() << "> kHtml" << i << "{{";
    for (const auto& s : scripts) html_lists << literal(csp_hash(s)) << ", ";
    html_lists << "}};\n";
    html_table << "    {" << literal(html_keys[i]) << ", kHtml" << i << "},\n";
  }

  std::ofstream cpp(opt["--cpp"], std::ios::trunc);
  cpp << "// Generated by velko-assets; do not edit.\n"
      << "#include <array>\n#include <string_view>\n\n#include \"shell/asset_table.h\"\n\n"
      << "__asm__(\".section .rodata\\n.balign 16\\n.globl velko_asset_blob\\n.type velko_asset_blob, @object\\n"
      << "velko_asset_blob:\\n.incbin \\\"" << fs::absolute(opt["--blob"]).string()
      << "\\\"\\n.byte 0\\n.previous\\n\");\n"
      << "extern \"C\" const unsigned char velko_asset_blob[];\n\n"
      << "namespace app_lib::shell {\nnamespace {\n\n"
      << "constexpr std::array<AssetRecord, " << contents.size() << "> kRecords{{\n"
      << records.str() << "}};\n\n"
      << "constexpr std::array<std::string_view, 1> kGlobalHashes{{" << literal(csp_hash(init_script)) << "}};\n"
      << html_lists.str() << "\n"
      << "constexpr std::array<HtmlScriptHashes, " << html_keys.size() << "> kHtmlHashes{{\n"
      << html_table.str() << "}};\n\n"
      << "constexpr std::string_view kInitScript = " << literal(init_script) << ";\n\n"
      << "}  // namespace\n\n"
      << "const AssetTableData& embedded_asset_data() {\n"
      << "  static const AssetTableData data{kRecords, velko_asset_blob, kGlobalHashes, kHtmlHashes, kInitScript};\n"
      << "  return data;\n}\n\n}  // namespace app_lib::shell\n";
  cpp.close();
  return cpp ? 0 : 1;
}
