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

DeckBuffer DeckBuffer::from_samples(std::string path, std::vector<float> samples, std::uint32_t rate,
                                    const std::string& title, std::string artist, std::string album) {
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
  support::RecordWriter w;
  w.field("deck", support::deck_name(deck))
      .field("state", state)
      .field("current_time", current_time)
      .field("duration", duration)
      .field("track_path", track_path)
      .field("title", title)
      .field("artist", artist)
      .field("album", album);
  if (error) w.field("error", *error);
  return w.done();
}

void DeckControl::publish_on_air(SampleList samples, std::uint64_t frames, std::uint64_t generation) {
  auto record = std::make_unique<OnAir>();
  record->samples = std::move(samples);
  record->frames = frames;
  record->generation = generation;
  on_air_.publish(std::move(record));
}

void DeckControl::load_buffer(DeckBuffer b) {
  std::lock_guard order(writer_);
  drop_swap_leftovers();
  // The metadata stays locked until the resets are done, so a state asked meanwhile is
  // the old track where it stood or the new one at frame 0, never the new track at the
  // old one's place.
  std::lock_guard described(meta_mutex);
  meta = DeckMeta{std::move(b.track_path), std::move(b.title), std::move(b.artist),
                  std::move(b.album),      b.duration,         b.sample_rate};
  // The new track is published before its generation: a callback that sees the new
  // generation finds the track waiting. The old one is freed by a later publish, here.
  const std::uint64_t generation = generation_.load(std::memory_order_relaxed) + 1;
  publish_on_air(std::move(b.samples), b.frames, generation);
  std::lock_guard lock(transport_);
  // Under the transport lock, which the callback holds while it ends a track: no block
  // of the old track can stop or rewind the new one. The deck stops before the new
  // generation shows, so a callback that sees it never plays the new track on, and
  // the rewind comes after, so a block that saw the rewind also sees the generation.
  playing.store(false, std::memory_order_relaxed);
  finished.store(false, std::memory_order_relaxed);
  total_frames.store(b.frames, std::memory_order_release);
  generation_.store(generation, std::memory_order_release);
  position.store(0, std::memory_order_release);
}

void DeckControl::unload() {
  std::lock_guard order(writer_);
  drop_swap_leftovers();
  // As a load: the metadata and the resets change together (load_buffer).
  std::lock_guard described(meta_mutex);
  meta = DeckMeta{};
  const std::uint64_t generation = generation_.load(std::memory_order_relaxed) + 1;
  publish_on_air(nullptr, 0, generation);
  std::lock_guard lock(transport_);
  // In the order of a load's resets (load_buffer).
  playing.store(false, std::memory_order_relaxed);
  finished.store(false, std::memory_order_relaxed);
  total_frames.store(0, std::memory_order_release);
  generation_.store(generation, std::memory_order_release);
  position.store(0, std::memory_order_release);
}

