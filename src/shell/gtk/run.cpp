#include "shell/gtk/run.h"

#include <glib-unix.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "lib/backend.h"
#include "lib/data_folder_lock.h"
#include "lib/dispatcher.h"
#include "lib/raise_channel.h"
#include "shell/app_context.h"
#include "shell/gtk/app_icons.h"
#include "shell/gtk/shell_window.h"
#include "shell/update_install.h"
#include "support/log.h"
#include "support/system_error_text.h"

namespace app_lib::shell::gtk {
namespace {
constexpr support::ModulePath kLog{__FILE__};

constexpr std::size_t kContextStack = std::size_t{8} * 1024 * 1024;
constexpr int kStartFailure = 101;
// A running window may be busy in its start-up wiring for a while before it answers.
constexpr std::chrono::seconds kRaiseDeadline{30};

namespace fs = std::filesystem;

// Milliseconds since the start began, for the debug log's start-up steps.
class StartClock {
 public:
  void step(std::string_view what) const {
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin_).count();
    support::log_debug(kLog, "[startup] {} at {:.0f} ms", what, ms);
  }

 private:
  std::chrono::steady_clock::time_point begin_ = std::chrono::steady_clock::now();
};

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

// The window's side of the application handle: events go to the page.
class ShellAppHandle final : public support::AppHandle {
 public:
  // Holds its own copy of the bus: the engine's threads may emit after the window has gone.
  explicit ShellAppHandle(EventBus events) : events_(std::move(events)) {}
  void emit(std::string_view event, const Json& payload) override { events_.post(event, payload); }
  std::optional<fs::path> app_data_dir() const override { return support::default_app_data_dir(); }
  std::optional<fs::path> resource_dir() const override {
    if (auto dir = executable_dir()) {
      for (const fs::path& candidate : {*dir / "resources", dir->parent_path() / "share" / "velko"})
        if (fs::is_directory(candidate)) return candidate;
    }
    return fs::path(VELKO_BUILD_RESOURCE_DIR);
  }
  // Starts the same executable anew, with the same arguments; nothing is flushed.
  void restart() override {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    if (args.empty()) args.push_back("velko-desktop");
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // An installed studio starts again through its link, so an update installed
    // meanwhile is what starts.
    std::string program = "/proc/self/exe";
    if (auto layout = running_install_layout()) program = (layout->link / layout->program).string();
    execv(program.c_str(), argv.data());
    support::log_error(kLog, "[shell] restart failed: {}", support::system_error_text(errno));
  }
  // The page's transition engine takes the queue head at a track's end.
  bool front_end_runs_transitions() const override { return true; }

