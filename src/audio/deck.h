// A playback deck: one whole track in memory (interleaved stereo at the engine
// rate), its metadata, a play position in frames and the playing/finished flags.
//
//   auto deck = DeckControl::create();
//   deck->load_buffer(std::move(decoded));     // paused at frame 0
//   deck->play();  deck->seek(12.5);  deck->state_event("A").to_json();
//   deck->read_block(out, frames);             // render callback only
//
// Thread contract: transport operations, load_buffer, unload and state_event may be
// called from any non-real-time thread; `buffer` and `meta` each have their own
// short mutex, never held together and never held while decoding. read_block is
// the render callback's: it only try-locks `buffer` and never allocates or frees.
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

#include "audio/rt_lock.h"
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
                                 std::string title = {}, std::string artist = {}, std::string album = {});
};

// The title shown for a track: the tag title unless empty after trimming white
// space, else the file name without directory and last extension, else "Unknown".
std::string display_title(const std::string& tag_title, const std::string& path);

struct DeckStateEvent {
  std::string deck;
  std::string state;
  double current_time = 0;
  double duration = 0;
  std::string track_path;
  std::string title;
  std::string artist;
  std::string album;

  support::Json to_json() const;
};

class DeckControl {
 public:
  static std::shared_ptr<DeckControl> create() { return std::make_shared<DeckControl>(); }

  void load_buffer(DeckBuffer buffer);
  void unload();
  void seek(double seconds);
  void play();
  void pause();
  void stop();
  DeckStateEvent state_event(std::string_view name) const;
  DeckMeta meta_copy() const;

  // The pre-decoded next track: stores it (dropping one already there), takes it out,
  // tells whether one is waiting (samples not yet on air).
  void set_pending(DeckBuffer next);
  std::optional<DeckBuffer> take_pending();
  bool has_pending() const;
  // After the callback moved the pending track on air: its metadata becomes the deck's
  // and the track it replaced is freed here. False when nothing was swapped.
  bool finish_swap();

 private:
  bool swap_in_pending();  // the callback's half of the gapless change
  // A load or unload after a swap the reporter has not finished: the new track decides.
  void drop_swap_leftovers();

 public:
  // Real-time: copies up to `frames` frames from the play position into `out`
  // (2 × frames samples, zeroed beyond the track) and advances the position;
  // at the end the deck stops, is marked finished and rewinds to 0.
  void read_block(float* out, std::size_t frames);

  // Fields, in the order the rest of the engine names them.
  mutable RtLock buffer_mutex;  // the render callback only try-locks it
  SampleList buffer;            // behind buffer_mutex
  std::atomic<std::uint64_t> position{0};
  std::atomic<std::uint64_t> total_frames{0};
  mutable std::mutex meta_mutex;
  DeckMeta meta;  // behind meta_mutex
  std::atomic<bool> playing{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> predecoding{false};
  // The next track decoded ahead (a playlist's next entry). When the playing track ends
  // inside a block and this holds samples at `engine_rate`, the callback moves them on
  // air in the same block (no gap) and the track it played into `retired`; it then sets
  // `swapped`, and the reporter frees `retired` and takes over the metadata that stays
  // behind in `pending` (finish_swap). Both behind pending_mutex, which the callback
  // only try-locks while it holds buffer_mutex (buffer, then pending; never the reverse).
  mutable RtLock pending_mutex;
  std::optional<DeckBuffer> pending;
  SampleList retired;
  std::atomic<bool> swapped{false};
  // The rate a pending buffer must have to go on air (the stream's rate).
  std::atomic<std::uint32_t> engine_rate{0};
  // Every load request and unload takes a new ticket; a decode that finishes
  // with an older ticket is discarded, so the most recent request wins.
  std::atomic<std::uint64_t> load_ticket{0};
  std::mutex install_mutex;  // makes "ticket still current" and the install one step
};

// "A" exactly is deck A; any other text is deck B.
inline bool is_deck_b(std::string_view deck) {
  return deck != "A";
}

}  // namespace app_lib::audio
