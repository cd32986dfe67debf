/*
 * Decodes two tracks on a worker lane while the calling thread waits, then installs them together
 * as one segue in the PFL preview. Each preview or stop first goes through supersede, which
 * requests stop on the previous request and issues a higher ticket. The ticket is compared again
 * under the same mutex right before the install, so a decode that finishes late cannot replace the
 * result of a newer request.
 */
#include "app/cue_player.h"

#include <cmath>
#include <future>

#include "app/engine_worker.h"
#include "media/decoder.h"
#include "media/engine_rate_decode.h"
#include "support/log.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};
// Keeps a frame count far inside 64 bits whatever the page sends.
constexpr double kMaxSecs = 24.0 * 3600.0;

// At 48000 frames per second, 2.0 s gives 96000 frames, and the 24-hour cap gives 4147200000,
// which already needs more than 32 bits.
std::uint64_t frames_at(double secs, std::uint32_t rate) {
  if (!(secs > 0)) return 0;  // NaN counts as 0
  return static_cast<std::uint64_t>(std::llround(std::min(secs, kMaxSecs) * rate));
}

using Decoded = std::expected<audio::CueSegue, std::string>;

}  // namespace

CuePlayer::CuePlayer(std::shared_ptr<audio::PflControl> pfl, support::BackgroundWorker& worker,
                     std::function<std::uint32_t()> engine_rate)
    : pfl_(std::move(pfl)), worker_(worker), engine_rate_(std::move(engine_rate)) {}

// The returned source shares its stop state with latest_, so the next call's request_stop reaches
// the decode that was posted with it.
std::pair<std::uint64_t, std::stop_source> CuePlayer::supersede() {
  std::lock_guard lock(mutex_);
  latest_.request_stop();
  latest_ = std::stop_source();
  return {++ticket_, latest_};
}

std::expected<void, std::string> CuePlayer::preview_segue(const std::string& outgoing, double outgoing_start_secs,
                                                          const std::string& incoming, double incoming_delay_secs) {
  if (!pfl_->listening.load(std::memory_order_acquire)) return std::unexpected(std::string(kNoPflDevice));
  // Read once, so both decodes and both frame offsets use the same rate even if the engine's rate
  // changes meanwhile.
  const std::uint32_t rate = engine_rate_();
  auto [ticket, cancel] = supersede();
  auto result = std::make_shared<std::promise<Decoded>>();
  std::future<Decoded> decoded = result->get_future();
  auto task = [result, outgoing, incoming, rate, start = frames_at(outgoing_start_secs, rate),
               delay = frames_at(incoming_delay_secs, rate)](std::stop_token stop) {
    auto out = media::decode_at_engine_rate(outgoing, rate, stop);
    if (!out) return result->set_value(std::unexpected(out.error()));
    auto in = media::decode_at_engine_rate(incoming, rate, stop);
    if (!in) return result->set_value(std::unexpected(in.error()));
    result->set_value(audio::CueSegue{audio::CueSamples(std::make_shared<std::vector<float>>(std::move(*out))), start,
                                      audio::CueSamples(std::make_shared<std::vector<float>>(std::move(*in))), delay});
  };
  result.reset();  // the task's copy is the only one: dropping it unrun breaks the promise
  if (auto posted = worker_.post(kCueLane, std::move(task), cancel); !posted) {
    support::log_error(kLog, "[pfl] Segue preview not started: {}", posted.error());
    return std::unexpected(posted.error());
  }
  // This cancellation text remains the result when get() throws because the task was dropped.
  Decoded segue = std::unexpected(media::cancelled_text(outgoing));
  try {
    segue = decoded.get();
  } catch (const std::future_error&) {
    // Dropped unrun: a newer request took its place in a full lane, or the engine is going.
  }
  if (!segue) {
    // A superseded preview is no failure: the newer request decides.
    if (!cancel.stop_requested()) support::log_error(kLog, "[pfl] Segue preview failed: {}", segue.error());
    return std::unexpected(segue.error());
  }
  // Declared outside the locked scope so that the old tracks are destroyed after the mutex is
  // released.
  audio::CueSegue replaced;
  {
    std::lock_guard lock(mutex_);
    if (ticket != ticket_) return std::unexpected(media::cancelled_text(outgoing));
    replaced = pfl_->preview.install(std::move(*segue));
  }
  support::log_info(kLog, "[pfl] Segue preview: '{}' from {:.2f} s, '{}' after {:.2f} s", outgoing,
                    std::max(outgoing_start_secs, 0.0), incoming, std::max(incoming_delay_secs, 0.0));
  return {};
}

// The ticket advances before the clear, so an older decode that finishes in between fails its
// ticket check and cannot bring the preview back.
void CuePlayer::stop() {
  (void)supersede();
  audio::CueSegue gone;
  {
    std::lock_guard lock(mutex_);
    gone = pfl_->preview.clear();
  }
}

}  // namespace app_lib::app
