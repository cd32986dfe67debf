// Network streams on input slots: the connection runs on the stream's own ingest
// thread, and the slot switches to it only once it decodes. Every open and close of a
// slot takes a new ticket, so an attempt that a later open or close superseded never
// reaches the slot.
#include "app/live_inputs.h"
#include "support/json_record.h"
#include "support/log.h"

namespace app_lib::app {
namespace {
constexpr support::ModulePath kLog{__FILE__};
}

std::unique_ptr<audio::StreamIngest> LiveInputs::cancel_pending(std::size_t slot) {
  std::lock_guard lock(connecting_mutex_);
  ++tickets_[slot];
  return std::move(connecting_[slot]);
}

std::expected<void, std::string> LiveInputs::open_stream(std::size_t slot, const std::string& url) {
  const std::uint32_t rate = engine_rate_();
  const std::string shown = audio::shown_stream_url(url);
  std::unique_ptr<audio::StreamIngest> previous;
  {
    // Held until the attempt is stored, so that its thread finds it when it is ready.
    std::lock_guard lock(connecting_mutex_);
    const std::uint64_t ticket = ++tickets_[slot];
    auto ingest = audio::StreamIngest::start(
        url, links_.slots[slot], rate,
        [this, slot, ticket, shown, rate](support::SampleConsumer ring) {
          return stream_ready(slot, ticket, shown, rate, std::move(ring));
        },
        [this, slot, ticket, shown](const std::string& error) { stream_failed(slot, ticket, shown, error); });
    if (!ingest) return std::unexpected(std::move(ingest.error()));
    previous = std::exchange(connecting_[slot], std::move(*ingest));
  }
  previous.reset();  // an older attempt on this slot ends
  support::log_info(kLog, "[mic] {}: connecting to {}", audio::slot_name(slot), shown);
  return {};
}

bool LiveInputs::stream_ready(std::size_t slot, std::uint64_t ticket, const std::string& shown, std::uint32_t rate,
                              support::SampleConsumer ring) {
  std::lock_guard order(slot_order_[slot]);
  std::unique_ptr<audio::StreamIngest> mine;
  {
    std::lock_guard lock(connecting_mutex_);
    if (tickets_[slot] != ticket || !connecting_[slot]) return false;
    mine = std::move(connecting_[slot]);
  }
  audio::MicSlotControl& control = *links_.slots[slot];
  support::SampleConsumer old_ring;
  {
    std::lock_guard lock(control.consumer.mutex);
    old_ring = std::exchange(control.consumer.value, std::move(ring));
  }
  control.channels.store(2, std::memory_order_relaxed);
  control.input_rate.store(static_cast<float>(rate), std::memory_order_relaxed);
  control.stream_counts.reset();
  control.is_stream.store(true, std::memory_order_release);
  control.buffering.store(true, std::memory_order_release);
  control.active.store(true, std::memory_order_release);
  auto active = std::make_unique<MicActive>();
  active->ingest = std::move(mine);
  active->device_name = shown;
  active->sample_rate = rate;
  active->channels = 2;
  adopt(slot, std::move(active));
  return true;
}

void LiveInputs::stream_failed(std::size_t slot, std::uint64_t ticket, const std::string& shown,
                               const std::string& error) {
  {
    std::lock_guard lock(connecting_mutex_);
    if (tickets_[slot] != ticket) return;
  }
  support::log_warn(kLog, "[mic] {}: {} — {}", audio::slot_name(slot), shown, error);
  emit_built_to(*events_, "mic-state-changed", [&] {
    return support::RecordWriter()
        .field("slot", audio::slot_name(slot))
        .field("state", std::string_view("error"))
        .field("device_name", shown)
        .field("sample_rate", 0u)
        .field("channels", 0u)
        .field("error", error)
        .done();
  });
}

}  // namespace app_lib::app
