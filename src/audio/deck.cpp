#include "audio/deck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "support/json_record.h"
#include "support/text.h"
#include "support/utf8.h"

namespace app_lib::audio {
namespace {

std::uint64_t seconds_to_frame(double seconds, std::uint32_t rate) {
  double f = seconds * static_cast<double>(rate);
  if (!(f > 0)) return 0;  // negative and not-a-number
  if (f >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(f);
}

}  // namespace

std::string display_title(const std::string& tag_title, const std::string& path) {
  if (!support::is_blank(tag_title)) return tag_title;
  std::string stem = std::filesystem::path(path).stem().string();
  if (!stem.empty() && support::is_valid_utf8(stem)) return stem;
  return "Unknown";
}

DeckBuffer DeckBuffer::from_samples(std::string path, std::vector<float> samples, std::uint32_t rate, std::string title,
                                    std::string artist, std::string album) {
  DeckBuffer b;
  b.title = display_title(title, path);
  b.track_path = std::move(path);
  b.artist = std::move(artist);
  b.album = std::move(album);
  b.frames = samples.size() / 2;
  b.sample_rate = rate;
  b.duration = rate ? static_cast<double>(b.frames) / rate : 0.0;
  b.samples = std::make_shared<const std::vector<float>>(std::move(samples));
  return b;
}

support::Json DeckStateEvent::to_json() const {
  return support::RecordWriter()
      .field("deck", deck)
      .field("state", state)
      .field("current_time", current_time)
      .field("duration", duration)
      .field("track_path", track_path)
      .field("title", title)
      .field("artist", artist)
      .field("album", album)
      .done();
}

void DeckControl::load_buffer(DeckBuffer b) {
  drop_swap_leftovers();
  {
    std::lock_guard lock(meta_mutex);
    meta = DeckMeta{std::move(b.track_path), std::move(b.title), std::move(b.artist),
                    std::move(b.album),      b.duration,         b.sample_rate};
  }
  SampleList old;
  {
    // The position and flags change under the buffer lock, which the render
    // callback holds while it advances the position: no block of the old track
    // can move the new one away from frame 0.
    std::lock_guard lock(buffer_mutex);
    total_frames.store(b.frames, std::memory_order_release);
    position.store(0, std::memory_order_relaxed);
    playing.store(false, std::memory_order_relaxed);
    finished.store(false, std::memory_order_relaxed);
    old = std::exchange(buffer, std::move(b.samples));
  }
  // `old` is released here, off the real-time thread.
}

void DeckControl::unload() {
  drop_swap_leftovers();
  SampleList old;
  {
    std::lock_guard lock(buffer_mutex);
    playing.store(false, std::memory_order_relaxed);
    position.store(0, std::memory_order_relaxed);
    finished.store(false, std::memory_order_relaxed);
    total_frames.store(0, std::memory_order_release);
    old = std::exchange(buffer, nullptr);
  }
  std::lock_guard lock(meta_mutex);
  meta = DeckMeta{};
}

void DeckControl::seek(double seconds) {
  std::uint32_t rate;
  {
    std::lock_guard lock(meta_mutex);
    rate = meta.sample_rate;
  }
  if (rate == 0) return;
  std::uint64_t total = total_frames.load(std::memory_order_acquire);
  std::uint64_t last = total == 0 ? 0 : total - 1;
  position.store(std::min(seconds_to_frame(seconds, rate), last), std::memory_order_relaxed);
}

void DeckControl::play() {
  std::uint64_t total = total_frames.load(std::memory_order_acquire);
  if (total == 0) return;
  if (position.load(std::memory_order_relaxed) >= total) position.store(0, std::memory_order_relaxed);
  finished.store(false, std::memory_order_relaxed);
  playing.store(true, std::memory_order_release);
}

void DeckControl::pause() {
  playing.store(false, std::memory_order_relaxed);
}

void DeckControl::stop() {
  playing.store(false, std::memory_order_relaxed);
  position.store(0, std::memory_order_relaxed);
  finished.store(false, std::memory_order_relaxed);
}

DeckMeta DeckControl::meta_copy() const {
  std::lock_guard lock(meta_mutex);
  return meta;
}

DeckStateEvent DeckControl::state_event(std::string_view name) const {
  bool is_playing = playing.load(std::memory_order_acquire);
  bool is_finished = finished.load(std::memory_order_relaxed);
  std::uint64_t pos = position.load(std::memory_order_relaxed);
  std::uint64_t total = total_frames.load(std::memory_order_acquire);
  DeckMeta m = meta_copy();
  DeckStateEvent e;
  e.deck = std::string(name);
  e.state = total == 0 ? "stopped" : is_finished ? "ended" : is_playing ? "playing" : "paused";
  e.current_time = m.sample_rate ? static_cast<double>(pos) / m.sample_rate : 0.0;
  e.duration = m.duration;
  e.track_path = std::move(m.track_path);
  e.title = std::move(m.title);
  e.artist = std::move(m.artist);
  e.album = std::move(m.album);
  return e;
}

void DeckControl::read_block(float* out, std::size_t frames) {
  std::memset(out, 0, 2 * frames * sizeof(float));
  if (!playing.load(std::memory_order_acquire)) return;
  std::unique_lock lock(buffer_mutex, std::try_to_lock);
  if (!lock.owns_lock() || !buffer) return;
  // A load may have stopped the deck between the check above and the lock: only a
  // deck still playing under the lock may move the new track away from frame 0.
  if (!playing.load(std::memory_order_acquire)) return;
  const std::vector<float>& track = *buffer;
  std::uint64_t pos = position.load(std::memory_order_relaxed);
  std::uint64_t start = 2 * pos;
  std::size_t n =
      start >= track.size() ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(2 * frames, track.size() - start));
  if (n) std::memcpy(out, track.data() + start, n * sizeof(float));
  std::uint64_t next = pos + n / 2;
  // A seek or stop made while this block was read wins over the advance.
  if (!position.compare_exchange_strong(pos, next, std::memory_order_relaxed)) return;
  if (next < total_frames.load(std::memory_order_relaxed)) return;
  if (swap_in_pending()) {
    // The next track starts in the very frame after the last one of this track.
    const std::vector<float>& following = *buffer;
    std::size_t done = n / 2;
    std::size_t rest = std::min<std::size_t>(frames - done, following.size() / 2);
    if (rest) std::memcpy(out + 2 * done, following.data(), 2 * rest * sizeof(float));
    position.store(rest, std::memory_order_relaxed);
    if (rest < total_frames.load(std::memory_order_relaxed)) return;
  }
  playing.store(false, std::memory_order_relaxed);
  finished.store(true, std::memory_order_relaxed);
  position.store(0, std::memory_order_relaxed);
}

bool DeckControl::swap_in_pending() {
  // Called by the callback with buffer_mutex held; moves shared pointers only, so
  // nothing is allocated or freed here.
  std::unique_lock lock(pending_mutex, std::try_to_lock);
  if (!lock.owns_lock() || !pending || !pending->samples || retired || swapped.load(std::memory_order_relaxed))
    return false;
  if (pending->sample_rate != engine_rate.load(std::memory_order_relaxed) || pending->frames == 0) return false;
  retired = std::move(buffer);
  buffer = std::move(pending->samples);
  total_frames.store(pending->frames, std::memory_order_release);
  swapped.store(true, std::memory_order_release);
  return true;
}

void DeckControl::set_pending(DeckBuffer next) {
  std::optional<DeckBuffer> old;
  {
    std::lock_guard lock(pending_mutex);
    // After a swap the metadata waiting in `pending` belongs to the track on air.
    if (swapped.load(std::memory_order_acquire)) return;
    old = std::exchange(pending, std::move(next));
  }
}

std::optional<DeckBuffer> DeckControl::take_pending() {
  std::lock_guard lock(pending_mutex);
  if (swapped.load(std::memory_order_acquire)) return std::nullopt;
  return std::exchange(pending, std::nullopt);
}

bool DeckControl::has_pending() const {
  std::lock_guard lock(pending_mutex);
  return pending && pending->samples && !swapped.load(std::memory_order_acquire);
}

bool DeckControl::finish_swap() {
  if (!swapped.load(std::memory_order_acquire)) return false;
  std::optional<DeckBuffer> on_air;
  SampleList old;
  {
    std::lock_guard lock(pending_mutex);
    if (!swapped.load(std::memory_order_acquire)) return false;
    on_air = std::exchange(pending, std::nullopt);
    old = std::exchange(retired, nullptr);
    swapped.store(false, std::memory_order_release);
  }
  if (on_air) {
    std::lock_guard lock(meta_mutex);
    meta = DeckMeta{std::move(on_air->track_path), std::move(on_air->title), std::move(on_air->artist),
                    std::move(on_air->album),      on_air->duration,         on_air->sample_rate};
  }
  return true;  // `old` (the track that ended) is freed here, off the real-time thread
}

void DeckControl::drop_swap_leftovers() {
  std::optional<DeckBuffer> stale;
  SampleList old;
  std::lock_guard lock(pending_mutex);
  if (!swapped.load(std::memory_order_acquire)) return;
  stale = std::exchange(pending, std::nullopt);
  old = std::exchange(retired, nullptr);
  swapped.store(false, std::memory_order_release);
}

}  // namespace app_lib::audio
