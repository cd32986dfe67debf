// The desktop window under a virtual display: the window, the page it shows, the
// command channel, the policy and the close flush, seen through the test probe
// (velko-desktop-test: the same run of the window, with the probe of window_probe/).
#ifdef VELKO_DESKTOP_PATH
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "../common/files.h"
#include "../common/temp_home.h"
#include "../common/velko_cmd.h"
#include "support/json_value.h"

extern char** environ;

namespace fs = std::filesystem;
using app_lib::support::Json;
using velko_test::read_file;

namespace {

struct DesktopRun {
  int status = -1;
  std::string stderr_text;
  Json probe;
  Json exit;
  fs::path dir;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.emplace(velko_test::TempHome::Env::Keep, "velko-window");
    dir_ = home_->root();
  }
  void TearDown() override { home_.reset(); }

  // The environment of a window run: this test's own, with the private home and probe.
  std::vector<std::string> child_environment(std::map<std::string, std::string> env, bool with_display) {
    for (const auto& [name, value] : home_->environment()) env[name] = value;
    env["VELKO_TEST_PROBE"] = (dir_ / "probe.js").string();
    env["VELKO_TEST_OUT"] = dir_.string();
    env.emplace("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
    env.emplace("LIBGL_ALWAYS_SOFTWARE", "1");
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
      std::string var(*e);
      std::string key = var.substr(0, var.find('='));
      if (!env.count(key) && (with_display || (key != "DISPLAY" && key != "WAYLAND_DISPLAY"))) vars.push_back(var);
    }
    for (auto& [k, v] : env) vars.push_back(k + "=" + v);
    return vars;
  }

  // Starts the window (under its own virtual display when `with_display`) in a process
  // group of its own, standard output and error into <name>-stdout.txt / -stderr.txt.
  pid_t spawn_window(const std::map<std::string, std::string>& env, bool with_display, const std::string& name) {
    std::vector<std::string> vars = child_environment(env, with_display);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);

    std::vector<std::string> args;
    // Parallel tests each start their own server; spreading the first display number tried
    // keeps two of them from racing for the same one.
    if (with_display)
      args = {"xvfb-run", "-a", "-n", std::to_string(100 + getpid() % 800), "-s", "-screen 0 1920x1080x24"};
    args.push_back(VELKO_DESKTOP_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, (dir_ / (name + "stdout.txt")).c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&files, 2, (dir_ / (name + "stderr.txt")).c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &files, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
  }

  // Waits for the process (killing its group after two minutes): its exit status, -1 for a signal.
  static int wait_window(pid_t pid, const std::function<void()>& each_turn = {}) {
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (each_turn) each_turn();
      if (std::chrono::steady_clock::now() > deadline) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      poll(nullptr, 0, 50);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs the window with a private home; `with_display` false runs it without any X server.
  // `while_running` is called once, when the probe has written its pid (the loop runs).
  DesktopRun run(const std::string& probe, std::map<std::string, std::string> env, bool with_display = true,
                 std::function<void(const fs::path&)> while_running = {}) {
    DesktopRun r;
    r.dir = dir_;
    for (const char* old : {"pid", "probe.json", "exit.json", "raised.txt", "about.json", "screenshot.png"})
      fs::remove(dir_ / old);
    std::ofstream(dir_ / "probe.js") << probe;
    pid_t pid = spawn_window(env, with_display, "");
    if (pid < 0) return r;
    bool ran_callback = false;
    r.status = wait_window(pid, [&] {
      if (while_running && !ran_callback && fs::exists(dir_ / "pid")) {
        ran_callback = true;
        while_running(dir_);
      }
    });
    r.stderr_text = read_file(dir_ / "stderr.txt");
    r.probe = Json::parse(read_file(dir_ / "probe.json"), nullptr, false);
    r.exit = Json::parse(read_file(dir_ / "exit.json"), nullptr, false);
    return r;
  }

  // Waits until the file exists with some text in it (two minutes at most); its text.
  static std::string wait_for_file(const fs::path& file) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string text;
    while ((text = read_file(file)).empty() && std::chrono::steady_clock::now() < deadline) poll(nullptr, 0, 50);
    return text;
  }

