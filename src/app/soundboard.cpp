// The soundboard's voices, lists and the loading of one pad.
#include "app/soundboard.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "app/soundboard_decode.h"

namespace app_lib::app {

// Maps pad ids to voice slots, passes playback commands to those voices, and keeps the pad and
// bank lists in step with the sounds they hold. A command looks its slot up under the lists' lock,
// releases that lock and then works on the voice. A load runs in two steps: prepare picks a slot,
// decodes and checks without changing the pad's voice or record, and commit installs the sound and
// updates map, list and bank counts under one lock. Eviction undoes a commit. Callers must hold
// the load lock from prepare through commit, or the chosen slot could be taken in between.
Soundboard::Soundboard(std::shared_ptr<audio::PadVoices> voices, std::function<std::uint32_t()> decode_rate)
    : voices_(std::move(voices)), decode_rate_(std::move(decode_rate)) {}

// ---- voices ----------------------------------------------------------------------

std::optional<std::size_t> Soundboard::index_for(std::string_view pad_id) const {
  // The slot is returned by value, so the lock is gone before the caller touches the voice.
  std::lock_guard lock(lists_mutex_);
  auto it = lists_.slots.find(pad_id);
  if (it == lists_.slots.end()) return std::nullopt;
  return it->second;
}

// A pad fired before its sound was decoded decodes it first, so it still plays.
void Soundboard::trigger(std::string_view pad_id) {
  if (auto slot = index_for(pad_id)) {
    settle(*slot);
    voices_->players[*slot].trigger();
  }
}

// Unlike trigger, this does not settle the slot: a pad still waiting for its sound has nothing to
// stop, so no decode is started for it.
void Soundboard::stop(std::string_view pad_id) {
  if (auto slot = index_for(pad_id)) voices_->players[*slot].stop();
}

// The sound goes in first: installing it later would undo the change with the row's values.
void Soundboard::set_loop(std::string_view pad_id, bool looping) {
  if (auto slot = index_for(pad_id)) {
    settle(*slot);
    voices_->players[*slot].set_looping(looping);
  }
}

void Soundboard::set_pad_volume(std::string_view pad_id, float gain) {
  if (auto slot = index_for(pad_id)) {
    settle(*slot);
    voices_->players[*slot].set_gain(gain);
  }
}

void Soundboard::set_master_volume(float gain) {
  voices_->set_master_volume(gain);
}

// The value lasts until the pad is loaded again, since commit overwrites the whole record with one
// built from the row.
void Soundboard::set_fade_in(std::string_view pad_id, std::uint32_t ms) {
  std::lock_guard lock(lists_mutex_);
  auto it = std::find_if(lists_.pads.begin(), lists_.pads.end(), [&](const SoundPadInfo& p) { return p.id == pad_id; });
  if (it != lists_.pads.end()) it->fade_in_ms = ms;
}

void Soundboard::set_fade_out(std::string_view pad_id, std::uint32_t ms) {
  std::lock_guard lock(lists_mutex_);
  auto it = std::find_if(lists_.pads.begin(), lists_.pads.end(), [&](const SoundPadInfo& p) { return p.id == pad_id; });
  if (it != lists_.pads.end()) it->fade_out_ms = ms;
}

// ---- lists -----------------------------------------------------------------------

std::vector<BankInfo> Soundboard::banks() const {
  std::lock_guard lock(lists_mutex_);
  return lists_.banks;
}

// Pads come out in list order; an unknown bank gives an empty list.
std::vector<SoundPadInfo> Soundboard::bank_pads(std::string_view bank_id) const {
  std::lock_guard lock(lists_mutex_);
  std::vector<SoundPadInfo> out;
  for (const auto& p : lists_.pads)
    if (p.bank_id == bank_id) out.push_back(p);
  return out;
}

std::vector<SoundPadInfo> Soundboard::pads() const {
  std::lock_guard lock(lists_mutex_);
  return lists_.pads;
}

bool Soundboard::has_bank(std::string_view bank_id) const {
  std::lock_guard lock(lists_mutex_);
  return std::any_of(lists_.banks.begin(), lists_.banks.end(), [&](const BankInfo& b) { return b.id == bank_id; });
}

// ---- loading one pad ---------------------------------------------------------------

std::size_t Soundboard::bytes_in_use(std::optional<std::size_t> skip) const {
  // An empty skip differs from every index, so all voices are counted. Samples become bytes at the
  // end: 96000 samples of 4 bytes are 384000 bytes.
  std::size_t samples = 0;
  for (std::size_t i = 0; i < audio::kMaxPads; ++i)
    if (i != skip) samples += voices_->players[i].sample_count();
  return samples * sizeof(float);
}

std::expected<Soundboard::Prepared, std::string> Soundboard::prepare(const db::DbCartPad& pad) {
  // The budget counts every sound, also those of stored pads still waiting for theirs.
  decode_waiting();
  std::optional<std::size_t> slot;
  {
    // A pad that has a slot gets its new sound there; any other the lowest free slot.
    std::lock_guard lock(lists_mutex_);
    if (auto it = lists_.slots.find(pad.id); it != lists_.slots.end()) {
      slot = it->second;
    } else {
      // With slots 0, 1 and 3 taken, the scan stops at 2. The choice stays good after the lists'
      // lock is dropped, because only loads hand out slots and the load lock is held.
      std::array<bool, audio::kMaxPads> used{};
      for (const auto& [id, s] : lists_.slots) used[s] = true;
      for (std::size_t i = 0; i < used.size() && !slot; ++i)
        if (!used[i]) slot = i;
    }
  }
  if (!slot) return std::unexpected(full_text());

  auto decoded = decode_pad(pad.file_path, decode_rate_());
  // The length limit is tested first because it has its own message; the general failure below
  // would catch it too.
  if (!decoded && decoded.error().too_long) return std::unexpected(duration_text(decoded.error().seconds));
  if (!decoded)
    return std::unexpected(fmt::format("Failed to load audio '{}': {}", pad.file_path, decoded.error().error));

  // The slot's own sound is replaced, so it does not count.
  const std::size_t current = bytes_in_use(*slot);
  const std::size_t added = decoded->bytes();
  // A total exactly at the limit passes: with a 64 MiB budget and 60 MiB in use, a 4 MiB sound
  // fits and one sample more is refused.
  if (current + added > kMaxPadBytes) return std::unexpected(memory_text(added, current));
  return Prepared{*slot, std::move(decoded->sound)};
}

SoundPadInfo Soundboard::commit(Prepared prepared, const db::DbCartPad& pad) {
  SoundPadInfo info = pad_info_of(pad, true);
  audio::PadSound old;
  {
    std::lock_guard lock(lists_mutex_);
    // Voice, slot map and list change under the same lock, so no list reader sees one without the
    // others.
    old = voices_->players[prepared.slot].install(std::move(prepared.sound), pad.is_loop, static_cast<float>(pad.gain));
    lists_.slots[pad.id] = prepared.slot;
    auto count = [&](std::string_view bank_id, int delta) {
      auto b =
          std::find_if(lists_.banks.begin(), lists_.banks.end(), [&](const BankInfo& x) { return x.id == bank_id; });
      // A pad may name a bank that is not listed; then there is no count to change. The count also
      // stops at zero instead of wrapping.
      if (b == lists_.banks.end()) return;
      if (delta > 0)
        ++b->pad_count;
      else if (b->pad_count > 0)
        --b->pad_count;
    };
    // A pad loaded again keeps its place in the list; its bank count moves with it.
    auto it =
        std::find_if(lists_.pads.begin(), lists_.pads.end(), [&](const SoundPadInfo& p) { return p.id == pad.id; });
    if (it != lists_.pads.end()) {
      // This must run before the record is overwritten, which would lose the old bank id. Moving a
      // pad from a bank of 3 to a bank of 1 leaves 2 and 2; staying in the same bank nets to zero.
      count(it->bank_id, -1);
      *it = info;
      lists_.pads.erase(
          std::remove_if(std::next(it), lists_.pads.end(), [&](const SoundPadInfo& p) { return p.id == pad.id; }),
          lists_.pads.end());
    } else {
      lists_.pads.push_back(info);
    }
    count(pad.bank_id, +1);
  }
  return info;  // the old sound goes here, outside the locks
}

std::expected<SoundPadInfo, std::string> Soundboard::load_pad_into_slot(const db::DbCartPad& pad) {
  std::lock_guard load(load_mutex_);
  auto prepared = prepare(pad);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  return commit(std::move(*prepared), pad);
}

void Soundboard::evict_locked(Lists& lists, std::string_view pad_id, std::vector<audio::PadSound>& released) {
  if (auto it = lists.slots.find(pad_id); it != lists.slots.end()) {
    // The old sound is handed to the caller instead of being freed here, under the lock. The map
    // entry goes last, as its slot number is still needed for the waiting list.
    released.push_back(voices_->players[it->second].clear());
    lists.waiting.erase(it->second);  // a decode still running for it installs nothing
    lists.slots.erase(it);
  }
  auto first =
      std::find_if(lists.pads.begin(), lists.pads.end(), [&](const SoundPadInfo& p) { return p.id == pad_id; });
  if (first == lists.pads.end()) return;
  // Copied because the erase below destroys the record that holds it.
  const std::string bank_id = first->bank_id;
  lists.pads.erase(std::remove_if(first, lists.pads.end(), [&](const SoundPadInfo& p) { return p.id == pad_id; }),
                   lists.pads.end());
  auto b = std::find_if(lists.banks.begin(), lists.banks.end(), [&](const BankInfo& x) { return x.id == bank_id; });
  if (b != lists.banks.end() && b->pad_count > 0) --b->pad_count;
}

void Soundboard::evict_pad_slot(std::string_view pad_id) {
  // Declared before the lock so that it is destroyed after it: the lock is released first, then
  // the sound is freed.
  std::vector<audio::PadSound> released;
  std::lock_guard lock(lists_mutex_);
  evict_locked(lists_, pad_id, released);
}

}  // namespace app_lib::app
