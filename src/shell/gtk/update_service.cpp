#include "shell/gtk/update_service.h"

#include <fmt/format.h>

#include "support/log.h"

namespace app_lib::shell::gtk {
namespace {

constexpr support::ModulePath kLog{__FILE__};

struct Delivery {
  ShellWindow::Reply reply;
  lib::Answer answer;
};

// The page's call is answered where the web view lives: on the main loop.
void answer_on_main(ShellWindow::Reply reply, lib::Answer answer) {
  auto* d = new Delivery{std::move(reply), std::move(answer)};
  g_idle_add(
      +[](gpointer data) -> gboolean {
        std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
        delivery->reply(std::move(delivery->answer));
        return G_SOURCE_REMOVE;
      },
      d);
}

Json offer_json(const UpdateOffer& offer, const AppContext& context) {
  Json j = Json::object();
  j["version"] = offer.version;
  j["currentVersion"] = context.version_text;
  j["body"] = offer.body;
  j["date"] = offer.date;
  j["available"] = true;
  return j;
}

}  // namespace

UpdateService::UpdateService(const AppContext& context, EventBus events)
    : context_(context),
      updater_(Updater::Config::from(context)),
      events_(std::move(events)),
      worker_({{"velko-updater", 4}}) {}

UpdateService::~UpdateService() {
  worker_.stop();
}

void UpdateService::post(ShellWindow::Reply reply, std::function<lib::Answer(std::stop_token)> work) {
  auto shared_reply = std::make_shared<ShellWindow::Reply>(std::move(reply));
  auto posted = worker_.post(0, [shared_reply, work = std::move(work)](std::stop_token stop) {
    answer_on_main(std::move(*shared_reply), work(stop));
  });
  if (!posted) (*shared_reply)(std::unexpected(fmt::format("the updater is not running: {}", posted.error())));
}

void UpdateService::check(ShellWindow::Reply reply) {
  post(std::move(reply), [this](std::stop_token stop) -> lib::Answer {
    auto offered = updater_.check(stop);
    if (!offered) {
      support::log_warn(kLog, "[updater] The update check failed: {}", offered.error());
      return std::unexpected(offered.error());
    }
    std::lock_guard lock(mutex_);
    offer_ = *offered;
    if (!*offered) return Json(nullptr);
    support::log_info(kLog, "[updater] velko {} is available", (*offered)->version);
    return offer_json(**offered, context_);
  });
}

void UpdateService::download_and_install(const Json& args, ShellWindow::Reply reply) {
  std::optional<UpdateOffer> offer;
  {
    std::lock_guard lock(mutex_);
    if (installing_) return reply(std::unexpected(std::string("an update is already being installed")));
    offer = offer_;
    if (offer) installing_ = true;
  }
  if (!offer) return reply(std::unexpected(std::string("no update has been offered: check for updates first")));
  std::string progress_event;
  if (auto it = args.find("progressEvent"); it != args.end() && it->is_string())
    progress_event = it->get<std::string>();

  post(std::move(reply), [this, offer = std::move(*offer), progress_event](std::stop_token stop) -> lib::Answer {
    Updater::Progress progress;
    if (!progress_event.empty()) progress = [this, &progress_event](const Json& e) { events_.post(progress_event, e); };
    auto installed = updater_.download_and_install(offer, progress, stop);
    {
      std::lock_guard lock(mutex_);
      installing_ = false;
    }
    if (!installed) {
      support::log_warn(kLog, "[updater] Installing velko {} failed: {}", offer.version, installed.error());
      return std::unexpected(installed.error());
    }
    support::log_info(kLog, "[updater] velko {} is installed in {}; it starts with the next launch", offer.version,
                      installed->string());
    return Json(nullptr);
  });
}

}  // namespace app_lib::shell::gtk
