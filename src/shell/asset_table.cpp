/*
 * Finds embedded files by key and decompresses them. AssetTable::get locates the record with find,
 * then hands its slice of the blob to brotli_decompress, which returns the complete content or
 * nothing. The table refers to its data without copying it, while files and hash lists are
 * returned as fresh strings.
 */
#include "shell/asset_table.h"

#include <algorithm>

#include <brotli/decode.h>

namespace app_lib::shell {

// Result drives the loop: more input refills in_buf, while a full output buffer goes round again
// with the unread input kept in avail_in and next_in. Starting at "needs more input" makes the
// first pass load data; with size 0 it ends at once and gives none.
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(size);
  unsigned char in_buf[4096];
  unsigned char out_buf[4096];
  std::size_t consumed = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in_buf;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (true) {
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      if (consumed == size) break;  // truncated stream
      std::size_t n = std::min(sizeof in_buf, size - consumed);
      std::copy_n(data + consumed, n, in_buf);
      consumed += n;
      avail_in = n;
      next_in = in_buf;
    }
    std::size_t avail_out = sizeof out_buf;
    std::uint8_t* next_out = out_buf;
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Appends just the bytes written: what is left in avail_out is the unused tail of the buffer.
    // This comes before the exit test, since the final call can also produce output.
    out.append(reinterpret_cast<const char*>(out_buf), sizeof out_buf - avail_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS || result == BROTLI_DECODER_RESULT_ERROR) break;
  }
  // Every break leads here, so the decoder state is released before the result is judged.
  BrotliDecoderDestroyInstance(state);
  // Trailing bytes after a finished stream also make it invalid.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0 || consumed != size) return std::nullopt;
  return out;
}

const AssetRecord* AssetTable::find(std::string_view key) const {
  auto records = data_.records;
  // The binary search needs records sorted by the byte order of string_view's operator<; in any
  // other order, existing keys may be missed.
  auto it = std::lower_bound(records.begin(), records.end(), key,
                             [](const AssetRecord& r, std::string_view k) { return r.key < k; });
  // lower_bound gives the first key not less than the one sought, which can be a different key,
  // hence the comparison.
  if (it == records.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const AssetRecord* record = find(key);
  if (!record) return std::nullopt;
  return brotli_decompress(data_.blob + record->offset, record->size);
}

std::vector<std::string> AssetTable::script_hashes(std::string_view key) const {
  std::vector<std::string> out(data_.global_hashes.begin(), data_.global_hashes.end());
  // Scans all entries, so this list needs no order, and a key without an entry gets just the
  // global hashes.
  for (const auto& html : data_.html_hashes)
    if (html.key == key) out.insert(out.end(), html.hashes.begin(), html.hashes.end());
  return out;
}

// The views point into the table's data and must not outlive it.
std::vector<std::string_view> AssetTable::keys() const {
  std::vector<std::string_view> out;
  out.reserve(data_.records.size());
  for (const auto& r : data_.records) out.push_back(r.key);
  return out;
}

const AssetTable& embedded_assets() {
  // Built on the first call, which C++ makes safe across threads. The table keeps a reference, so
  // embedded_asset_data() must return an object that lives as long as the program.
  static const AssetTable table(embedded_asset_data());
  return table;
}

}  // namespace app_lib::shell