 private:
  EventBus events_;
};

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
std::optional<std::expected<AppContext, std::string>> build_context_on_thread() {
  struct Job {
    std::optional<std::expected<AppContext, std::string>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        pthread_setname_np(pthread_self(), "velko-context");
        static_cast<Job*>(data)->result = build_app_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::nullopt;
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

// The data folder for this window alone, with the door a second start knocks at.
struct FolderClaim {
  std::optional<lib::DataFolderLock> lock;
  std::optional<lib::RaiseListener> door;
};

// Why this window does not start, in a message box the operator closes (when there is a
// display to show it on), besides the line on standard error.
void tell_start_refused(const std::string& reason, RunObserver* observer) {
  std::fprintf(stderr, "%s\n", reason.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                             "velko cannot start");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", reason.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "velko");
  if (observer) observer->start_refused(GTK_DIALOG(dialog));
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// One studio per data folder: a second start raises the running window and ends with 0;
// a folder held by velko-cmd ends it with the error. Nothing when this process may go on.
std::optional<int> claim_data_folder(FolderClaim& claim, RunObserver* observer) {
  auto folder = support::default_app_data_dir();
  if (!folder) return std::nullopt;
  auto taken = lib::DataFolderLock::take(*folder, lib::StudioRole::Window);
  if (taken) {
    claim.lock.emplace(std::move(*taken));
    claim.door = lib::RaiseListener::open();
    return std::nullopt;
  }
  if (auto raised = lib::ask_window_to_raise(*folder, kRaiseDeadline); !raised) {
    tell_start_refused(raised.error(), observer);
    return kStartFailure;
  }
  support::log_info(kLog, "[studio] velko already runs on {}; its window was raised", folder->string());
  return 0;
}

}  // namespace

int run(RunObserver* observer) {
  // 0. The data folder before anything opens a device or a database.
  const StartClock clock;
  FolderClaim claim;
  if (auto ended = claim_data_folder(claim, observer)) return *ended;

  // 1. The engine first: without an output device nothing else starts. It opens the
  // device on a thread of its own while GTK connects to the display (neither needs the
  // other); its answer comes before anything else is reported and before any window.
  // The locale is set here, before that thread, and not by GTK while it runs.
  // NOLINTNEXTLINE(concurrency-mt-unsafe): no thread of this process has started yet.
  std::setlocale(LC_ALL, "");
  gtk_disable_setlocale();
  std::future<decltype(lib::create_engine())> engine_start;
  try {
    engine_start = std::async(std::launch::async, [] { return lib::create_engine(); });
  } catch (const std::system_error&) {
    // No thread to spare: the engine starts after GTK instead.
  }
  const bool display = gtk_init_check(nullptr, nullptr);
  clock.step("display connected");
  auto engine = engine_start.valid() ? engine_start.get() : lib::create_engine();
  clock.step("engine created");
  if (!engine) {
    std::fprintf(stderr, "Failed to initialize audio engine: %s\n", engine.error().c_str());
    return kStartFailure;
  }

  // The command handler and the application handle, shared with velko-cmd's dispatcher.
  EventBus events;
  auto app = std::make_shared<ShellAppHandle>(events);
  int flushes = 0;
  // Set by the wiring on the command thread; read after wait_started.
  std::optional<std::string> wiring_failed;
  {
    lib::Dispatcher dispatcher(lib::CommandContext{*engine, app.get()}, lib::build_command_registry());

    auto context = build_context_on_thread();
    if (!context) {
      std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
      return kStartFailure;
    }
    if (!*context) {
      std::fprintf(stderr, "the generated application context failed during its creation: %s\n",
                   context->error().c_str());
      return kStartFailure;
    }

    if (!display) {
      std::fprintf(stderr, "Failed to start the window: no display could be opened\n");
      return kStartFailure;
    }
    if (auto resources = app->resource_dir()) install_app_icons(*resources / "icons");

    {
      // The close request is the one exit hook: the engine's state is on disk before the window goes.
      ShellWindow window(**context, dispatcher, events, [&] {
        dispatcher.wait_started();  // a close during the wiring flushes what it restored
        lib::flush_engine(engine->get());
        ++flushes;
      });
      clock.step("window and web view created");
      if (observer) observer->window_created(window);
      // A polite end (logout, kill) runs the close request too, flush included, also while
      // a menu or a dialog is open.
      auto close_on_signal = +[](gpointer data) -> gboolean {
        static_cast<ShellWindow*>(data)->close_now();
        return G_SOURCE_CONTINUE;
      };
      guint sigterm = g_unix_signal_add(SIGTERM, close_on_signal, &window);
      guint sigint = g_unix_signal_add(SIGINT, close_on_signal, &window);
      guint sighup = g_unix_signal_add(SIGHUP, close_on_signal, &window);
      struct Door {
        lib::RaiseListener* listener;
        ShellWindow* window;
      } door{claim.door ? &*claim.door : nullptr, &window};
      guint door_watch = 0;
      if (door.listener)
        door_watch = g_unix_fd_add(
            door.listener->fd(), G_IO_IN,
            +[](gint, GIOCondition, gpointer data) -> gboolean {
              auto* d = static_cast<Door*>(data);
              d->listener->serve_waiting([d] { d->window->present(); });
              return G_SOURCE_CONTINUE;
            },
            &door);
      window.load_page();
      clock.step("page requested");

      // Setup hook: the engine's whole start-up wiring, then the one-item menu. The wiring
      // runs on the command thread ahead of every command, so the page's first command is
      // answered only after it, while the main loop already serves the page its files.
      // A wiring that fails is a failed start: the loop ends and so does the run, with
      // the text on standard error and status 101, as every failed start.
      dispatcher.run_first([engine = engine->get(), app, &clock, &wiring_failed] {
        if (auto wired = lib::wire_engine(engine, app); !wired) {
          wiring_failed = wired.error();
          g_main_context_invoke(
              nullptr,
              +[](gpointer) -> gboolean {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
              },
              nullptr);
          return;
        }
        clock.step("engine wired");
      });
      window.install_default_menu();

      gtk_main();
      for (guint id : {sigterm, sigint, sighup, door_watch})
        if (id) g_source_remove(id);
    }
    dispatcher.wait_idle();
    if (observer) observer->finished(flushes);
  }
  if (wiring_failed) {
    std::fprintf(stderr, "%s\n", wiring_failed->c_str());
    engine->reset();
    return kStartFailure;
  }
  // The engine goes before the process does: its reporter and worker lanes are stopped
  // and joined, so main() can return normally.
  engine->reset();
  return 0;
}

}  // namespace app_lib::shell::gtk
