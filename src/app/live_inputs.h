// Live inputs: the eight input slots opened on input devices (and network streams),
// their stored configurations, pre-fade listen on a second output device, and the
// talkback input. Every renderer of the programme holds the slots and the PFL copies
// (links()); this object opens and closes what feeds them and announces each slot's
// state as "mic-state-changed".
//
//   LiveInputs inputs(host, events.slot(), storage, [&] { return mixer.sample_rate(); });
//   DeckMixer mixer(..., inputs.links(), ...);          // renderers read the slots
//   inputs.open_mic(1, "Monitor of Studio");            // "mic2"; the old input keeps
//                                                       // sounding until this one runs
//   inputs.select_pfl_device("Headphones");
//
// Thread contract: any non-real-time thread. Each slot's open input sits behind its own
// mutex (held for the swap only, the event is sent before it is taken); the PFL and
// talkback streams behind theirs. Opening a device asks the sound server and waits for
// the stream to start; a replaced stream is stopped outside every lock. The stored slot
// configurations are rows of the engine database, each read or written under the
// database slot for one statement (no slot lock is held then).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/events.h"
#include "audio/audio_host.h"
#include "audio/guarded.h"
#include "audio/input_links.h"
#include "audio/stream_input.h"
#include "audio/talkback.h"
#include "db/mic_slots.h"
#include "support/deck.h"

namespace app_lib::app {

// The open input of a slot; dropping it ends the input (the device stream stops, a
// network ingest is told to stop).
struct MicActive {
  std::unique_ptr<audio::AudioStream> device;
  std::unique_ptr<audio::StreamIngest> ingest;
  std::string device_name;  // the device, or the stream address as shown
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;

  MicActive() = default;
  MicActive(const MicActive&) = delete;
  MicActive& operator=(const MicActive&) = delete;
  ~MicActive();
};

class EngineStorage;

class LiveInputs {
 public:
  // `storage` outlives this object.
  LiveInputs(std::shared_ptr<audio::AudioHost> host, std::shared_ptr<AppHandleSlot> events,
             const EngineStorage& storage, std::function<std::uint32_t()> engine_rate);
  ~LiveInputs();
  LiveInputs(const LiveInputs&) = delete;
  LiveInputs& operator=(const LiveInputs&) = delete;

  const audio::InputLinks& links() const { return links_; }

  // ---- input slots (live_inputs.cpp) ----
  // No name: the default input device; else the input device of exactly that name.
  // On success "mic-state-changed" says "open"; on failure the slot keeps what it had.
  // A name starting "http://" or "https://" is a network stream: the answer comes at
  // once and the outcome later as "mic-state-changed", "open" or "error" (with its
  // text); the slot keeps what it had until the stream decodes.
  std::expected<void, std::string> open_mic(std::size_t slot, const std::optional<std::string>& name);
  // Always announces "closed", also for a slot that was not open.
  void close_mic(std::size_t slot);
  void set_mic_gain(std::size_t slot, float value);  // clamped to 0..2
  void set_mic_mute(std::size_t slot, bool muted);
  void set_mic_monitor(std::size_t slot, bool enabled);

  // ---- stored slot configurations (live_inputs.cpp) ----
  // Without a database the list is empty and the writes answer "Database is not ready
  // or failed to open"; a write the database refuses answers its error.
  std::vector<db::DbMicSlotConfig> list_mic_slots() const;
  std::expected<void, std::string> save_mic_slot(const db::DbMicSlotConfig& slot);
  std::expected<void, std::string> delete_mic_slot(std::string_view slot_key);

  // ---- pre-fade listen (live_pfl.cpp) ----
  // "PFL device not found: {}", "No output device found for PFL", "Failed to build PFL
  // output stream: {}", "Failed to start PFL output stream: {}"; a failure keeps the
  // stream that runs.
  std::expected<void, std::string> select_pfl_device(std::string_view name);
  void set_pfl_volume(float value);  // clamped to 0..2
  void set_pfl_split_cue(bool enabled);
  void set_pfl(support::Deck deck, bool enabled);

  // ---- talkback (live_pfl.cpp) ----
  // "Device not found: {}", "No default input device", "Failed to build input stream: {}",
  // "Failed to start input stream: {}"; a failure keeps the talkback input that runs.
  std::expected<void, std::string> open_talkback(std::string_view name);
  void close_talkback();
  void set_talkback_active(bool active);
  void set_talkback_gain(float value);  // clamped to 0..2

  // Stops every input, PFL and talkback stream (the engine's destructor).
  void stop_all();

  // Test access.
  const std::shared_ptr<audio::TalkbackControl>& talkback() const { return talkback_; }

 private:
  void emit_state(std::size_t slot, std::string_view state, std::string_view device_name, std::uint32_t rate,
                  std::uint32_t channels);
  std::expected<std::unique_ptr<MicActive>, std::string> open_device_slot(std::size_t slot,
                                                                          const std::optional<std::string>& name);
  // Puts `active` on the slot (dropping what it had) and announces it open.
  void adopt(std::size_t slot, std::unique_ptr<MicActive> active);
  // ---- network streams (live_stream.cpp) ----
  std::expected<void, std::string> open_stream(std::size_t slot, const std::string& url);
  bool stream_ready(std::size_t slot, std::uint64_t ticket, const std::string& shown, std::uint32_t rate,
                    support::SampleConsumer ring);
  void stream_failed(std::size_t slot, std::uint64_t ticket, const std::string& shown, const std::string& error);
  // Ends the slot's connection attempt, if any: answers it for the caller to drop
  // outside every lock (dropping it waits for its thread).
  std::unique_ptr<audio::StreamIngest> cancel_pending(std::size_t slot);

  std::shared_ptr<audio::AudioHost> host_;
  std::shared_ptr<AppHandleSlot> events_;
  const EngineStorage& storage_;
  std::function<std::uint32_t()> engine_rate_;
  audio::InputLinks links_ = audio::InputLinks::fresh();
  // Lock order: a slot's order mutex, then the connection attempts, then its input.
  std::array<std::mutex, audio::kInputSlots> slot_order_;
  std::mutex connecting_mutex_;  // guards connecting_ and tickets_
  std::array<std::unique_ptr<audio::StreamIngest>, audio::kInputSlots> connecting_;
  std::array<std::uint64_t, audio::kInputSlots> tickets_{};
  std::array<audio::Guarded<std::unique_ptr<MicActive>>, audio::kInputSlots> mic_inputs_;
  audio::Guarded<std::unique_ptr<audio::AudioStream>> pfl_stream_;
  std::shared_ptr<audio::TalkbackControl> talkback_ = std::make_shared<audio::TalkbackControl>();
  struct TalkbackActive {
    std::string device_name;
    std::unique_ptr<audio::AudioStream> stream;
  };
  audio::Guarded<std::unique_ptr<TalkbackActive>> talkback_input_;
};

// Levels set by the operator: below 0 gives 0, above 2 gives 2 (NaN gives 0).
float clamp_level(float value);

}  // namespace app_lib::app
