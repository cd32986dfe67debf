// The page's updater operations ("updater.check", "updater.download_and_install"): the
// network and disk work runs on the updater's own worker lane, the answers come back on
// the main thread. The offer of the last check is kept for the install that follows.
//
//   UpdateService updates(context, events);
//   updates.check(reply);                                   // null, or the offer
//   updates.download_and_install({{"progressEvent", "update-progress"}}, reply);
//
// Download progress goes to the page as events named by the call's "progressEvent".
// Thread contract: the operations from the main thread; answers are delivered there.
#pragma once

#include <mutex>
#include <optional>

#include "shell/gtk/shell_window.h"
#include "shell/updater.h"
#include "support/background_worker.h"

namespace app_lib::shell::gtk {

class UpdateService {
 public:
  UpdateService(const AppContext& context, EventBus events);
  ~UpdateService();
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  void check(ShellWindow::Reply reply);
  void download_and_install(const Json& args, ShellWindow::Reply reply);

 private:
  void post(ShellWindow::Reply reply, std::function<lib::Answer(std::stop_token)> work);

  const AppContext& context_;
  Updater updater_;
  EventBus events_;
  std::mutex mutex_;
  std::optional<UpdateOffer> offer_;
  bool installing_ = false;
  support::BackgroundWorker worker_;
};

}  // namespace app_lib::shell::gtk