  bool engine_needs_a_sound_server(const DesktopRun& r) {
    return r.status == 101 && r.stderr_text.find("Failed to initialize audio engine") != std::string::npos &&
           !std::getenv("VELKO_TEST_PULSE");
  }

  static bool have_xvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

  std::optional<velko_test::TempHome> home_;
  fs::path dir_;
};

// The probe runs as an async function in the page, every 250 ms until it answers.
const char* kPageProbe = R"JS(
const call = async (name, args) => {
  const r = await fetch('ipc://localhost/' + encodeURIComponent(name),
    {method: 'POST', body: JSON.stringify(args ?? {}), headers: {'Content-Type': 'text/plain'}});
  return [r.status, await r.text()];
};
if (!window.__probe) {
  window.__probe = {events: []};
  window.__VELKO_IPC__.subscribe((event, payload) => window.__probe.events.push({event, payload}));
  location.href = 'http://127.0.0.1:9/elsewhere';
  return null;
}
const listing = document.querySelector('[data-testid=device-list],[data-testid=devices-error],[data-testid=devices-empty]');
if (!listing) return null;
const out = {location: location.href, state: listing.dataset.testid, text: listing.textContent.trim(),
  devices: listing.querySelectorAll('li').length,
  version: document.querySelector('[data-testid=version]').textContent};
out.nope = await call('nope');
out.setTitle = await call('plugin:window|set_title', {title: 'x'});
out.dragging = await call('plugin:window|start_dragging');
out.maximized = await call('plugin:window|is_maximized');
out.appVersion = await call('plugin:app|version');
out.menu = await call('plugin:menu|new', {items: [{kind: 'Submenu', text: 'File', items: [
  {kind: 'MenuItem', id: 'x', text: 'X', accelerator: 'CmdOrCtrl+O'}, {kind: 'Predefined', item: 'Quit'}]}]});
out.menuSet = await call('plugin:menu|set_as_app_menu', {rid: Number(out.menu[1])});
out.emit = await call('plugin:event|emit', {event: 'probe-echo', payload: {n: 1, text: 'é"\u2028'}});
const echoes = () => window.__probe.events.filter((e) => e.event === 'probe-echo');
for (const until = Date.now() + 60000; echoes().length === 0 && Date.now() < until;)
  await new Promise((r) => requestAnimationFrame(r));
out.events = echoes();
// The page cancels the web view's own context menu everywhere in the document.
out.contextMenuShown = document.body.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true}));
try { await fetch('http://127.0.0.1:9/'); out.http = 'allowed'; } catch (e) { out.http = 'blocked'; }
try { await fetch('https://example.com/'); out.https = 'allowed'; } catch (e) { out.https = 'blocked'; }
return out;
)JS";

}  // namespace

