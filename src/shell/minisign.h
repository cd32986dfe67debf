// Minisign signatures (Ed25519 over libsodium): the public key the studio trusts and
// the check of a downloaded file against its signature file.
//
//   auto key = parse_minisign_key(context.updater.pubkey);      // Base64 of the key file
//   if (auto ok = verify_minisign(*key, archive_bytes, sig_text); !ok) refuse(ok.error());
//
// Both forms of signature are accepted: "Ed" over the file itself and "ED" over its
// BLAKE2b-512 hash (what minisign makes by default). The trusted comment is checked
// too, with the global signature, so it cannot be swapped.
// Thread contract: pure functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace app_lib::shell {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// The key as a key file ("untrusted comment: ...\n<key line>"), that file in Base64,
// or the key line alone.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text);

// `signature` is a .minisig file, or that file in Base64 (as release manifests carry it).
std::expected<void, std::string> verify_minisign(const MinisignKey& key, std::span<const std::uint8_t> data,
                                                 std::string_view signature);

}  // namespace app_lib::shell
