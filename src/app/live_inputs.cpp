// Input slots on input devices: the configuration choice, the ring, the rumble filter's
// reset, the capture writer, the swap onto the slot and "mic-state-changed".
#include "app/live_inputs.h"

#include <cmath>

#include "app/engine_storage.h"
#include "audio/capture_writer.h"
#include "audio/device.h"
#include "audio/input_config.h"
#include "db/velko_db.h"
#include "support/json_record.h"
#include "support/log.h"

namespace app_lib::app {
namespace {
constexpr support::ModulePath kLog{__FILE__};
constexpr std::size_t kDeviceRingSamples = 48000;  // half a second of stereo at 48 kHz
}  // namespace

// The result lies in 0 to 2: 2.5 becomes 2 and -0.1 becomes 0. NaN needs its own test because both
// comparisons are false for it, so it would otherwise be returned unchanged.
float clamp_level(float value) {
  if (std::isnan(value) || value < 0.0f) return 0.0f;
  return value > 2.0f ? 2.0f : value;
}

MicActive::~MicActive() {
  ingest.reset();  // stops the ingest thread and waits for it
  device.reset();  // waits until its capture callback no longer runs
}

LiveInputs::LiveInputs(std::shared_ptr<audio::AudioHost> host, std::shared_ptr<AppHandleSlot> events,
                       const EngineStorage& storage, std::function<std::uint32_t()> engine_rate)
    : host_(std::move(host)), events_(std::move(events)), storage_(storage), engine_rate_(std::move(engine_rate)) {}

LiveInputs::~LiveInputs() {
  stop_all();
}

void LiveInputs::stop_all() {
  // The ingest that cancel_pending hands back is destroyed within the same statement, before the
  // next slot is handled.
  for (std::size_t slot = 0; slot < audio::kInputSlots; ++slot) cancel_pending(slot).reset();
  for (auto& entry : mic_inputs_) {
    // Declared outside the lock's block, so the input is destroyed after the mutex is released;
    // its destructor waits for a thread and a callback.
    std::unique_ptr<MicActive> gone;
    {
      std::lock_guard lock(entry.mutex);
      gone = std::move(entry.value);
    }
  }
  std::unique_ptr<audio::AudioStream> pfl;
  {
    std::lock_guard lock(pfl_stream_.mutex);
    pfl = std::move(pfl_stream_.value);
  }
  pfl.reset();
  close_talkback();
}

void LiveInputs::emit_state(std::size_t slot, std::string_view state, std::string_view device_name, std::uint32_t rate,
                            std::uint32_t channels) {
  // The views in the arguments need to live only for this call, because the builder runs, if at
  // all, before emit_built_to returns.
  emit_built_to(*events_, "mic-state-changed", [&] {
    return support::RecordWriter()
        .field("slot", audio::slot_name(slot))
        .field("state", state)
        .field("device_name", device_name)
        .field("sample_rate", rate)
        .field("channels", channels)
        .done();
  });
}

std::expected<void, std::string> LiveInputs::open_mic(std::size_t slot, const std::optional<std::string>& name) {
  if (slot >= audio::kInputSlots) return std::unexpected(std::string("Unknown input slot"));
  if (name && (name->starts_with("http://") || name->starts_with("https://"))) return open_stream(slot, *name);
  // Outlives the order lock below, so the replaced ingest is destroyed without holding up other
  // opens and closes of the slot.
  std::unique_ptr<audio::StreamIngest> superseded;
  {
    std::lock_guard order(slot_order_[slot]);
    // Opened before cancel_pending, so a device that fails to open leaves a pending stream
    // untouched.
    auto active = open_device_slot(slot, name);
    if (!active) return std::unexpected(std::move(active.error()));
    superseded = cancel_pending(slot);
    adopt(slot, std::move(*active));
  }
  return {};
}

void LiveInputs::adopt(std::size_t slot, std::unique_ptr<MicActive> active) {
  // Told before the exchange below, which moves the object away and leaves `active` null.
  emit_state(slot, "open", active->device_name, active->sample_rate, active->channels);
  std::unique_ptr<MicActive> previous;
  {
    std::lock_guard lock(mic_inputs_[slot].mutex);
    previous = std::exchange(mic_inputs_[slot].value, std::move(active));
  }
  previous.reset();  // the old input stops outside the lock
}

// Starts the device and points the slot's control at its ring, but does not store the MicActive:
// the caller passes it to adopt, which then drops the input it replaces.
std::expected<std::unique_ptr<MicActive>, std::string> LiveInputs::open_device_slot(
    std::size_t slot, const std::optional<std::string>& name) {
  // Read once, so the configuration choice, the writer and the filter all work with the same rate
  // even if the engine's changes meanwhile.
  const std::uint32_t engine_rate = engine_rate_();
  auto device = name ? audio::find_input_device_by_name(*host_, *name) : audio::default_input_device(*host_);
  if (!device) {
    if (name) return std::unexpected(fmt::format("Device not found: {}", *name));
    return std::unexpected(std::string("No default input device"));
  }
  const std::string display = device->name.value_or("unknown");
  auto chosen = audio::choose_input_config(*device, engine_rate);
  if (!chosen) return std::unexpected(std::string("No default input device"));
  if (chosen->engine_rate_refused && device->input_ranges && !device->input_ranges->empty())
    support::log_warn(kLog, "[mic] {}: no input config supports engine rate {}; opening at {} Hz instead", display,
                      engine_rate, chosen->rate);
  support::log_info(kLog, "[mic] {}: opening at {} Hz, {} ch (engine rate {} Hz)", display, chosen->rate,
                    chosen->channels, engine_rate);
  if (chosen->rate != engine_rate)
    support::log_warn(kLog, "[mic] {}: input rate {} Hz ≠ engine rate {} Hz — resampled to {} Hz", display,
                      chosen->rate, engine_rate, engine_rate);

  std::shared_ptr<audio::MicSlotControl> control = links_.slots[slot];
  auto [producer, consumer] = support::make_sample_ring(kDeviceRingSamples);
  // The two shared pointers point at gain and muted but share ownership of the whole control, so
  // it lives as long as the writer, and set_mic_gain and set_mic_mute reach a running input
  // without a reopen.
  auto writer = std::make_shared<audio::CaptureWriter>(
      std::move(producer), std::shared_ptr<const std::atomic<float>>(control, &control->gain),
      std::shared_ptr<const std::atomic<bool>>(control, &control->muted), false, chosen->channels, chosen->rate,
      engine_rate);
  // The stream takes the device's own format: with a 44100 Hz microphone and a 48000 Hz engine it
  // opens at 44100, and the writer was given both rates to bridge them.
  auto stream = host_->build_input_stream(
      *device, audio::StreamConfig{chosen->channels, chosen->rate, {}, audio::SampleFormat::F32, {}},
      audio::CaptureWriter::callback(writer),
      [](const std::string& error) { support::log_error(kLog, "[mic] Input stream error: {}", error); });
  if (!stream) return std::unexpected(fmt::format("Failed to build input stream: {}", stream.error()));
  if (auto played = (*stream)->play(); !played)
    return std::unexpected(fmt::format("Failed to start input stream: {}", played.error()));

  // The new input runs: only now does the slot switch to its ring, so a failed open
  // leaves the input the slot had on air.
  support::SampleConsumer old_ring;
  {
    std::lock_guard lock(control->consumer.mutex);
    old_ring = std::exchange(control->consumer.value, std::move(consumer));
  }
  // Describes the ring, not the device: a mono microphone still has 2 here, while its MicActive
  // reports 1.
  control->channels.store(2, std::memory_order_relaxed);
  control->input_rate.store(static_cast<float>(chosen->rate), std::memory_order_relaxed);
  {
    // The ring carries the engine rate whatever the device's, and so does the filter.
    std::lock_guard lock(control->hpf.mutex);
    // Starting each channel from zero keeps the previous input's filter history out of the new
    // one.
    for (auto& ch : control->hpf.value) ch = audio::HpfState{audio::hpf_coefficient(float(engine_rate)), 0, 0};
  }
  control->is_stream.store(false, std::memory_order_release);
  control->buffering.store(false, std::memory_order_release);
  // Stored last with release order, so a reader that sees true through an acquire load also sees
  // the rates and flags stored above.
  control->active.store(true, std::memory_order_release);
  support::log_info(kLog, "[mic] Opened input: {} @ {} Hz, {} ch (ring buffer: stereo)", display, chosen->rate,
                    chosen->channels);

  // The ingest stays empty for a device; rate and channels are the device's own, which adopt
  // reports in its event.
  auto active = std::make_unique<MicActive>();
  active->device = std::move(*stream);
  active->device_name = display;
  active->sample_rate = chosen->rate;
  active->channels = chosen->channels;
  return active;
}

// Clears the flags first, then takes the ring, then stops the input. An empty slot goes through
// the same steps and still emits "closed"; an unknown slot is ignored without an event.
void LiveInputs::close_mic(std::size_t slot) {
  if (slot >= audio::kInputSlots) return;
  cancel_pending(slot).reset();
  // Waits for a device open in progress on this slot and is held to the end, so the input has
  // stopped and "closed" has been told before open_mic can open another device here.
  std::lock_guard order(slot_order_[slot]);
  audio::MicSlotControl& control = *links_.slots[slot];
  control.active.store(false);
  control.is_stream.store(false);
  control.buffering.store(false);
  support::SampleConsumer old_ring;
  {
    std::lock_guard lock(control.consumer.mutex);
    old_ring = std::move(control.consumer.value);
  }
  std::unique_ptr<MicActive> gone;
  {
    std::lock_guard lock(mic_inputs_[slot].mutex);
    gone = std::move(mic_inputs_[slot].value);
  }
  gone.reset();
  emit_state(slot, "closed", "", 0, 0);
}

// Takes no lock: the gain is a single atomic that nothing else is ordered by. It belongs to the
// slot, not the input, so opening another device keeps it, as it keeps mute.
void LiveInputs::set_mic_gain(std::size_t slot, float value) {
  if (slot < audio::kInputSlots) links_.slots[slot]->gain.store(clamp_level(value), std::memory_order_relaxed);
}

void LiveInputs::set_mic_mute(std::size_t slot, bool muted) {
  if (slot < audio::kInputSlots) links_.slots[slot]->muted.store(muted, std::memory_order_relaxed);
}

void LiveInputs::set_mic_monitor(std::size_t slot, bool enabled) {
  if (slot < audio::kInputSlots) links_.slots[slot]->monitor.store(enabled, std::memory_order_relaxed);
}

std::vector<db::DbMicSlotConfig> LiveInputs::list_mic_slots() const {
  // Without a database the callback gets null and the answer is an empty list, not an error.
  return storage_.with_db(
      [](db::VelkoDb* db) { return db ? db->mic_slots_list() : std::vector<db::DbMicSlotConfig>{}; });
}

// Touches only the stored configuration; an input already running on the slot keeps its gain, mute
// and device.
std::expected<void, std::string> LiveInputs::save_mic_slot(const db::DbMicSlotConfig& slot) {
  return storage_.store([&](db::VelkoDb& db) { return db.mic_slot_upsert(slot); });
}

// Deleting the stored configuration does not close the slot's input; that takes close_mic.
std::expected<void, std::string> LiveInputs::delete_mic_slot(std::string_view slot_key) {
  return storage_.store([&](db::VelkoDb& db) { return db.mic_slot_delete(slot_key); });
}

}  // namespace app_lib::app