void DeckControl::reclaim() {
  on_air_.reclaim();
  next_.reclaim();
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

DeckStateEvent DeckControl::state_event(support::Deck deck) const {
  // Read with the metadata held: a load or unload changes both under it.
  std::unique_lock described(meta_mutex);
  bool is_playing = playing.load(std::memory_order_acquire);
  bool is_finished = finished.load(std::memory_order_relaxed);
  std::uint64_t pos = position.load(std::memory_order_relaxed);
  std::uint64_t total = total_frames.load(std::memory_order_acquire);
  DeckMeta m = meta;
  described.unlock();
  DeckStateEvent e;
  e.deck = deck;
  e.state = total == 0 ? "stopped" : is_finished ? "ended" : is_playing ? "playing" : "paused";
  e.current_time = m.sample_rate ? static_cast<double>(pos) / m.sample_rate : 0.0;
  e.duration = m.duration;
  e.track_path = std::move(m.track_path);
  e.title = std::move(m.title);
  e.artist = std::move(m.artist);
  e.album = std::move(m.album);
  return e;
}

void DeckControl::read_block(float* out, std::size_t frames) noexcept {
  std::memset(out, 0, 2 * frames * sizeof(float));
  const std::uint64_t generation = generation_.load(std::memory_order_acquire);
  // Taken also while the deck is paused, so the track it replaced can be freed.
  auto on_air = on_air_.read();
  if (!playing.load(std::memory_order_acquire)) return;
  // A track loaded since is taken at the next block, when the load's publish has freed
  // the retired place; until then the deck is stopped by that load anyway.
  if (!on_air || !on_air->samples || on_air->generation != generation) return;
  const std::vector<float>& track = *on_air->samples;
  const DeckPosition::Word seen = position.snapshot();
  // A load's rewind that this snapshot already saw: the load's stop stands.
  if (generation_.load(std::memory_order_acquire) != generation) return;
  std::uint64_t pos = DeckPosition::frames_of(seen);
  std::uint64_t start = 2 * pos;
  std::size_t n =
      start >= track.size() ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(2 * frames, track.size() - start));
  if (n) std::memcpy(out, track.data() + start, n * sizeof(float));
  std::uint64_t next = pos + n / 2;
  // A seek, stop or load made while this block was read wins over the advance.
  if (!position.advance(seen, next)) return;
  if (generation_.load(std::memory_order_acquire) != generation) return;
  if (next < total_frames.load(std::memory_order_relaxed)) return;

  // The end of the track: a load or unload holding the transport now has the last word.
  std::unique_lock lock(transport_, std::try_to_lock);
  if (!lock.owns_lock() || generation_.load(std::memory_order_relaxed) != generation) return;
  if (swap_in_pending(*on_air)) {
    // The next track starts in the very frame after the last one of this track.
    const std::vector<float>& following = *on_air->samples;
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

bool DeckControl::swap_in_pending(OnAir& on_air) noexcept {
  // Moves and copies shared pointers only: the ended track stays referenced by the
  // record, the next one by its own, so nothing is allocated or freed here.
  if (on_air.ended || handed_.load(std::memory_order_acquire)) return false;
  auto next = next_.read();
  if (!next || !next->buffer.samples || next->buffer.frames == 0 ||
      next->buffer.sample_rate != engine_rate.load(std::memory_order_relaxed))
    return false;
  on_air.ended = std::move(on_air.samples);
  on_air.samples = next->buffer.samples;
  on_air.frames = next->buffer.frames;
  total_frames.store(next->buffer.frames, std::memory_order_release);
  handed_.store(next.release(), std::memory_order_release);
  return true;
}

void DeckControl::set_pending(DeckBuffer next) {
  std::lock_guard order(writer_);
  // After a swap the metadata waiting to be finished belongs to the track on air.
  if (handed_.load(std::memory_order_acquire)) return;
  next_.publish(std::make_unique<Upcoming>(Upcoming{next}));
  pending_ = std::move(next);
}

std::optional<DeckBuffer> DeckControl::take_pending() {
  std::lock_guard order(writer_);
  if (handed_.load(std::memory_order_acquire)) return std::nullopt;
  if (pending_) next_.publish(std::make_unique<Upcoming>());
  return std::exchange(pending_, std::nullopt);
}

bool DeckControl::has_pending() const {
  std::lock_guard order(writer_);
  return pending_ && pending_->samples && !handed_.load(std::memory_order_acquire);
}

bool DeckControl::finish_swap() {
  if (!handed_.load(std::memory_order_acquire)) return false;
  std::unique_ptr<Upcoming> on_air;
  {
    std::lock_guard order(writer_);
    on_air.reset(handed_.exchange(nullptr, std::memory_order_acq_rel));
    if (!on_air) return false;
    pending_.reset();
    next_.publish(std::make_unique<Upcoming>());
    // The same samples the callback plays now, in a record of their own: the one that
    // still holds the ended track goes back and is freed off the real-time thread.
    publish_on_air(on_air->buffer.samples, on_air->buffer.frames, generation_.load(std::memory_order_relaxed));
  }
  DeckBuffer& b = on_air->buffer;
  std::lock_guard lock(meta_mutex);
  meta = DeckMeta{std::move(b.track_path), std::move(b.title), std::move(b.artist),
                  std::move(b.album),      b.duration,         b.sample_rate};
  return true;
}

void DeckControl::drop_swap_leftovers() {
  // The caller holds writer_. Without a swap a waiting track stays (its playlist decides).
  Upcoming* handed = handed_.exchange(nullptr, std::memory_order_acq_rel);
  if (!handed) return;
  delete handed;
  pending_.reset();
}

}  // namespace app_lib::audio
