#include "broadcast/title_sender.h"

#include <utility>

#include "support/log.h"

namespace app_lib::broadcast {

namespace {
constexpr support::ModulePath kLog{__FILE__};
// Texts come one per track; a few waiting behind a slow server are plenty, and a
// newer one cancels the older ones first.
constexpr std::size_t kWaitingTitles = 4;
}  // namespace

TitleSender::TitleSender(std::string label, std::vector<std::string> secrets, TitleAnnouncer announce)
    : shared_(std::make_shared<Shared>(Shared{std::move(label), std::move(secrets), std::move(announce), false})) {}

TitleSender::~TitleSender() {
  if (lane_) lane_->stop();
}

void TitleSender::send(MetadataUpdate title) {
  if (!shared_->announce) return;
  if (!lane_)
    lane_ = std::make_unique<support::BackgroundWorker>(
        std::vector<support::BackgroundWorker::LaneSpec>{{"velko-titles", kWaitingTitles}});
  if (latest_.stop_possible()) latest_.request_stop();
  latest_ = std::stop_source();
  auto posted = lane_->post(
      0,
      [shared = shared_, title = std::move(title)](std::stop_token stop) {
        if (!stop.stop_requested()) announce_on_lane(*shared, title, stop);
      },
      latest_);
  if (!posted) support::log_warn(kLog, "[output/{}] metadata update not sent: {}", shared_->label, posted.error());
}

void TitleSender::announce_on_lane(Shared& shared, const MetadataUpdate& title, std::stop_token stop) {
  auto r = shared.announce(title.title, title.artist, stop);
  if (stop.stop_requested()) return;  // superseded or shutting down: the outcome no longer matters
  if (!r) {
    if (!std::exchange(shared.failing, true))
      support::log_warn(kLog, "[output/{}] metadata update failed: {}", shared.label,
                        redact_secrets(r.error(), shared.secrets));
    return;
  }
  if (std::exchange(shared.failing, false))
    support::log_info(kLog, "[output/{}] metadata updates are taken again", shared.label);
}

}  // namespace app_lib::broadcast
