// A playback deck: one whole track in memory (interleaved stereo at the engine
// rate), its metadata, a play position in frames and the playing/finished flags.
//
//   auto deck = DeckControl::create();
//   deck->load_buffer(std::move(decoded));     // paused at frame 0
//   deck->play();  deck->seek(12.5);  deck->state_event(support::Deck::A).to_json();
//   deck->read_block(out, frames);             // render callback only
//
// Thread contract: transport operations, load_buffer, unload, the pending-track
// operations and state_event may be called from any non-real-time thread; they never
// hold a lock while decoding. read_block is the render callback's: the track on air
// and the next track are published whole (rt_swap.h), so no edit ever keeps the deck
// from the callback, and it never allocates or frees. The one lock it shares is the
// transport RtLock, which a load or unload holds for its few resetting stores and
// which the callback only try-locks to end a track (a load replacing that track
// meanwhile has the last word, and the callback ends it a block later otherwise).
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "audio/deck_position.h"
#include "support/deck.h"
#include "audio/rt_lock.h"
#include "audio/rt_swap.h"
#include "support/json_value.h"

namespace app_lib::audio {

using SampleList = std::shared_ptr<const std::vector<float>>;

struct DeckMeta {
  std::string track_path;
  std::string title;
  std::string artist;
  std::string album;
  double duration = 0;
  std::uint32_t sample_rate = 0;
};

// A decoded track ready for a deck.
struct DeckBuffer {
  std::string track_path;
  std::string title;
  std::string artist;
  std::string album;
  SampleList samples;
  std::uint64_t frames = 0;
  double duration = 0;
  std::uint32_t sample_rate = 0;

  // Decodes the whole file, converts it to the engine rate and reads its tags (deck_loader.cpp).
  // A stop request on `stop` ends it early with media::cancelled_text (a superseded load).
  static std::expected<DeckBuffer, std::string> load(const std::string& path, std::uint32_t engine_rate,
                                                     std::stop_token stop = {});
  // Wraps samples already at `rate`; the title rule of `load` applies to `title`.
  static DeckBuffer from_samples(std::string path, std::vector<float> samples, std::uint32_t rate,
                                 const std::string& title = {}, std::string artist = {}, std::string album = {});
};

// The title shown for a track: the tag title unless empty after trimming white
// space, else the file name without directory and last extension, else "Unknown".
std::string display_title(const std::string& tag_title, const std::string& path);

struct DeckStateEvent {
  support::Deck deck = support::Deck::A;
  std::string state;
  double current_time = 0;
  double duration = 0;
  std::string track_path;
  std::string title;
  std::string artist;
  std::string album;
  // Why a load failed; written (after "album") only in that "error" event.
  std::optional<std::string> error;

  support::Json to_json() const;
};

class DeckControl {
 public:
  static std::shared_ptr<DeckControl> create() { return std::make_shared<DeckControl>(); }
  DeckControl() = default;
  ~DeckControl() { delete handed_.load(std::memory_order_acquire); }
  DeckControl(const DeckControl&) = delete;
  DeckControl& operator=(const DeckControl&) = delete;

  void load_buffer(DeckBuffer buffer);
  void unload();
  void seek(double seconds);
  void play();
  void pause();
  void stop();
  DeckStateEvent state_event(support::Deck deck) const;
  DeckMeta meta_copy() const;

  // The pre-decoded next track: stores it (dropping one already there), takes it out,
  // tells whether one is waiting (samples not yet on air).
  void set_pending(DeckBuffer next);
  std::optional<DeckBuffer> take_pending();
  bool has_pending() const;
  // After the callback moved the pending track on air: its metadata becomes the deck's
  // and the track it replaced is freed here. False when nothing was swapped.
  bool finish_swap();
  // Frees what the callback let go of since the last edit (the reporter's tick).
  void reclaim();

  // Real-time: copies up to `frames` frames from the play position into `out`
  // (2 × frames samples, zeroed beyond the track) and advances the position;
  // at the end the deck stops, is marked finished and rewinds to 0.
  void read_block(float* out, std::size_t frames) noexcept;

  // Fields, in the order the rest of the engine names them.
  DeckPosition position;
  std::atomic<std::uint64_t> total_frames{0};
  mutable std::mutex meta_mutex;
  DeckMeta meta;  // behind meta_mutex
  std::atomic<bool> playing{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> predecoding{false};
  // The rate a pending buffer must have to go on air (the stream's rate).
  std::atomic<std::uint32_t> engine_rate{0};
  // Every load request and unload takes a new ticket; a decode that finishes
  // with an older ticket is discarded, so the most recent request wins.
  std::atomic<std::uint64_t> load_ticket{0};
  std::mutex install_mutex;  // makes "ticket still current" and the install one step

 private:
  // The track on air as the callback holds it. A load publishes a new one with the
  // next generation; the callback plays only the one of the current generation.
  struct OnAir {
    SampleList samples;  // none: no track
    std::uint64_t frames = 0;
    std::uint64_t generation = 0;
    SampleList ended;  // the track a gapless change took off air, freed with this record
  };
  // The next track decoded ahead (a playlist's next entry), whole with its metadata.
  // When the playing track ends inside a block and this holds samples at
  // `engine_rate`, the callback moves them on air in the same block (no gap), takes
  // the record out of its cell and leaves it in `handed_`; the reporter then makes its
  // metadata the deck's (finish_swap) and frees it.
  struct Upcoming {
    DeckBuffer buffer;
  };

  // The callback's half of the gapless change; the transport lock is held.
  bool swap_in_pending(OnAir& on_air) noexcept;
  // A load or unload after a swap the reporter has not finished: the new track decides.
  void drop_swap_leftovers();
  void publish_on_air(SampleList samples, std::uint64_t frames, std::uint64_t generation);

  std::atomic<std::uint64_t> generation_{0};
  RtLock transport_;  // a load's or unload's resetting stores, and the callback's end of a track
  RtSwap<OnAir> on_air_{std::make_unique<OnAir>()};
  RtSwap<Upcoming> next_{std::make_unique<Upcoming>()};
  std::atomic<Upcoming*> handed_{nullptr};  // swapped in by the callback, not yet finished
  mutable std::mutex writer_;               // orders loads, unloads and the pending track
  std::optional<DeckBuffer> pending_;       // behind writer_: the writer's copy of next_
};

}  // namespace app_lib::audio
