// The studio's self-updater: asks the release endpoint whether a newer version is out,
// and downloads, verifies and installs it. Nothing is unpacked before the archive's
// signature has been checked against the studio's own public key.
//
//   Updater updater(Updater::Config::from(context));        // VELKO_UPDATE_ENDPOINT overrides
//   auto offer = updater.check();                           // expected<optional<UpdateOffer>>
//   auto done = updater.download_and_install(**offer, progress);   // the installed folder
//
// Progress reaches `progress` as the page expects it: {"event": "Started", "data":
// {"contentLength": n or null}}, then {"event": "Progress", "data": {"chunkLength": n}}
// per chunk, then {"event": "Finished"}.
// Thread contract: both operations block on the network and the disk; one caller at a
// time (the shell's updater worker).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "shell/app_context.h"
#include "shell/update_install.h"
#include "shell/update_manifest.h"
#include "support/json_value.h"

namespace app_lib::shell {

class Updater {
 public:
  struct Config {
    std::string endpoint;
    std::string pubkey;
    SemVer current;
    std::optional<InstallLayout> install;  // nothing: a build tree, which cannot update itself
    std::size_t max_archive_bytes = std::size_t(512) << 20;

    static Config from(const AppContext& context);
  };
  using Progress = std::function<void(const support::Json&)>;

  explicit Updater(Config config) : config_(std::move(config)) {}

  // A stop request through `stop` ends a download in progress.
  std::expected<std::optional<UpdateOffer>, std::string> check(std::stop_token stop = {}) const;
  std::expected<std::filesystem::path, std::string> download_and_install(const UpdateOffer& offer,
                                                                         const Progress& progress,
                                                                         std::stop_token stop = {}) const;

 private:
  Config config_;
};

}  // namespace app_lib::shell
