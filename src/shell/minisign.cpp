#include "shell/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include "support/base64.h"
#include "support/text.h"

namespace app_lib::shell {
namespace {

constexpr std::size_t kKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSigBytes = 2 + 8 + 64;
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  auto bytes = support::base64_decode(text);
  if (!bytes) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = support::trim_view(text.substr(0, nl));
    if (!line.empty()) lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// A text that is not a minisign file itself may be one in Base64.
std::string unwrap(std::string_view text) {
  text = support::trim_view(text);
  if (text.starts_with("untrusted comment:")) return std::string(text);
  if (auto decoded = from_base64(text)) {
    std::string inner(decoded->begin(), decoded->end());
    if (std::string_view(inner).starts_with("untrusted comment:")) return inner;
  }
  return std::string(text);
}

}  // namespace

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text) {
  if (!sodium_ready()) return std::unexpected(std::string("the signature library could not start"));
  std::string file = unwrap(text);
  auto lines = lines_of(file);
  std::string_view key_line;
  if (lines.size() == 1 && !lines[0].starts_with("untrusted comment:"))
    key_line = lines[0];
  else if (lines.size() == 2 && lines[0].starts_with("untrusted comment:"))
    key_line = lines[1];
  else
    return std::unexpected(std::string("the update key is not a minisign public key"));
  auto bytes = from_base64(key_line);
  if (!bytes || bytes->size() != kKeyBytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return std::unexpected(std::string("the update key is not a minisign public key"));
  MinisignKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, key.key_id.size());
  std::memcpy(key.public_key.data(), bytes->data() + 10, key.public_key.size());
  return key;
}

std::expected<void, std::string> verify_minisign(const MinisignKey& key, std::span<const std::uint8_t> data,
                                                 std::string_view signature) {
  if (!sodium_ready()) return std::unexpected(std::string("the signature library could not start"));
  const std::string file = unwrap(signature);
  auto lines = lines_of(file);
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted))
    return std::unexpected(std::string("the update's signature is not a minisign signature"));
  auto sig = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  if (!sig || sig->size() != kSigBytes || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected(std::string("the update's signature is not a minisign signature"));
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  if ((*sig)[0] != 'E' || ((*sig)[1] != 'd' && !prehashed))
    return std::unexpected(std::string("the update's signature uses an unknown algorithm"));
  if (std::memcmp(sig->data() + 2, key.key_id.data(), key.key_id.size()) != 0)
    return std::unexpected(std::string("the update was signed with a key this studio does not trust"));

  const std::uint8_t* signed_bytes = data.data();
  std::size_t signed_size = data.size();
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  if (prehashed) {
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    signed_bytes = hash.data();
    signed_size = hash.size();
  }
  if (crypto_sign_verify_detached(sig->data() + 10, signed_bytes, signed_size, key.public_key.data()) != 0)
    return std::unexpected(std::string("the update's signature does not match the download"));

  // The global signature covers the file signature and the trusted comment.
  std::string_view comment = lines[2].substr(kTrusted.size());
  std::vector<std::uint8_t> covered(sig->begin() + 10, sig->end());
  covered.insert(covered.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), covered.data(), covered.size(), key.public_key.data()) != 0)
    return std::unexpected(std::string("the update's signature comment has been altered"));
  return {};
}

}  // namespace app_lib::shell
