// The desktop window under a virtual display: the window, the page it shows, the
// command channel, the policy and the close flush, seen through the test probe
// (velko-desktop-test: the same run of the window, with the probe of window_probe/).
#ifdef VELKO_DESKTOP_PATH
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "../common/files.h"
#include "../common/temp_home.h"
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

  // Runs the window with a private home; `with_display` false runs it without any X server.
  DesktopRun run(const std::string& probe, std::map<std::string, std::string> env, bool with_display = true,
                 std::function<void(const fs::path&)> while_running = {}) {
    DesktopRun r;
    r.dir = dir_;
    std::ofstream(dir_ / "probe.js") << probe;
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
    posix_spawn_file_actions_addopen(&files, 1, (dir_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, (dir_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &files, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return r;

    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool ran_callback = false;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (while_running && !ran_callback && fs::exists(dir_ / "pid")) {
        ran_callback = true;
        while_running(dir_);
      }
      if (std::chrono::steady_clock::now() > deadline) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.stderr_text = read_file(dir_ / "stderr.txt");
    r.probe = Json::parse(read_file(dir_ / "probe.json"), nullptr, false);
    r.exit = Json::parse(read_file(dir_ / "exit.json"), nullptr, false);
    return r;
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
await new Promise((r) => setTimeout(r, 300));
out.events = window.__probe.events.filter((e) => e.event === 'probe-echo');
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
  EXPECT_EQ(p["http"], "blocked");
  EXPECT_EQ(p["https"], "blocked");

  // Start-up installs one submenu with the About item; the page's own menu then replaces it.
  EXPECT_EQ(r.probe["first_menu"], Json::parse(R"([{"text":"velko","items":["About velko"]}])"));
  EXPECT_EQ(r.probe["menu"], Json::parse(R"([{"text":"File","items":["X","_Quit"]}])"));

  EXPECT_EQ(r.exit, Json::parse(R"({"flushes":1})"));
}

TEST_F(WindowTest, TerminationClosesTheWindowWithTheFlush) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  DesktopRun r = run("return null;", {}, true, [](const fs::path& dir) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(std::stoi(read_file(dir / "pid")), SIGTERM);
  });
  if (engine_needs_a_sound_server(r)) GTEST_SKIP() << "no sound server for the engine";
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  EXPECT_FALSE(fs::exists(r.dir / "probe.json"));
  EXPECT_EQ(r.exit, Json::parse(R"({"flushes":1})"));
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
