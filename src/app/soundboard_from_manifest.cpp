// Loading a soundboard manifest into the voices: the manifest's pads go to slots 0, 1, ...
// and its lists replace the soundboard's; nothing is stored.
#include <algorithm>

#include "app/soundboard.h"
#include "app/soundboard_decode.h"
#include "app/soundboard_manifest.h"
#include "support/file_text.h"
#include "support/log.h"
#include "support/utf8.h"

namespace app_lib::app {
namespace {
constexpr support::ModulePath kLog{__FILE__};
}

std::expected<std::vector<SoundPadInfo>, std::string> Soundboard::load_from_manifest(
    const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  if (!path.has_relative_path() || folder.empty())
    return std::unexpected(std::string("manifest has no parent directory"));
  auto text = support::read_regular_file(path);
  if (!text) return std::unexpected("read manifest: " + text.error());
  if (!support::is_valid_utf8(*text))
    return std::unexpected(std::string("read manifest: stream did not contain valid UTF-8"));
  auto manifest = read_manifest_text(*text);
  if (!manifest) return std::unexpected("parse manifest: " + manifest.error());

  std::lock_guard load(load_mutex_);
  decode_waiting();  // the voices past the manifest's pads keep their sounds and count
  const std::size_t count = std::min(manifest->pads.size(), audio::kMaxPads);
  if (manifest->pads.size() > audio::kMaxPads)
    support::log_warn(kLog, "[soundboard] Manifest has >MAX_PADS ({}) entries; truncating.", audio::kMaxPads);
  {
    // An id that pointed at one of these slots would fire the manifest's sound in its place.
    std::lock_guard lock(lists_mutex_);
    std::erase_if(lists_.slots, [&](const auto& entry) { return entry.second < count; });
  }

  // The voices past the manifest's pads keep their sounds, and they count.
  std::size_t in_use = 0;
  for (std::size_t i = count; i < audio::kMaxPads; ++i) in_use += voices_->players[i].sample_count() * sizeof(float);
  const std::uint32_t rate = decode_rate_();
  std::vector<SoundPadInfo> records;
  for (std::size_t i = 0; i < count; ++i) {
    const SoundPadSpec& entry = manifest->pads[i];
    const std::string file = support::utf8_lossy((folder / entry.file).native());
    auto decoded = decode_pad(file, rate);
    bool loaded = false;
    if (!decoded && decoded.error().too_long) {
      support::log_warn(kLog, "[soundboard] skipping cart '{}': duration {:.1f}s exceeds max allowed {}s", entry.file,
                        decoded.error().seconds, kMaxPadSeconds);
    } else if (!decoded) {
      support::log_error(kLog, "[soundboard] Failed to load '{}': {}", entry.file, decoded.error().error);
    } else if (in_use + decoded->bytes() > kMaxPadBytes) {
      support::log_warn(kLog, "[soundboard] skipping cart '{}': {}", entry.file, memory_text(decoded->bytes(), in_use));
    } else {
      in_use += decoded->bytes();
      const std::uint64_t frames = decoded->sound.frames;
      // A manifest pad plays once at unity gain, whatever the slot held before.
      voices_->players[i].install(std::move(decoded->sound), false, 1.0f);
      loaded = true;
      support::log_info(kLog, "[soundboard] pad[{}] {} — {} frames @ {} Hz", i, entry.id, frames, rate);
    }
    if (!loaded) voices_->players[i].clear();
    records.push_back(entry.info(loaded, file));
  }

  std::lock_guard lock(lists_mutex_);
  for (std::size_t i = 0; i < count; ++i) lists_.slots[manifest->pads[i].id] = i;
  lists_.pads = records;
  lists_.banks = std::move(manifest->banks);
  return records;
}

}  // namespace app_lib::app
