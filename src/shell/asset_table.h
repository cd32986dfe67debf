// The built front end, compiled into the executable: one brotli stream per file
// of web/build (plus the built-in sounds), looked up by exact path key.
//
//   const AssetTable& t = embedded_assets();
//   if (auto bytes = t.get("/index.html")) ...;       // decompressed anew per call
//   t.script_hashes("/index.html");                    // global hashes, then the file's own
//
// The generator (tools/velko-assets) writes the table at build time; a build
// without web/build gets a table whose page only says the front end is missing.
// Thread contract: immutable; every method may be called from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib::shell {

struct AssetRecord {
  std::string_view key;
  std::size_t offset = 0;  // into the blob
  std::size_t size = 0;    // compressed bytes
};

struct HtmlScriptHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

struct AssetTableData {
  std::span<const AssetRecord> records;  // sorted by key
  const unsigned char* blob = nullptr;
  std::span<const std::string_view> global_hashes;
  std::span<const HtmlScriptHashes> html_hashes;
  std::string_view init_script;  // the script the shell injects into every page
};

class AssetTable {
 public:
  explicit AssetTable(const AssetTableData& data) : data_(data) {}

  // The whole file, decompressed; none when the key is absent or its stream is broken.
  std::optional<std::string> get(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The global hashes followed by those recorded for `key`, each as "'sha256-…'".
  std::vector<std::string> script_hashes(std::string_view key) const;
  std::vector<std::string_view> keys() const;
  std::size_t size() const { return data_.records.size(); }
  std::string_view init_script() const { return data_.init_script; }

 private:
  const AssetRecord* find(std::string_view key) const;
  const AssetTableData& data_;
};

// One pass over the stream through 4096-byte work buffers; none when it does not decode completely.
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

const AssetTableData& embedded_asset_data();
const AssetTable& embedded_assets();

}  // namespace app_lib::shell
