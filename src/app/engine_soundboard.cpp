// The facade's soundboard operations: forwarded to the soundboard subsystem.
#include <sys/resource.h>
#include <unistd.h>

#include "app/engine.h"
#include "support/log.h"

namespace app_lib::app {
namespace {
// Restores the stored pads in two steps, then forwards playback, bank and cart calls to
// soundboard_. Attaching the database comes first, because the decoding that follows works on the
// pads it lists. That decoding runs on the worker's pad lane, or on the calling thread when the
// lane refuses the task.
constexpr support::ModulePath kLog{__FILE__};
// The lowest: on a busy machine the page's start comes first.
constexpr int kPadsNice = 19;
}  // namespace

void AudioEngine::restore_soundboard(std::shared_ptr<db::VelkoDb> database,
                                     const std::filesystem::path& sounds_folder) {
  // The list is there at once; the sounds follow on their own lane.
  soundboard_.attach_db(std::move(database), sounds_folder);
  // The task holds a bare `this`, which works because the lanes are stopped and joined when the
  // engine goes. Passing the stop token on lets that shutdown end the decoding early.
  auto posted = worker_.post(kPadsLane, [this](std::stop_token stop) {
    // On Linux, a thread id given to PRIO_PROCESS changes that one thread only, so the deck-load
    // lanes keep their priority. The value is not put back afterwards, so later tasks on this lane
    // run at it too.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kPadsNice);
    soundboard_.decode_waiting(stop);
  });
  // The fallback has no stop token and no lowered priority: the caller waits here until the
  // decoding returns.
  if (!posted) {
    support::log_warn(kLog, "[soundboard] {}; decoding the pads now", posted.error());
    soundboard_.decode_waiting();
  }
}

void AudioEngine::trigger_pad(std::string_view pad_id) {
  soundboard_.trigger(pad_id);
}
void AudioEngine::stop_pad(std::string_view pad_id) {
  soundboard_.stop(pad_id);
}
void AudioEngine::set_pad_loop(std::string_view pad_id, bool looping) {
  soundboard_.set_loop(pad_id, looping);
}
void AudioEngine::set_pad_volume(std::string_view pad_id, float gain) {
  soundboard_.set_pad_volume(pad_id, gain);
}
void AudioEngine::set_soundboard_volume(float gain) {
  soundboard_.set_master_volume(gain);
}
void AudioEngine::set_pad_fadein(std::string_view pad_id, std::uint32_t ms) {
  soundboard_.set_fade_in(pad_id, ms);
}
void AudioEngine::set_pad_fadeout(std::string_view pad_id, std::uint32_t ms) {
  soundboard_.set_fade_out(pad_id, ms);
}

std::vector<BankInfo> AudioEngine::get_soundboard_banks() {
  return soundboard_.banks();
}
std::vector<SoundPadInfo> AudioEngine::get_soundboard_bank_pads(std::string_view bank_id) {
  return soundboard_.bank_pads(bank_id);
}
// Only asks whether the bank exists; no current bank is recorded at this level.
bool AudioEngine::switch_soundboard_bank(std::string_view bank_id) {
  return soundboard_.has_bank(bank_id);
}

std::expected<SoundPadInfo, std::string> AudioEngine::create_cart_pad(const db::DbCartPad& pad) {
  return soundboard_.create_cart_pad(pad);
}
std::expected<SoundPadInfo, std::string> AudioEngine::update_cart_pad(const db::DbCartPad& pad) {
  return soundboard_.update_cart_pad(pad);
}
db::ChangeResult AudioEngine::delete_cart_pad(std::string_view pad_id) {
  return soundboard_.delete_cart_pad(pad_id);
}
// Three outcomes: an error text, success with a string, or success with an empty optional. Check
// both levels before using the string.
std::expected<std::optional<std::string>, std::string> AudioEngine::create_cart_bank(std::string_view name) {
  return soundboard_.create_cart_bank(name);
}
db::ChangeResult AudioEngine::delete_cart_bank(std::string_view bank_id) {
  return soundboard_.delete_cart_bank(bank_id);
}

std::expected<std::vector<SoundPadInfo>, std::string> AudioEngine::load_soundboard(
    const std::filesystem::path& manifest) {
  return soundboard_.load_from_manifest(manifest);
}

}  // namespace app_lib::app
