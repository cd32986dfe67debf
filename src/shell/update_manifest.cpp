/*
 * Reads a release manifest and decides whether it offers something newer than the running version.
 * There are three outcomes: an error for a manifest that cannot be used, an empty optional when
 * there is nothing newer, and a filled offer otherwise. The version is judged first, so a manifest
 * that is not newer is never searched for an archive. Nothing is downloaded here, and the
 * signature is passed on without being checked.
 */
#include "shell/update_manifest.h"

#include <tuple>

#include <fmt/format.h>

#include "shell/update_download.h"
#include "support/json_text.h"

namespace app_lib::shell {
namespace {

// A missing field and a null one count the same: an error when required, otherwise an empty text.
// A value of another type is an error even for an optional field.
std::expected<std::string, std::string> text_field(const support::Json& object, const char* key, bool required) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    if (required) return std::unexpected(fmt::format("the release manifest has no \"{}\"", key));
    return std::string();
  }
  if (!it->is_string()) return std::unexpected(fmt::format("the release manifest's \"{}\" is not a text", key));
  return it->get<std::string>();
}

}  // namespace

// Fixed when the program is built. The result is meant as a key under "platforms" and must match
// the manifest's spelling exactly.
std::string_view update_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

std::expected<std::optional<UpdateOffer>, std::string> read_update_manifest(std::string_view text,
                                                                            const SemVer& current,
                                                                            std::string_view platform) {
  auto parsed = support::parse_json_text(text);
  if (!parsed) return std::unexpected(fmt::format("the release manifest is not valid JSON: {}", parsed.error()));
  const support::Json& manifest = *parsed;
  if (!manifest.is_object()) return std::unexpected(std::string("the release manifest is not a JSON object"));

  auto version = text_field(manifest, "version", true);
  if (!version) return std::unexpected(version.error());
  std::string bare = *version;
  // Takes off a single leading v, so v0.22.0 and 0.22.0 give the same offer and the stored version
  // has no prefix.
  if (bare.starts_with('v')) bare.erase(0, 1);
  auto offered = parse_semver(bare);
  if (!offered) return std::unexpected(fmt::format("the release manifest's version: {}", offered.error()));
  // Compares numbers from left to right, so 0.10.0 is newer than 0.9.0, which a text comparison
  // would get wrong. Equal numbers give no offer.
  if (std::tie(offered->major, offered->minor, offered->patch) <= std::tie(current.major, current.minor, current.patch))
    return std::optional<UpdateOffer>();

  UpdateOffer offer;
  offer.version = bare;
  auto notes = text_field(manifest, "notes", false);
  auto date = text_field(manifest, "pub_date", false);
  if (!notes) return std::unexpected(notes.error());
  if (!date) return std::unexpected(date.error());
  offer.body = *notes;
  offer.date = *date;

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return std::unexpected(std::string("the release manifest has no \"platforms\""));
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object())
    return std::unexpected(fmt::format("the release {} has no archive for {}", offer.version, platform));
  auto url = text_field(*entry, "url", true);
  auto signature = text_field(*entry, "signature", true);
  if (!url) return std::unexpected(url.error());
  if (!signature) return std::unexpected(signature.error());
  // The same rule the download applies, used early so that an unusable address is reported with
  // the manifest and no offer is made.
  if (!update_address_allowed(*url))
    return std::unexpected(fmt::format("the release archive's address must be an https:// address: {}", *url));
  offer.url = *url;
  offer.signature = *signature;
  return std::optional<UpdateOffer>(std::move(offer));
}

}  // namespace app_lib::shell
