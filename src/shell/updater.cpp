/*
 * Looks for a newer release and installs it. check() fetches the manifest and has
 * read_update_manifest compare it with the running version; the offer it yields is what
 * download_and_install() takes. That method returns at its first failing step, in a fixed order:
 * install layout, public key, download, signature, install.
 */
#include "shell/updater.h"

#include <cstdlib>
#include <span>

#include <fmt/format.h>

#include "shell/minisign.h"
#include "shell/update_download.h"
#include "support/environment.h"

namespace app_lib::shell {
namespace {

// 262144 bytes, a far tighter limit than the 512 MiB default for the archive.
constexpr std::size_t kManifestBytes = 256 << 10;

}  // namespace

Updater::Config Updater::Config::from(const AppContext& context) {
  Config config;
  config.endpoint = context.updater.endpoint;
  // An empty value counts as unset and leaves the context's endpoint in place.
  if (const char* override_endpoint = support::environment_value("VELKO_UPDATE_ENDPOINT");
      override_endpoint && *override_endpoint)
    config.endpoint = override_endpoint;
  config.pubkey = context.updater.pubkey;
  config.current = context.version;
  config.install = running_install_layout();
  return config;
}

std::expected<std::optional<UpdateOffer>, std::string> Updater::check(std::stop_token stop) const {
  auto manifest = fetch_update_file(config_.endpoint, {.max_bytes = kManifestBytes, .stop = stop}, nullptr);
  if (!manifest) return std::unexpected(manifest.error());
  return read_update_manifest(*manifest, config_.current, update_platform());
}

std::expected<std::filesystem::path, std::string> Updater::download_and_install(const UpdateOffer& offer,
                                                                                const Progress& progress,
                                                                                std::stop_token stop) const {
  if (!config_.install)
    return std::unexpected(
        std::string("this copy of velko was not installed from a release archive, so it cannot update itself"));
  // Parsed before the download, so an unusable key costs no transfer.
  auto key = parse_minisign_key(config_.pubkey);
  if (!key) return std::unexpected(key.error());

  FetchProgress on_chunk = [&](std::uint64_t length, std::size_t chunk) {
    if (!progress) return;
    // A chunk of 0 marks the start; a length of 0 is then reported as null.
    if (chunk == 0) {
      support::Json data = support::Json::object();
      data["contentLength"] = length ? support::Json(length) : support::Json(nullptr);
      progress({{"event", "Started"}, {"data", data}});
    } else {
      progress({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
    }
  };
  auto archive = fetch_update_file(offer.url, {.max_bytes = config_.max_archive_bytes, .stop = stop}, on_chunk);
  if (!archive) return std::unexpected(archive.error());
  // Ends the download only: the signature check or the install can still fail afterwards.
  if (progress) progress({{"event", "Finished"}});

  // A view into archive, not a copy: the bytes verified are the very bytes installed.
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(archive->data()), archive->size());
  if (auto verified = verify_minisign(*key, bytes, offer.signature); !verified)
    return std::unexpected(verified.error());
  return install_update(*config_.install, offer.version, bytes);
}

}  // namespace app_lib::shell