TEST_F(WindowTest, OpensThePageAnswersTheChannelAndFlushesOnClose) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  DesktopRun r = run(kPageProbe, {});
  if (engine_needs_a_sound_server(r)) GTEST_SKIP() << "no sound server for the engine";
  ASSERT_EQ(r.status, 0) << r.stderr_text;
  ASSERT_TRUE(r.probe.is_object()) << r.stderr_text;
  const Json& p = r.probe["probe"];
  ASSERT_FALSE(p.contains("timeout")) << r.probe.dump();

  EXPECT_EQ(r.probe["start"], Json::parse(R"({"width":1440,"height":900})"));
  EXPECT_EQ(r.probe["after_shrink"], Json::parse(R"({"width":1280,"height":768})"));
  EXPECT_GT(fs::file_size(r.dir / "screenshot.png"), 4000u);

  EXPECT_EQ(p["location"], "velko://localhost/");  // the navigation elsewhere was refused
  if (p["state"] == "devices-error") {
    // Until the engine serves the listing, its command is simply not there.
    EXPECT_EQ(p["text"], "Command list_audio_devices not found");
  } else {
    EXPECT_EQ(p["state"], "device-list");
    EXPECT_GT(p["devices"].get<int>(), 0);
  }
  EXPECT_EQ(p["version"], "v0.21.1");
  EXPECT_EQ(p["nope"], Json::parse(R"([400,"Command nope not found"])"));
  EXPECT_EQ(p["setTitle"], Json::parse(R"([400,"window.set_title not allowed on window \"main\""])"));
  EXPECT_EQ(p["dragging"][0], 200);
  EXPECT_EQ(p["maximized"], Json::parse(R"([200,"false"])"));
  EXPECT_EQ(p["appVersion"], Json::parse(R"([200,"\"0.21.1\""])"));
  EXPECT_EQ(p["menu"][0], 200);
  EXPECT_EQ(p["menuSet"], Json::parse(R"([200,"null"])"));
  EXPECT_EQ(p["emit"][0], 200);
  // Key order inside the delivered object is the page's own business.
  EXPECT_EQ(nlohmann::json::parse(p["events"].dump()),
            nlohmann::json::parse(R"([{"event":"probe-echo","payload":{"n":1,"text":"é\"\u2028"}}])"));
  EXPECT_EQ(p["contextMenuShown"], false);
  EXPECT_EQ(p["http"], "blocked");
  EXPECT_EQ(p["https"], "blocked");

  // Start-up installs one submenu with the About item; the page's own menu then replaces it.
  EXPECT_EQ(r.probe["first_menu"], Json::parse(R"([{"text":"velko","items":["About velko"]}])"));
  EXPECT_EQ(r.probe["menu"], Json::parse(R"([{"text":"File","items":["X","_Quit"]}])"));

  EXPECT_EQ(r.exit, Json::parse(R"({"flushes":1})"));
}

TEST_F(WindowTest, TerminationClosesTheWindowWithTheFlush) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  DesktopRun r =
      run("return null;", {}, true, [](const fs::path& dir) { kill(std::stoi(read_file(dir / "pid")), SIGTERM); });
  if (engine_needs_a_sound_server(r)) GTEST_SKIP() << "no sound server for the engine";
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  EXPECT_FALSE(fs::exists(r.dir / "probe.json"));
  EXPECT_EQ(r.exit, Json::parse(R"({"flushes":1})"));
}

// A menu or a modal dialog holds a grab, under which GTK drops a close request: a signal
// must still run the flush and end the process.
TEST_F(WindowTest, SignalsEndTheStudioWhileAMenuOrADialogIsOpen) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  const char* open_dialog = R"JS(
    if (!window.__asked) {
      window.__asked = true;
      fetch('ipc://localhost/' + encodeURIComponent('plugin:dialog|message'),
        {method: 'POST', body: JSON.stringify({message: 'Still there?'}), headers: {'Content-Type': 'text/plain'}});
    }
    return null;
  )JS";
  struct Case {
    const char* open;
    const char* probe;
    int signal;
  } cases[] = {
      {"menu", "return null;", SIGTERM},
      {"menu", "return null;", SIGINT},
      {"grab", open_dialog, SIGTERM},
      {"grab", open_dialog, SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.open) + " " + strsignal(c.signal));
    DesktopRun r = run(c.probe, {{"VELKO_TEST_OPEN", c.open}}, true,
                       [&](const fs::path& dir) { kill(std::stoi(read_file(dir / "pid")), c.signal); });
    if (engine_needs_a_sound_server(r)) GTEST_SKIP() << "no sound server for the engine";
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.exit, Json::parse(R"({"flushes":1})"));
  }
}

