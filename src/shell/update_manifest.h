// The release manifest the updater reads from its endpoint ("latest.json"):
//
//   {"version": "0.22.0", "notes": "What changed", "pub_date": "2027-01-10T09:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../velko-0.22.0.tar.gz",
//                                   "signature": "<the .minisig file, Base64>"}}}
//
//   auto offer = read_update_manifest(text, context.version, "linux-x86_64");
//   // nothing: this version is the newest; an offer: newer, with its archive and signature
//
// Thread contract: pure, any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_context.h"

namespace app_lib::shell {

struct UpdateOffer {
  std::string version;  // without a leading "v"
  std::string date;     // as the manifest gives it; may be empty
  std::string body;     // the release notes; may be empty
  std::string url;      // the archive (gzip-compressed tar)
  std::string signature;
};

// This machine's key in "platforms".
std::string_view update_platform();

std::expected<std::optional<UpdateOffer>, std::string> read_update_manifest(std::string_view text,
                                                                            const SemVer& current,
                                                                            std::string_view platform);

}  // namespace app_lib::shell