TEST_F(WindowTest, AboutPanelShowsTheStudioMark) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  DesktopRun r = run("return null;", {{"VELKO_TEST_OPEN", "about"}}, true,
                     [](const fs::path& dir) { kill(std::stoi(read_file(dir / "pid")), SIGTERM); });
  if (engine_needs_a_sound_server(r)) GTEST_SKIP() << "no sound server for the engine";
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  Json about = Json::parse(read_file(r.dir / "about.json"), nullptr, false);
  ASSERT_TRUE(about.is_object()) << r.stderr_text;
  EXPECT_EQ(about["program"], "velko");
  EXPECT_EQ(about["version"], "0.21.1");
  // The largest icon of the set, rendered from the symbol mark, not a stand-in image.
  EXPECT_EQ(about["logo"], Json::parse(R"({"width":256,"height":256})")) << about.dump();
  for (const char* icon : {"32x32.png", "128x128.png", "128x128@2x.png"})
    EXPECT_TRUE(fs::is_regular_file(fs::path(VELKO_DESKTOP_PATH).parent_path() / "resources" / "icons" / icon)) << icon;
  EXPECT_EQ(r.exit, Json::parse(R"({"flushes":1})"));
}

// One studio per data folder: a second start raises the running window and ends with 0,
// without a display of its own; the first goes on and ends as usual.
TEST_F(WindowTest, ASecondStartRaisesTheRunningWindow) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  int second = -2;
  std::string raised;
  DesktopRun r = run("return null;", {}, true, [&](const fs::path& dir) {
    pid_t pid = spawn_window({}, false, "second-");
    second = pid < 0 ? -2 : wait_window(pid);
    raised = wait_for_file(dir / "raised.txt");
    kill(std::stoi(read_file(dir / "pid")), SIGTERM);
  });
  if (engine_needs_a_sound_server(r)) GTEST_SKIP() << "no sound server for the engine";
  EXPECT_EQ(second, 0) << read_file(r.dir / "second-stderr.txt");
  EXPECT_EQ(raised, "1");
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  EXPECT_EQ(r.exit, Json::parse(R"({"flushes":1})"));
}

// While velko-cmd holds the data folder the window does not start: a clear error, 101.
TEST_F(WindowTest, AFolderHeldByTheHarnessKeepsTheWindowFromStarting) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  velko_test::VelkoCmd cmd(*home_);
  ASSERT_TRUE(cmd.call("queue_snapshot").contains("ok"));
  pid_t pid = spawn_window({}, false, "");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_window(pid), 101);
  std::string err = read_file(dir_ / "stderr.txt");
  EXPECT_TRUE(
      err.starts_with("The data folder " + (home_->data() / "velko").string() + " is in use by velko-cmd (pid "))
      << err;
  EXPECT_NE(err.find("only one studio may use a data folder at a time"), std::string::npos) << err;
  EXPECT_TRUE(cmd.quit());
}

TEST_F(WindowTest, AlteredBootScriptLeavesThePageEmpty) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  const char* probe = R"JS(
    window.__t ??= Date.now();
    if (Date.now() - window.__t < 2500) return null;
    return {mounted: !!document.querySelector('main'), text: document.body.innerText.trim()};
  )JS";
  DesktopRun r = run(probe, {{"VELKO_TEST_TAMPER_BOOT", "1"}});
  if (engine_needs_a_sound_server(r)) GTEST_SKIP() << "no sound server for the engine";
  ASSERT_EQ(r.status, 0) << r.stderr_text;
  // Key order of the page's object is the web view's business; compare the fields.
  EXPECT_EQ(r.probe["probe"].value("mounted", true), false) << r.probe.dump();
  EXPECT_EQ(r.probe["probe"].value("text", "?"), "") << r.probe.dump();
}

TEST_F(WindowTest, WithoutAnOutputDeviceStartUpEndsWith101BeforeAnyWindow) {
  DesktopRun r = run("return 1;", {{"PULSE_SERVER", "unix:/nonexistent/velko-no-server"}}, false);
  EXPECT_EQ(r.status, 101);
  if (r.stderr_text.find("Failed to initialize audio engine") == std::string::npos)
    GTEST_SKIP() << "the engine in this build opens no device; got: " << r.stderr_text;
  EXPECT_TRUE(r.stderr_text.starts_with("Failed to initialize audio engine: ")) << r.stderr_text;
  EXPECT_FALSE(fs::exists(r.dir / "probe.json"));
}
#endif
