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
#include <cmath>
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
#include "../common/pulse_support.h"
#include "../common/run_tool.h"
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
    // The update check stays on this machine: a closed loopback port answers it at once.
    env.emplace("VELKO_UPDATE_ENDPOINT", "http://127.0.0.1:9/latest.json");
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

  // Waits for the process (killing its group after three minutes): its exit status, -1 for a signal.
  static int wait_window(pid_t pid, const std::function<void()>& each_turn = {}) {
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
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
      // The file is made before the pid is written into it: wait for its text.
      if (while_running && !ran_callback && !read_file(dir_ / "pid").empty()) {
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

// The loudest quarter second of a 48 kHz stereo recording heard so far (RMS over both
// channels), fed with the whole recording each time it grows.
struct Loudness {
  double loudest = 0;
  std::size_t heard = 0;
  bool hears_the_tone(const std::vector<float>& s) {
    const std::size_t window = 48000 / 4 * 2;
    for (std::size_t at = heard - heard % window; at + window <= s.size(); at += window) {
      double sum = 0;
      for (std::size_t i = at; i < at + window; ++i) sum += double(s[i]) * s[i];
      loudest = std::max(loudest, std::sqrt(sum / double(window)));
    }
    heard = s.size();
    return loudest > 0.05;
  }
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
// The studio once the engine link is done, or the panel that says why it failed.
const face = document.querySelector('[data-testid=studio],[data-testid=init-error-text]');
if (!face) return null;
const out = {location: location.href, state: face.dataset.testid, text: face.textContent.trim(),
  decks: document.querySelectorAll('[data-testid^=deck-][data-testid$=-label]').length};
// The menu's About event opens the About box with the version the shell answered.
await call('plugin:event|emit', {event: 'menu:open-about', payload: null});
const chip = () => document.querySelector('[data-testid=about-modal] [data-testid=version]');
for (const until = Date.now() + 60000; (!chip() || chip().textContent !== 'v0.21.1') && Date.now() < until;)
  await new Promise((r) => requestAnimationFrame(r));
out.version = chip() ? chip().textContent : null;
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
  // The private sound server gives the engine its devices, so the link completes.
  EXPECT_EQ(p["state"], "studio") << p.dump();
  EXPECT_EQ(p["decks"], 2);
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

// The page's key dispatcher sees a key before the menu's accelerators: a key it acts on
// (Ctrl+/ opens the shortcuts map, Escape closes it) never reaches the menu, and a key it
// leaves alone (Ctrl+F on the live studio) still runs the menu item of that accelerator.
TEST_F(WindowTest, ThePageDecidesBeforeTheMenuAccelerators) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  const char* probe = R"JS(
const shortcuts = () => !!document.querySelector('[data-testid=shortcuts-modal]');
const k = window.__keys;
if (!k) {
  if (!document.querySelector('[data-testid=studio],[data-testid=init-error-text]')) return null;
  window.__keys = {seen: [], clicks: []};
  // Added after the page's own dispatcher, so it reads what the dispatcher decided.
  window.addEventListener('keydown', (e) => window.__keys.seen.push({key: (e.ctrlKey ? 'Ctrl+' : '') + e.key, taken: e.defaultPrevented}));
  window.__VELKO_IPC__.subscribe((event, payload) => {
    if (event === 'menu-item-click') window.__keys.clicks.push(payload.id);
  });
  document.activeElement?.blur?.();
  return {press: ['<Control>slash']};
}
if (!k.opened) {
  if (!shortcuts()) return null;  // the map opens, whichever side took the key
  k.opened = {seen: [...k.seen], clicks: [...k.clicks]};
  return {press: ['<Control>f', 'Escape']};
}
if (!k.clicks.includes('edit-find') || shortcuts()) return null;
return {opened: k.opened, seen: k.seen, clicks: k.clicks};
)JS";
  DesktopRun r = run(probe, {});
  if (engine_needs_a_sound_server(r)) GTEST_SKIP() << "no sound server for the engine";
  ASSERT_EQ(r.status, 0) << r.stderr_text;
  const Json& p = r.probe["probe"];
  ASSERT_FALSE(p.contains("timeout")) << r.probe.dump() << r.stderr_text;
  // Ctrl+/ reached the page, which opened the map; the menu's item of that accelerator never ran.
  EXPECT_EQ(nlohmann::json::parse(p["opened"].dump()),
            nlohmann::json::parse(R"({"seen":[{"key":"Ctrl+/","taken":true}],"clicks":[]})"))
      << p.dump();
  EXPECT_EQ(nlohmann::json::parse(p["seen"].dump()), nlohmann::json::parse(R"([
    {"key": "Ctrl+/", "taken": true}, {"key": "Ctrl+f", "taken": false}, {"key": "Escape", "taken": true}])"))
      << p.dump();
  // Only the key the page left alone reached the menu.
  EXPECT_EQ(p["clicks"], Json::parse(R"(["edit-find"])"));
}

// The studio as an operator runs it, in the real window with the real engine: a tone
// picked from the library in the queue panel plays, and with the studio monitor on the
// output device carries it (its sink's monitor is recorded); the meters move, and a
// screenshot shows decks, mixer and queue.
TEST_F(WindowTest, AToneQueuedThroughThePagePlaysAndTheMetersMove) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  VELKO_REQUIRE_PULSE();
  velko_test::OwnSink programme("Window");
  ASSERT_TRUE(programme.ok());
  const fs::path tone = home_->music() / "window-tone.wav";
  fs::create_directories(tone.parent_path());
  ASSERT_EQ(velko_test::run_tool({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone.string(), "synth", "60",
                                  "sine", "440", "vol", "0.5"})
                .status,
            0);

  // Each step waits for what the page shows; the hook gives up after two minutes.
  std::string probe = R"JS(
const DEVICE = )JS" + Json(programme.description()).dump() +
                      R"JS(, TONE = )JS" + Json(tone.string()).dump() + R"JS(;
const call = async (name, args) => {
  const r = await fetch('ipc://localhost/' + encodeURIComponent(name),
    {method: 'POST', body: JSON.stringify(args ?? {}), headers: {'Content-Type': 'text/plain'}});
  return [r.status, await r.text()];
};
const $ = (s) => document.querySelector(s);
const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith(text));
const t = (window.__tone ??= {step: 'link', maxDeck: 0, maxMaster: 0});
const failed = $('[data-testid=init-error-text]');
if (failed) return {error: failed.textContent};
switch (t.step) {
  case 'link':
    if (!$('[data-testid=studio]')) return null;
    t.device = await call('select_output_device', {deviceId: DEVICE});
    t.scan = await call('scan_paths', {paths: [TONE]});
    t.step = 'library';
    return null;
  case 'library': {
    const [status, text] = await call('get_library_tracks', {filter: {query: null, genre: null, sort: 'title', limit: 50, offset: 0}});
    if (status !== 200 || !JSON.parse(text).some((x) => x.path === TONE)) return null;
    $('[aria-label="Add Tracks"]').click();
    t.step = 'menu';
    return null;
  }
  case 'menu':
    if (!button('Content Library')) return null;
    button('Content Library').click();
    t.step = 'picker';
    return null;
  case 'picker': {
    const row = $('[data-testid=library-picker-row]');
    if (!row) return null;
    row.click();
    t.step = 'insert';
    return null;
  }
  case 'insert':
    if (!button('Insert (1)')) return null;
    button('Insert (1)').click();
    t.step = 'start';
    return null;
  case 'start':
    if (!$('[data-testid=queue-start]')) return null;
    $('[data-testid=queue-start]').click();
    t.step = 'monitor';
    return null;
  case 'monitor':
    // The studio monitor carries the programme to the output device.
    if (!button('MON')) return null;
    button('MON').click();
    t.step = 'play';
    return null;
}
// Playing: the meters move, the deck's clock runs, and the probe answers once the test
// has heard the tone on the sink's monitor (it says so through the hook).
const lit = (sel) => Number($(sel)?.dataset.lit ?? 0);
t.maxDeck = Math.max(t.maxDeck, lit('[data-testid=deck-A] [data-testid=stereo-meter]'));
t.maxMaster = Math.max(t.maxMaster, lit('[data-testid=master-meter]'));
const label = $('[data-testid=deck-A-label]')?.textContent;
const clock = $('[data-testid=deck-A] header .font-mono')?.textContent ?? '0:00';
t.firstClock ??= clock;
const heard = JSON.parse(hook).tell?.heard === true;
if (label !== 'On Air' || t.maxMaster === 0 || t.maxDeck === 0 || clock === t.firstClock || !heard) return null;
const shown = (id) => { const r = $(`[data-testid=${id}]`)?.getBoundingClientRect();
  return !!r && r.width > 0 && r.height > 0 && r.bottom <= innerHeight && r.right <= innerWidth; };
return {device: t.device, scan: t.scan, label, monitor: button('MON').title.includes('ON —'), title: $('[data-testid=deck-A-title]').textContent,
  maxDeck: t.maxDeck, maxMaster: t.maxMaster,
  shown: ['deck-A', 'deck-B', 'mixer', 'queue-panel'].filter(shown)};
)JS";

  Loudness loudness;
  auto listen = [&](const std::vector<float>& s) { return loudness.hears_the_tone(s); };
  DesktopRun r = run(probe, {{"VELKO_LOG", "info"}}, true, [&](const fs::path& dir) {
    velko_test::record_source(
        programme.monitor(), [&](const std::vector<float>& s) { return listen(s) || fs::exists(dir / "exit.json"); },
        std::chrono::seconds(170));
    std::ofstream(dir / "tell.json.part") << Json{{"heard", loudness.loudest > 0.05}}.dump();
    fs::rename(dir / "tell.json.part", dir / "tell.json");
  });
  ASSERT_EQ(r.status, 0) << r.stderr_text;
  const Json& p = r.probe["probe"];
  ASSERT_FALSE(p.contains("timeout")) << r.probe.dump() << "\n" << r.stderr_text;
  EXPECT_EQ(p["device"], Json::parse(R"([200,"null"])")) << p.dump();
  EXPECT_EQ(p["scan"], Json::parse(R"([200,"null"])")) << p.dump();
  EXPECT_EQ(p["label"], "On Air");
  EXPECT_EQ(p["title"], "window-tone");
  EXPECT_GT(p["maxDeck"].get<int>(), 0);
  EXPECT_GT(p["maxMaster"].get<int>(), 0);
  EXPECT_EQ(p["shown"], Json::parse(R"(["deck-A","deck-B","mixer","queue-panel"])"));
  EXPECT_EQ(p["monitor"], true);
  // The sine at half scale through the deck, crossfader and master levels.
  EXPECT_GT(loudness.loudest, 0.05) << loudness.heard << " samples heard\n" << r.stderr_text;
  ASSERT_TRUE(fs::exists(r.dir / "screenshot.png"));
  EXPECT_GT(fs::file_size(r.dir / "screenshot.png"), 20000u);
  std::error_code ignored;
  fs::copy_file(r.dir / "screenshot.png", fs::current_path() / "studio-window.png",
                fs::copy_options::overwrite_existing, ignored);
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

// What the page writes to its console as an error or a warning, and what it throws or
// rejects without a catch, is on standard error under the page's own target.
TEST_F(WindowTest, ThePagesConsoleErrorsAndUncaughtFaultsReachTheLog) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  const char* probe = R"JS(
if (!document.querySelector('[data-testid=studio],[data-testid=init-error-text]') || window.__logged) return null;
window.__logged = true;
console.warn('[probe] a warning', {n: 1});
console.error('[probe] an error');
setTimeout(() => { throw new Error('probe uncaught'); });
Promise.reject(new Error('probe rejection'));
return null;
)JS";
  const std::vector<std::string> lines = {
      "WARN  app_lib::shell::page_log: [page] [probe] a warning {\"n\":1}",
      "ERROR app_lib::shell::page_log: [page] [probe] an error",
      "ERROR app_lib::shell::page_log: [page] Uncaught Error: probe uncaught",
      "ERROR app_lib::shell::page_log: [page] Unhandled rejection: Error: probe rejection",
  };
  auto all_logged = [&](const std::string& text) {
    for (const auto& l : lines)
      if (text.find(l) == std::string::npos) return false;
    return true;
  };
  DesktopRun r = run(probe, {{"VELKO_LOG", "warn"}}, true, [&](const fs::path& dir) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!all_logged(read_file(dir / "stderr.txt")) && std::chrono::steady_clock::now() < deadline)
      poll(nullptr, 0, 50);
    kill(std::stoi(read_file(dir / "pid")), SIGTERM);
  });
  if (engine_needs_a_sound_server(r)) GTEST_SKIP() << "no sound server for the engine";
  for (const auto& l : lines) EXPECT_NE(r.stderr_text.find(l), std::string::npos) << l << "\n" << r.stderr_text;
  // At "warn" nothing of the studio's info lines shows.
  EXPECT_EQ(r.stderr_text.find(" INFO "), std::string::npos) << r.stderr_text;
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

// With a display, the window that cannot start says why in a message box before it ends.
TEST_F(WindowTest, AFolderHeldByTheHarnessIsToldInAMessageBoxBeforeTheWindowEnds) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  velko_test::VelkoCmd cmd(*home_);
  ASSERT_TRUE(cmd.call("queue_snapshot").contains("ok"));
  DesktopRun r = run("return null;", {});
  EXPECT_EQ(r.status, 101) << r.stderr_text;
  Json box = Json::parse(read_file(dir_ / "refused.json"), nullptr, false);
  ASSERT_TRUE(box.is_object()) << r.stderr_text;
  EXPECT_EQ(box["title"], "velko");
  EXPECT_EQ(box["text"], "velko cannot start");
  const std::string why = box["secondary"].get<std::string>();
  EXPECT_TRUE(
      why.starts_with("The data folder " + (home_->data() / "velko").string() + " is in use by velko-cmd (pid "))
      << why;
  EXPECT_NE(why.find("only one studio may use a data folder at a time"), std::string::npos) << why;
  EXPECT_NE(r.stderr_text.find(why), std::string::npos) << r.stderr_text;
  EXPECT_TRUE(cmd.quit());
}

// The policy refuses a boot script whose hash it does not know: the page never mounts,
// and the window keeps the plain frame it shows while the page loads.
TEST_F(WindowTest, AlteredBootScriptRunsNothing) {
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
  EXPECT_EQ(r.probe["probe"].value("text", "?"), "Starting the studio\u2026") << r.probe.dump();
}

TEST_F(WindowTest, WithoutAnOutputDeviceStartUpEndsWith101BeforeAnyWindow) {
  DesktopRun r = run("return 1;", {{"PULSE_SERVER", "unix:/nonexistent/velko-no-server"}}, false);
  EXPECT_EQ(r.status, 101);
  if (r.stderr_text.find("Failed to initialize audio engine") == std::string::npos)
    GTEST_SKIP() << "the engine in this build opens no device; got: " << r.stderr_text;
  EXPECT_TRUE(r.stderr_text.starts_with("Failed to initialize audio engine: ")) << r.stderr_text;
  EXPECT_FALSE(fs::exists(r.dir / "probe.json"));
}

// The live room's side panels on the real engine: a monitor source opened as an input
// through the page, a pad fired with a digit key heard in the sink's monitor (the
// input's meter moves; MON on, so the studio plays to its sink), and a voice preset
// loaded on the input shown as its three effects.
const char* kSidePanelsProbe = R"JS(
const s = window.__sp ??= {step: 'studio', until: Date.now() + 45000};
const q = (sel, root = document) => root.querySelector(sel);
const byText = (sel, text, root = document) => [...root.querySelectorAll(sel)].find((e) => e.textContent.includes(text));
const press = (key) => window.dispatchEvent(new KeyboardEvent('keydown', {key, bubbles: true}));
if (Date.now() > s.until) return {failedAt: s.step, level: s.level ?? null, text: (q('[data-testid=side-panels]') || document.body).textContent.slice(0, 600)};
switch (s.step) {
  case 'studio':
    if (!q('[data-testid=studio]') || !q('[data-testid=cart-pad]')) return null;
    q('[aria-label="Add input slot"]').click();
    s.step = 'device';
    return null;
  case 'device': {
    // The device drop-down lists what the engine answers once the dialog is open.
    const dialog = q('[data-testid=input-source-dialog]');
    if (!dialog) return null;
    const option = byText('[role=option]', 'Monitor of VelkoSinkA', dialog);
    if (!option) {
      if (!q('[role=listbox]', dialog)) q('[data-testid=input-device]', dialog).click();
      return null;
    }
    option.click();
    await new Promise((r) => requestAnimationFrame(r));
    const init = byText('button', 'Initialize Input', dialog);
    if (init.disabled) return null;
    init.click();
    s.step = 'switch';
    return null;
  }
  case 'switch': {
    const row = q('[data-testid=input-row]');
    if (!row) return null;
    const button = row.querySelector('button[aria-pressed]');
    if (button.getAttribute('aria-pressed') !== 'true') {
      if (!s.switched) { s.switched = true; button.click(); }
      return null;
    }
    // The studio starts with its local output (the sink) muted: MON lets it be heard there.
    const mon = q('button[title^="Mic Monitor OFF"]');
    if (mon) mon.click();
    s.step = 'fire';
    return null;
  }
  case 'fire': {
    const meter = q('[data-testid=input-meter]');
    s.level = Math.max(s.level ?? 0, Number(meter.dataset.level));
    if (s.level > 0.01) { s.step = 'chain'; return null; }
    // The first pad of the default bank, again every two seconds until it is heard.
    if (!s.fired || Date.now() - s.fired > 2000) { s.fired = Date.now(); press('1'); }
    return null;
  }
  case 'chain': {
    const dialog = q('[data-testid=voice-chain-dialog]');
    if (!dialog) {
      q('[data-testid=input-row] [aria-label="More Actions"]').click();
      await new Promise((r) => requestAnimationFrame(r));
      byText('[role=menuitem]', 'Voice DSP Chain').click();
      return null;
    }
    const preset = q('[data-testid=voice-preset]', dialog);
    if (!preset) return null;
    if (!s.applied) {
      if (!q('[role=listbox]', dialog)) preset.click();
      await new Promise((r) => requestAnimationFrame(r));
      const option = byText('[role=option]', 'music dj', dialog);
      if (!option) return null;
      option.click();
      await new Promise((r) => requestAnimationFrame(r));
      const apply = byText('button', 'Apply', dialog);
      if (!apply) return null;
      apply.click();
      s.applied = true;
      return null;
    }
    const cards = [...dialog.querySelectorAll('[data-testid=dsp-card]')].map((c) => c.dataset.name);
    if (cards.length < 3) return null;
    return {level: s.level, cards};
  }
}
return null;
)JS";

TEST_F(WindowTest, AMonitorInputHearsAFiredPadAndTakesAVoicePreset) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  DesktopRun r = run(kSidePanelsProbe, {});
  ASSERT_EQ(r.status, 0) << r.stderr_text;
  const Json& p = r.probe["probe"];
  ASSERT_TRUE(p.is_object()) << r.probe.dump() << r.stderr_text;
  ASSERT_FALSE(p.contains("failedAt")) << p.dump() << r.stderr_text;
  ASSERT_TRUE(p["level"].is_number()) << p.dump();
  EXPECT_GT(p["level"].get<double>(), 0.01) << p.dump();
  EXPECT_EQ(p["cards"], Json::parse(R"(["highpass","compressor","limiter"])"));
}

// The preparation rooms in the real window with the real engine: a folder dropped from
// the desktop (its parent's name holds a dot) is scanned and its tracks listed with
// their tags; a playlist of three of them, made in the new-playlist dialog and filled
// from the library picker, is sent to the live queue from the playlist workspace, plays
// and is heard on the output device's monitor.
TEST_F(WindowTest, ADroppedFolderIsListedAndItsPlaylistSentToTheQueueIsHeard) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  VELKO_REQUIRE_PULSE();
  velko_test::OwnSink programme("Prep");
  ASSERT_TRUE(programme.ok());
  const fs::path folder = home_->music() / "jane.doe" / "morning";
  fs::create_directories(folder);
  const char* names[] = {"Alpha", "Bravo", "Charlie"};
  for (int i = 0; i < 3; ++i) {
    // The generator's sine peaks at 1/8; four times that is the half-scale tone the
    // monitor check listens for.
    const fs::path file = folder / (std::string(names[i]) + ".flac");
    ASSERT_EQ(velko_test::run_tool({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                    "sine=frequency=" + std::to_string(330 + 110 * i) + ":duration=40", "-ac", "2",
                                    "-ar", "48000", "-af", "volume=4", "-metadata", std::string("title=") + names[i],
                                    "-metadata", "artist=Dawn Band", file.string()})
                  .status,
              0);
  }

  std::string probe = R"JS(
const DEVICE = )JS" + Json(programme.description()).dump() +
                      R"JS(, FOLDER = )JS" + Json(folder.string()).dump() + R"JS(;
const call = async (name, args) => {
  const r = await fetch('ipc://localhost/' + encodeURIComponent(name),
    {method: 'POST', body: JSON.stringify(args ?? {}), headers: {'Content-Type': 'text/plain'}});
  return [r.status, await r.text()];
};
const $ = (s) => document.querySelector(s);
const $$ = (s) => [...document.querySelectorAll(s)];
const named = (text) => $$('button').find((b) => b.textContent.trim() === text);
const s = (window.__prep ??= {step: 'link'});
const failed = $('[data-testid=init-error-text]');
if (failed) return {error: failed.textContent};
switch (s.step) {
  case 'link':
    if (!$('[data-testid=studio]') || !named('Library')) return null;
    s.device = await call('select_output_device', {deviceId: DEVICE});
    named('Library').click();
    s.step = 'drop';
    return null;
  case 'drop': {
    const row = $$('[data-testid=category-row]').find((r) => r.textContent.includes('Music Library'));
    if (!row) return null;
    const box = row.getBoundingClientRect();
    const position = {x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2)};
    // The shell's report of a desktop drop (the folder named as one), through the same event channel.
    s.position = position;
    s.drop = await call('plugin:event|emit', {event: 'window-drag-drop', payload: {type: 'drop', position, paths: [FOLDER], folders: [FOLDER]}});
    s.droppedAt = Date.now();
    s.step = 'listed';
    return null;
  }
  case 'listed': {
    const rows = $$('[data-testid=library-row]');
    // The workspace hears drops once its subscription is granted, a moment after its rows
    // show: a drop that came before is dropped again (the same folder adds nothing twice).
    if (rows.length < 3 && Date.now() - s.droppedAt > 3000) {
      await call('plugin:event|emit', {event: 'window-drag-drop', payload: {type: 'drop', position: s.position, paths: [FOLDER], folders: [FOLDER]}});
      s.droppedAt = Date.now();
    }
    if (rows.length < 3) return null;
    s.rows = rows.map((r) => r.textContent.replace(/\s+/g, ' ').trim());
    named('Playlists').click();
    s.step = 'new';
    return null;
  }
  case 'new': {
    // The playlist is made through the page: the new-playlist dialog, then the library picker.
    if (!named('New Playlist')) return null;
    named('New Playlist').click();
    s.step = 'name';
    return null;
  }
  case 'name': {
    const input = $('input[placeholder="My Playlist"]');
    if (!input) return null;
    if (input.value !== 'Morning Set') {
      input.value = 'Morning Set';
      input.dispatchEvent(new Event('input', {bubbles: true}));
      return null;
    }
    const create = named('Create Playlist');
    if (!create || create.disabled) return null;
    create.click();
    s.step = 'created';
    return null;
  }
  case 'created':
    if ($('[data-testid=playlist-name]')?.textContent !== 'Morning Set' || !named('Add from Library')) return null;
    named('Add from Library').click();
    s.step = 'pick';
    return null;
  case 'pick': {
    if ($$('[data-testid=library-picker-row]').length < 3) return null;
    named('Select all (3)').click();
    s.step = 'insert';
    return null;
  }
  case 'insert': {
    const insert = named('Insert (3)');
    if (!insert || insert.disabled) return null;
    insert.click();
    s.step = 'send';
    return null;
  }
  case 'send': {
    if ($$('[data-testid=playlist-row]').length < 3 || !named('Add to Queue') || named('Add to Queue').disabled) return null;
    // What the back end now holds for the playlist the page made.
    const [, listed] = await call('list_playlists', {});
    const made = JSON.parse(listed).find((p) => p.name === 'Morning Set');
    const [, held] = await call('get_playlist', {id: made.id});
    s.stored = JSON.parse(held).entries.map((e) => e.title);
    named('Add to Queue').click();
    named('Broadcast').click();
    s.step = 'queued';
    return null;
  }
  case 'queued':
    if ($$('[data-testid=queue-row]').length < 3 || !$('[data-testid=queue-start]')) return null;
    s.queued = $$('[data-testid=queue-row]').map((r) => r.textContent.replace(/\s+/g, ' ').trim());
    $('[data-testid=queue-start]').click();
    s.step = 'monitor';
    return null;
  case 'monitor': {
    const mon = $$('button').find((b) => b.textContent.trim().startsWith('MON'));
    if (!mon) return null;
    mon.click();
    s.step = 'play';
    return null;
  }
}
const label = $('[data-testid=deck-A-label]')?.textContent;
const [m, sec] = ($('[data-testid=deck-A] header .font-mono')?.textContent ?? '0:00').split(':').map(Number);
if (label !== 'On Air' || !(m * 60 + sec >= 3)) return null;
return {device: s.device, drop: s.drop, stored: s.stored, rows: s.rows, queued: s.queued, title: $('[data-testid=deck-A-title]').textContent};
)JS";

  Loudness loudness;
  auto listen = [&](const std::vector<float>& samples) { return loudness.hears_the_tone(samples); };
  DesktopRun r =
      run(probe, {{"VELKO_LOG", "info"}, {"VELKO_TEST_GIVE_UP_SECS", "170"}}, true, [&](const fs::path& dir) {
        velko_test::record_source(
            programme.monitor(),
            [&](const std::vector<float>& s) { return listen(s) || fs::exists(dir / "exit.json"); },
            std::chrono::seconds(175));
      });
  ASSERT_EQ(r.status, 0) << r.stderr_text;
  const Json& p = r.probe["probe"];
  ASSERT_TRUE(p.is_object()) << r.probe.dump() << "\n" << r.stderr_text;
  ASSERT_FALSE(p.contains("timeout")) << r.probe.dump() << "\n" << r.stderr_text;
  EXPECT_EQ(p["device"], Json::parse(R"([200,"null"])")) << p.dump();
  EXPECT_EQ(p["drop"][0], 200) << p.dump();
  EXPECT_EQ(p["stored"], Json::parse(R"(["Alpha","Bravo","Charlie"])")) << p.dump();
  ASSERT_EQ(p["rows"].size(), 3u) << p.dump();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(p["rows"][i].get<std::string>().find(names[i]), std::string::npos) << p.dump();
    EXPECT_NE(p["rows"][i].get<std::string>().find("Dawn Band"), std::string::npos) << p.dump();
  }
  ASSERT_EQ(p["queued"].size(), 3u) << p.dump();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(p["queued"][i].get<std::string>().rfind(names[i], 0), 0u) << p.dump();  // in playlist order
  EXPECT_EQ(p["title"], "Alpha") << p.dump();
  EXPECT_GT(loudness.loudest, 0.05) << loudness.heard << " samples heard\n" << r.stderr_text;
}

// The probes below share these helpers: the command channel, lookups and the page's fields.
const char* kProbeKit = R"JS(
const call = async (name, args) => {
  const r = await fetch('ipc://localhost/' + encodeURIComponent(name),
    {method: 'POST', body: JSON.stringify(args ?? {}), headers: {'Content-Type': 'text/plain'}});
  return [r.status, await r.text()];
};
const answer = async (name, args) => { const [status, text] = await call(name, args); return status === 200 ? JSON.parse(text) : {err: text}; };
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const named = (text, root = document) => $$('button', root).find((b) => b.textContent.trim() === text);
const starts = (text, root = document) => $$('button', root).find((b) => b.textContent.trim().startsWith(text));
const type = (el, value) => { el.value = value; el.dispatchEvent(new Event('input', {bubbles: true})); };
const text = (sel) => $(sel)?.textContent.replace(/\s+/g, ' ').trim() ?? null;
const failed = $('[data-testid=init-error-text]');
if (failed) return {error: failed.textContent};
)JS";

// Two short tagged tones in the music folder: a title and 4 s each.
static std::vector<fs::path> make_tones(const velko_test::TempHome& home, std::vector<std::string> titles,
                                        int seconds = 4) {
  std::vector<fs::path> out;
  fs::create_directories(home.music());
  for (std::size_t i = 0; i < titles.size(); ++i) {
    fs::path file = home.music() / (titles[i] + ".flac");
    if (velko_test::run_tool(
            {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             "sine=frequency=" + std::to_string(440 + 110 * i) + ":duration=" + std::to_string(seconds), "-ac", "2",
             "-ar", "48000", "-metadata", "title=" + titles[i], "-metadata", "artist=Window Band", file.string()})
            .status == 0)
      out.push_back(file);
  }
  return out;
}

// After a restart the queue comes back with its titles and durations and airs, and the
// page starts from the levels the engine restored rather than its first-start ones.
TEST_F(WindowTest, AfterARestartTheQueueAndTheLevelsComeBackAndTheQueueAirs) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  auto tones = make_tones(*home_, {"Alpha", "Bravo"});
  ASSERT_EQ(tones.size(), 2u);

  std::string first = std::string(kProbeKit) + R"JS(
const TONES = )JS" + Json({tones[0].string(), tones[1].string()}).dump() +
                      R"JS(;
const s = (window.__first ??= {step: 'link'});
switch (s.step) {
  case 'link': {
    if (!$('[data-testid=studio]')) return null;
    s.scan = await call('scan_paths', {paths: TONES});
    s.step = 'library';
    return null;
  }
  case 'library': {
    const tracks = await answer('get_library_tracks', {filter: {query: null, genre: null, sort: 'title', limit: 50, offset: 0}});
    if (!Array.isArray(tracks) || tracks.length < 2) return null;
    $('[aria-label="Add Tracks"]').click();
    s.step = 'menu';
    return null;
  }
  case 'menu':
    if (!starts('Content Library')) return null;
    starts('Content Library').click();
    s.step = 'pick';
    return null;
  case 'pick':
    if ($$('[data-testid=library-picker-row]').length < 2 || !named('Select all (2)')) return null;
    named('Select all (2)').click();
    s.step = 'insert';
    return null;
  case 'insert':
    if (!named('Insert (2)')) return null;
    named('Insert (2)').click();
    s.step = 'queued';
    return null;
  case 'queued': {
    if ($$('[data-testid=queue-row]').length < 2) return null;
    // The operator's levels, as the report had them.
    for (const [name, args] of [['set_deck_volume', {deck: 'A', value: 0.33}], ['set_deck_volume', {deck: 'B', value: 0.44}],
                                ['set_crossfader', {position: 0.3, curve: 1}]]) await call(name, args);
    return {scan: s.scan, summary: text('[data-testid=queue-summary]'), engineQueue: (await answer('queue_snapshot')).length};
  }
}
return null;
)JS";
  DesktopRun r1 = run(first, {{"VELKO_LOG", "info"}, {"VELKO_TEST_GIVE_UP_SECS", "170"}});
  ASSERT_EQ(r1.status, 0) << r1.stderr_text;
  const Json& p1 = r1.probe["probe"];
  ASSERT_TRUE(p1.is_object() && !p1.contains("timeout") && !p1.contains("error")) << r1.probe.dump() << r1.stderr_text;
  EXPECT_EQ(p1["summary"], "2 Tracks Loaded • 0:08") << p1.dump();
  EXPECT_EQ(p1["engineQueue"], 2) << p1.dump();

  std::string second = std::string(kProbeKit) + R"JS(
const s = (window.__second ??= {step: 'restored'});
const fader = (deck) => $(`[data-testid=deck-${deck}]`)?.textContent.match(/(\d+)%/)?.[1] ?? null;
switch (s.step) {
  case 'restored': {
    if (!$('[data-testid=studio]') || $$('[data-testid=queue-row]').length < 2) return null;
    s.rows = $$('[data-testid=queue-row]').map((r) => r.textContent.replace(/\s+/g, ' ').trim());
    s.summary = text('[data-testid=queue-summary]');
    s.faders = {A: fader('A'), B: fader('B')};
    s.levels = await answer('get_session_state');
    $('[data-testid=queue-start]').click();
    s.step = 'airing';
    return null;
  }
  case 'airing':
    // Both play out: the first on A, then (too short to crossfade) a cut to B.
    if (text('[data-testid=deck-A-title]') === 'Alpha' && text('[data-testid=deck-A-label]') === 'On Air') s.alphaAired = true;
    if (!s.alphaAired || text('[data-testid=deck-B-title]') !== 'Bravo' || text('[data-testid=deck-B-label]') !== 'On Air') return null;
    return {rows: s.rows, summary: s.summary, faders: s.faders, levels: s.levels,
      log: (await answer('get_playout_log', {limit: 10})).map((e) => e.title).reverse()};
}
return null;
)JS";
  DesktopRun r2 = run(second, {{"VELKO_LOG", "info"}, {"VELKO_TEST_GIVE_UP_SECS", "170"}});
  ASSERT_EQ(r2.status, 0) << r2.stderr_text;
  const Json& p2 = r2.probe["probe"];
  ASSERT_TRUE(p2.is_object() && !p2.contains("timeout") && !p2.contains("error")) << r2.probe.dump() << r2.stderr_text;
  EXPECT_EQ(p2["summary"], "2 Tracks Loaded • 0:08") << p2.dump();
  ASSERT_EQ(p2["rows"].size(), 2u) << p2.dump();
  EXPECT_NE(p2["rows"][0].get<std::string>().find("Alpha"), std::string::npos) << p2.dump();
  EXPECT_NE(p2["rows"][0].get<std::string>().find("0:04"), std::string::npos) << p2.dump();
  EXPECT_NE(p2["rows"][1].get<std::string>().find("Bravo"), std::string::npos) << p2.dump();
  // The faders show the restored levels and the engine still holds them.
  EXPECT_EQ(p2["faders"]["A"], "33") << p2.dump();
  EXPECT_EQ(p2["faders"]["B"], "44") << p2.dump();
  EXPECT_NEAR(p2["levels"]["deckA"]["gain"].get<double>(), 0.33, 1e-6) << p2.dump();
  EXPECT_NEAR(p2["levels"]["deckB"]["gain"].get<double>(), 0.44, 1e-6) << p2.dump();
  EXPECT_NEAR(p2["levels"]["crossfaderPos"].get<double>(), 0.3, 1e-6) << p2.dump();
  EXPECT_EQ(p2["log"], Json::parse(R"(["Alpha","Bravo"])")) << p2.dump();
}

// After a restart both deck panels show the track the engine loaded back, paused where
// it stood, and Play airs the deck on air from there.
TEST_F(WindowTest, AfterARestartTheDecksShowTheirRestoredTracksAndPlayFromThere) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  auto tones = make_tones(*home_, {"Alpha", "Bravo"}, 30);
  ASSERT_EQ(tones.size(), 2u);

  std::string first = std::string(kProbeKit) + R"JS(
const TONES = )JS" + Json({tones[0].string(), tones[1].string()}).dump() +
                      R"JS(;
const s = (window.__first ??= {step: 'link'});
const deck = (d) => answer('get_deck_state', {deck: d});
switch (s.step) {
  case 'link':
    if (!$('[data-testid=studio]')) return null;
    await call('load_track', {deck: 'A', path: TONES[0], autoPlay: false});
    await call('load_track', {deck: 'B', path: TONES[1], autoPlay: false});
    s.step = 'loaded';
    return null;
  case 'loaded': {
    const [a, b] = [await deck('A'), await deck('B')];
    if (a.state !== 'paused' || b.state !== 'paused') return null;
    await call('seek_deck', {deck: 'A', positionSecs: 12.5});
    s.step = 'sought';
    return null;
  }
  case 'sought': {
    const a = await deck('A');
    return a.current_time > 12 ? {a: a.current_time} : null;
  }
}
return null;
)JS";
  DesktopRun r1 = run(first, {{"VELKO_LOG", "info"}, {"VELKO_TEST_GIVE_UP_SECS", "170"}});
  ASSERT_EQ(r1.status, 0) << r1.stderr_text;
  ASSERT_TRUE(r1.probe["probe"].is_object() && r1.probe["probe"].contains("a")) << r1.probe.dump() << r1.stderr_text;

  std::string second = std::string(kProbeKit) + R"JS(
const s = (window.__second ??= {step: 'restored'});
const panel = (d) => ({title: text(`[data-testid=deck-${d}-title]`), state: text(`[data-testid=deck-${d}-state]`),
  header: text(`[data-testid=deck-${d}] header`), play: $(`[data-testid=deck-${d}] button`)});
switch (s.step) {
  case 'restored': {
    if (!$('[data-testid=studio]')) return null;
    const a = panel('A'), b = panel('B');
    if (a.title !== 'Alpha' || b.title !== 'Bravo' || !/-0:(17|18)/.test(a.header)) return null;
    s.shown = {A: {title: a.title, state: a.state, header: a.header, playDisabled: a.play.disabled},
               B: {title: b.title, state: b.state, header: b.header}};
    a.play.click();
    s.step = 'playing';
    return null;
  }
  case 'playing': {
    const a = await answer('get_deck_state', {deck: 'A'});
    if (a.state !== 'playing' || panel('A').state !== 'Playing') return null;
    return {shown: s.shown, from: a.current_time};
  }
}
return null;
)JS";
  DesktopRun r2 = run(second, {{"VELKO_LOG", "info"}, {"VELKO_TEST_GIVE_UP_SECS", "170"}});
  ASSERT_EQ(r2.status, 0) << r2.stderr_text;
  const Json& p2 = r2.probe["probe"];
  ASSERT_TRUE(p2.is_object() && p2.contains("shown")) << r2.probe.dump() << r2.stderr_text;
  const Json& a = p2["shown"]["A"];
  const Json& b = p2["shown"]["B"];
  EXPECT_EQ(a["state"], "Paused") << p2.dump();
  EXPECT_EQ(b["state"], "Paused") << p2.dump();
  EXPECT_FALSE(a["playDisabled"].get<bool>()) << p2.dump();
  // Position and length: 0:12 played of 0:30, and Bravo untouched at its start.
  EXPECT_TRUE(a["header"].get<std::string>().starts_with("Deck A 0:12")) << p2.dump();
  EXPECT_NE(b["header"].get<std::string>().find("0:00 Paused -0:30"), std::string::npos) << p2.dump();
  EXPECT_GE(p2["from"].get<double>(), 12.0) << p2.dump();
}

// Four queued tracks of their own pitch air through the automatic crossfades, each once
// and in queue order, and the queue is empty at the end: the page alone takes the queue
// head at a track's end, through the engine.
TEST_F(WindowTest, FourQueuedTracksAirOnceEachInOrderThroughTheAutomaticCrossfades) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  auto tones = make_tones(*home_, {"Morning", "Midday", "Dusk", "Night"}, 8);
  ASSERT_EQ(tones.size(), 4u);
  // First run: short tracks may crossfade (the page reads its settings when it starts).
  std::string first = std::string(kProbeKit) + R"JS(
if (!$('[data-testid=studio]')) return null;
return {saved: await call('save_settings', {s: {crossfadeEnabled: true, crossfadeMinTrackSecs: 5, crossfadeDurationMs: 1500,
  crossfadeDurationToAms: 1500, crossfadeDurationToBms: 1500, gapKillerEnabled: false}})};
)JS";
  DesktopRun r1 = run(first, {{"VELKO_LOG", "info"}, {"VELKO_TEST_GIVE_UP_SECS", "120"}});
  ASSERT_EQ(r1.status, 0) << r1.stderr_text;
  ASSERT_TRUE(r1.probe["probe"].is_object() && !r1.probe["probe"].contains("timeout")) << r1.probe.dump();

  std::string second = std::string(kProbeKit) + R"JS(
const TONES = )JS" + Json({tones[0].string(), tones[1].string(), tones[2].string(), tones[3].string()}).dump() +
                       R"JS(;
const TITLES = ['Morning', 'Midday', 'Dusk', 'Night'];
const s = (window.__four ??= {step: 'link'});
switch (s.step) {
  case 'link': {
    if (!$('[data-testid=studio]')) return null;
    for (let i = 0; i < 4; i++)
      await call('queue_push', {entry: {path: TONES[i], title: TITLES[i], durationSecs: 8, softScore: 0}});
    s.step = 'queued';
    return null;
  }
  case 'queued':
    if ($$('[data-testid=queue-row]').length < 4 || !$('[data-testid=queue-start]')) return null;
    $('[data-testid=queue-start]').click();
    s.step = 'airing';
    return null;
  case 'airing': {
    const log = (await answer('get_playout_log', {limit: 20})).map((e) => e.title).reverse();
    const engine = await answer('queue_snapshot');
    if (log.length < 4 || text('[data-testid=deck-A-label]') === 'On Air' || text('[data-testid=deck-B-label]') === 'On Air') return null;
    return {log, engine: engine.length, rows: $$('[data-testid=queue-row]').length};
  }
}
return null;
)JS";
  DesktopRun r2 = run(second, {{"VELKO_LOG", "info"}, {"VELKO_TEST_GIVE_UP_SECS", "170"}});
  ASSERT_EQ(r2.status, 0) << r2.stderr_text;
  const Json& p = r2.probe["probe"];
  ASSERT_TRUE(p.is_object() && !p.contains("timeout") && !p.contains("error")) << r2.probe.dump() << r2.stderr_text;
  EXPECT_EQ(p["log"], Json::parse(R"(["Morning","Midday","Dusk","Night"])")) << p.dump();
  EXPECT_EQ(p["engine"], 0) << p.dump();
  EXPECT_EQ(p["rows"], 0) << p.dump();
}

// The segue editor's preview without a cue device is refused with a message that says
// so, and nothing of it goes to air: no deck loads, no title is announced, no row logged.
TEST_F(WindowTest, ASeguePreviewWithoutACueDeviceIsRefusedAndTouchesNothingOnAir) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  auto tones = make_tones(*home_, {"Outgoing", "Incoming"}, 20);
  ASSERT_EQ(tones.size(), 2u);
  std::string probe = std::string(kProbeKit) + R"JS(
const TONES = )JS" + Json({tones[0].string(), tones[1].string()}).dump() +
                      R"JS(;
const s = (window.__segue ??= {step: 'link', events: []});
switch (s.step) {
  case 'link': {
    if (!$('[data-testid=studio]') || !named('Playlists')) return null;
    window.__VELKO_IPC__.subscribe((event, payload) => {
      if (event === 'broadcast-now-playing' || event === 'deck-state-changed') s.events.push({event, path: payload.trackPath ?? payload.track_path ?? ''});
    });
    const id = await answer('create_playlist', {name: 'Segues', description: '', scope: 'local'});
    s.made = await call('add_tracks_to_playlist', {id: id.id ?? id, entries: TONES.map((path, i) => ({path, title: ['Outgoing', 'Incoming'][i], durationSecs: 20, softScore: 0}))});
    named('Playlists').click();
    s.step = 'open';
    return null;
  }
  case 'open': {
    const item = $$('[data-testid=playlist-item]').find((i) => i.textContent.includes('Segues'));
    if (!item) return null;
    item.click();
    s.step = 'editor';
    return null;
  }
  case 'editor': {
    const edit = $('[aria-label="Edit segue"]');
    if (!edit) return null;
    edit.click();
    s.step = 'preview';
    return null;
  }
  case 'preview': {
    const preview = named('Preview');
    if (!preview || preview.disabled) return null;
    preview.click();
    s.step = 'refused';
    return null;
  }
  case 'refused': {
    const refusal = text('[data-testid=segue-error]');
    if (!refusal) return null;
    const decks = [await answer('get_deck_state', {deck: 'A'}), await answer('get_deck_state', {deck: 'B'})];
    return {made: s.made, refusal, decks: decks.map((d) => [d.state, d.track_path]),
      log: await answer('get_playout_log', {limit: 10}),
      aired: s.events.filter((e) => TONES.includes(e.path))};
  }
}
return null;
)JS";
  DesktopRun r = run(probe, {{"VELKO_LOG", "info"}, {"VELKO_TEST_GIVE_UP_SECS", "170"}});
  ASSERT_EQ(r.status, 0) << r.stderr_text;
  const Json& p = r.probe["probe"];
  ASSERT_TRUE(p.is_object() && !p.contains("timeout") && !p.contains("error")) << r.probe.dump() << r.stderr_text;
  EXPECT_EQ(p["made"], Json::parse(R"([200,"true"])")) << p.dump();
  EXPECT_NE(p["refusal"].get<std::string>().find("PFL (cue) output only, and no PFL device is set"), std::string::npos)
      << p.dump();
  EXPECT_EQ(p["decks"], Json::parse(R"([["stopped",""],["stopped",""]])")) << p.dump();
  EXPECT_EQ(p["log"], Json::array()) << p.dump();
  EXPECT_EQ(p["aired"], Json::array()) << p.dump();
}

// A network stream whose address answers nothing is switched on in the inputs panel:
// open_mic answers at once, the engine reports the failure afterwards, and the panel
// shows its text with the slot off.
TEST_F(WindowTest, AStreamInputThatCannotConnectShowsItsFailureAndTheSlotOff) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  std::string probe = std::string(kProbeKit) + R"JS(
const s = (window.__stream ??= {step: 'link'});
switch (s.step) {
  case 'link':
    if (!$('[data-testid=studio]') || !$('[aria-label="Add input slot"]')) return null;
    $('[aria-label="Add input slot"]').click();
    s.step = 'kind';
    return null;
  case 'kind': {
    const dialog = $('[data-testid=input-source-dialog]');
    if (!dialog) return null;
    starts('Remote Stream', dialog).click();
    s.step = 'url';
    return null;
  }
  case 'url': {
    const field = $('[aria-label="Live Stream URL"]');
    if (!field) return null;
    // Nothing listens on port 9 of the loopback.
    type(field, 'http://127.0.0.1:9/live.mp3');
    s.step = 'save';
    return null;
  }
  case 'save': {
    const init = named('Initialize Input');
    if (!init || init.disabled) return null;
    init.click();
    s.step = 'switch';
    return null;
  }
  case 'switch': {
    const row = $('[data-testid=input-row]');
    if (!row) return null;
    $('button[aria-pressed]', row).click();
    s.step = 'failed';
    return null;
  }
  case 'failed': {
    const failure = text('[data-testid=input-error]');
    if (!failure) return null;
    const row = $('[data-testid=input-row]');
    return {failure, pressed: $('button[aria-pressed]', row).getAttribute('aria-pressed'), meter: $('[data-testid=input-meter]', row).title};
  }
}
return null;
)JS";
  DesktopRun r = run(probe, {{"VELKO_LOG", "info"}, {"VELKO_TEST_GIVE_UP_SECS", "170"}});
  ASSERT_EQ(r.status, 0) << r.stderr_text;
  const Json& p = r.probe["probe"];
  ASSERT_TRUE(p.is_object() && !p.contains("timeout") && !p.contains("error")) << r.probe.dump() << r.stderr_text;
  EXPECT_TRUE(p["failure"].get<std::string>().starts_with("Stream connection failed")) << p.dump();
  EXPECT_EQ(p["pressed"], "false") << p.dump();
  EXPECT_EQ(p["meter"], "Source muted") << p.dump();
}

// A "Play Next" file block the schedule fires while a track plays and the idle deck is
// pre-loaded from the queue plays next: it takes the idle deck (shown with the file's own
// title), and the pre-loaded track goes back to the head of the queue.
TEST_F(WindowTest, AScheduledPlayNextBlockTakesThePreloadedDeckAndItsTrackGoesBackToTheQueue) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  auto tones = make_tones(*home_, {"Alpha", "Bravo", "News"}, 60);
  ASSERT_EQ(tones.size(), 3u);
  std::string probe = std::string(kProbeKit) + R"JS(
const TONES = )JS" + Json({tones[0].string(), tones[1].string(), tones[2].string()}).dump() +
                      R"JS(;
const s = (window.__block ??= {step: 'link'});
switch (s.step) {
  case 'link': {
    if (!$('[data-testid=studio]')) return null;
    await call('scan_paths', {paths: TONES.slice(0, 2)});
    s.step = 'library';
    return null;
  }
  case 'library': {
    const tracks = await answer('get_library_tracks', {filter: {query: null, genre: null, sort: 'title', limit: 50, offset: 0}});
    if (!Array.isArray(tracks) || tracks.length < 2) return null;
    $('[aria-label="Add Tracks"]').click();
    s.step = 'menu';
    return null;
  }
  case 'menu':
    if (!starts('Content Library')) return null;
    starts('Content Library').click();
    s.step = 'pick';
    return null;
  case 'pick':
    if ($$('[data-testid=library-picker-row]').length < 2 || !named('Select all (2)')) return null;
    named('Select all (2)').click();
    s.step = 'insert';
    return null;
  case 'insert':
    if (!named('Insert (2)')) return null;
    named('Insert (2)').click();
    s.step = 'start';
    return null;
  case 'start':
    if (!$('[data-testid=queue-start]')) return null;
    $('[data-testid=queue-start]').click();
    s.step = 'playing';
    return null;
  case 'playing': {
    if (text('[data-testid=deck-A-label]') !== 'On Air' || text('[data-testid=deck-B-title]') !== 'Bravo') return null;
    // Due now: the schedule fires it within its next check.
    const now = new Date();
    const date = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
    s.added = await call('add_schedule_block', {block: {id: 'blk-window-news', date, label: 'News Block', blockType: 'file',
      startMinute: now.getHours() * 60 + now.getMinutes(), durationMinutes: 1, locked: false, path: TONES[2], interrupt: false}});
    s.step = 'queued';
    return null;
  }
  case 'queued': {
    // The block plays next: it takes deck B, and Bravo, pre-loaded there, is the head again.
    const rows = $$('[data-testid=queue-row]').map((r) => r.textContent.replace(/\s+/g, ' ').trim());
    if (text('[data-testid=deck-B-title]') !== 'News' || !rows.some((r) => r.includes('Bravo'))) return null;
    return {added: s.added, rows, summary: text('[data-testid=queue-summary]'), onAir: text('[data-testid=deck-A-title]'),
      engine: (await answer('queue_snapshot')).map((q) => q.entry.title)};
  }
}
return null;
)JS";
  DesktopRun r = run(probe, {{"VELKO_LOG", "info"}, {"VELKO_TEST_GIVE_UP_SECS", "170"}});
  ASSERT_EQ(r.status, 0) << r.stderr_text;
  const Json& p = r.probe["probe"];
  ASSERT_TRUE(p.is_object() && !p.contains("timeout") && !p.contains("error")) << r.probe.dump() << r.stderr_text;
  EXPECT_EQ(p["added"], Json::parse(R"([200,"null"])")) << p.dump();
  EXPECT_EQ(p["summary"], "1 Tracks Loaded • 1:00") << p.dump();
  EXPECT_EQ(p["onAir"], "Alpha") << p.dump();
  EXPECT_EQ(p["engine"], Json::parse(R"(["Bravo"])")) << p.dump();
}

// What the window draws around the page. A click leaves no tooltip over what it opened or
// changed: MON changes its own title, which the web view would show again at once, and the
// input button opens a dialog under the resting pointer; a tooltip comes back once the
// pointer moves. And the GTK parts take the page's dark theme.
TEST_F(WindowTest, NoTooltipStaysOverWhatAClickOpenedAndTheWindowTakesTheDarkTheme) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  std::string probe = std::string(kProbeKit) + R"JS(
const h = JSON.parse(hook);
const s = (window.__chrome ??= {step: 'link', after: []});
const centre = (el) => { const b = el.getBoundingClientRect(); return {x: Math.round(b.x + b.width / 2), y: Math.round(b.y + b.height / 2)}; };
const mon = () => $$('button').find((b) => b.textContent.trim() === 'MON');
const add = () => $('[aria-label="Add input slot"]');
switch (s.step) {
  case 'link':
    if (!$('[data-testid=studio]') || !mon() || !add()) return null;
    s.theme = [await answer('plugin:window|theme')];
    s.step = 'hover';
    return {pointer: centre(mon())};
  case 'hover':
    if (h.tooltip !== 'Mic Monitor OFF — safe for speakers') return null;
    s.shown = [h.tooltip];
    s.step = 'click';
    return {pointer: {...centre(mon()), click: true}};
  case 'click':
    if (!mon().title.startsWith('Mic Monitor ON')) return null;
    // Nothing is awaited here: the web view would put the new title up within a tick or
    // two; eight ticks of the resting pointer must all be without a tooltip.
    s.after.push(h.tooltip);
    if (s.after.length < 8) return null;
    s.step = 'moved';
    return {pointer: centre(add())};
  case 'moved':
    if (h.tooltip !== 'Add input slot') return null;
    s.shown.push(h.tooltip);
    s.step = 'open';
    return {pointer: {...centre(add()), click: true}};
  case 'open':
    if (!$('[data-testid=input-source-dialog]')) return null;
    s.step = 'gone';
    return null;
  case 'gone':
    if (h.tooltip !== null) return null;
    named('Dismiss').click();
    $('[title="Studio Settings"]').click();
    s.step = 'appearance';
    return null;
  case 'appearance': {
    const view = starts('Appearance');
    if (!view) return null;
    view.click();
    s.step = 'dark';
    return null;
  }
  case 'dark': {
    const dark = $$('[data-testid=appearance-view] button').find((b) => b.textContent.includes('Always dark mode'));
    if (!dark) return null;
    dark.click();
    s.step = 'darkened';
    return null;
  }
  case 'darkened': {
    const theme = await answer('plugin:window|theme');
    if (theme !== 'dark') return null;
    s.theme.push(theme);
    $$('[data-testid=appearance-view] button').find((b) => b.textContent.includes('Follow OS preference')).click();
    s.step = 'system';
    return null;
  }
  case 'system': {
    const theme = await answer('plugin:window|theme');
    if (theme !== s.theme[0]) return null;
    s.theme.push(theme);
    return {shown: s.shown, after: s.after, theme: s.theme};
  }
}
return null;
)JS";
  DesktopRun r = run(probe, {{"VELKO_LOG", "info"}, {"VELKO_TEST_GIVE_UP_SECS", "120"}});
  if (engine_needs_a_sound_server(r)) GTEST_SKIP() << "no sound server for the engine";
  ASSERT_EQ(r.status, 0) << r.stderr_text << read_file(r.dir / "progress.json");
  const Json& p = r.probe["probe"];
  ASSERT_TRUE(p.is_object() && !p.contains("timeout") && !p.contains("error")) << r.probe.dump() << r.stderr_text;
  EXPECT_EQ(p["shown"], Json::parse(R"(["Mic Monitor OFF — safe for speakers","Add input slot"])")) << p.dump();
  EXPECT_EQ(p["after"], Json::parse("[null,null,null,null,null,null,null,null]")) << p.dump();
  EXPECT_EQ(p["theme"], Json::parse(R"(["light","dark","light"])")) << p.dump();
}

// A cell of the playout log's CSV export: quoted, with inner quotes doubled, when it
// holds a comma, a double quote or a line feed.
static std::string csv_cell(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The back office in the real window with the real engine: a live block added through
// the calendar's quick add is what the engine's schedule holds; the playout log's CSV
// export goes through the window's save dialog (dismissed once, then answered) and the
// saved file holds the rows of the log.
TEST_F(WindowTest, ABlockAddedInTheCalendarIsStoredAndTheSavedLogExportHoldsTheLog) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  const fs::path saved = dir_ / "saved" / "playout.csv";
  fs::create_directories(saved.parent_path());

  std::string probe = R"JS(
const SAVE_TO = )JS" + Json(saved.string()).dump() +
                      R"JS(;
const call = async (name, args) => {
  const r = await fetch('ipc://localhost/' + encodeURIComponent(name),
    {method: 'POST', body: JSON.stringify(args ?? {}), headers: {'Content-Type': 'text/plain'}});
  return [r.status, await r.text()];
};
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const starts = (text, root = document) => $$('button', root).find((b) => b.textContent.trim().startsWith(text));
const type = (el, value) => { el.value = value; el.dispatchEvent(new Event('input', {bubbles: true})); };
const h = JSON.parse(hook);
const s = (window.__office ??= {step: 'link'});
const failed = $('[data-testid=init-error-text]');
if (failed) return {error: failed.textContent};
switch (s.step) {
  case 'link': {
    if (!$('[data-testid=studio]') || !starts('Programming')) return null;
    // Three aired items as the transition engine writes them.
    const rows = [['Morning Theme', 'Dawn Band', 'First Light', 93.5, 'A'], ['Talk, "Live"', 'Host', '', 215, 'B'],
      ['Close', 'Dawn Band', 'First Light', 3.14159, 'A']];
    s.appended = [];
    for (const [i, [title, artist, album, durationSecs, deck]] of rows.entries())
      s.appended.push(await call('append_playout_log', {id: `row-${i}`, timestampUtc: `2026-03-0${i + 1}T10:00:00.000Z`,
        title, artist, album, durationSecs, deck, path: `/music/${i}.flac`, playedAtUnixSecs: 1772359200 + i * 86400}));
    starts('Programming').click();
    s.step = 'calendar';
    return null;
  }
  case 'calendar': {
    const add = $$('button').find((b) => b.textContent.trim() === 'Add Block');
    if (!add) return null;
    add.click();
    s.step = 'quick';
    return null;
  }
  case 'quick': {
    const dialog = $('[data-testid=quick-add]');
    if (!dialog) return null;
    starts('Live', dialog).click();
    const t = new Date();
    t.setDate(t.getDate() + 1);
    s.day = `${t.getFullYear()}-${String(t.getMonth() + 1).padStart(2, '0')}-${String(t.getDate()).padStart(2, '0')}`;
    type($('[data-testid=quick-add-label]', dialog), 'Window Live Hour');
    type($('[data-testid=quick-add-date]', dialog), s.day);
    type($('[data-testid=quick-add-start]', dialog), '10:00');
    s.step = 'add';
    return null;
  }
  case 'add': {
    const dialog = $('[data-testid=quick-add]');
    const add = dialog && $$('button', dialog).find((b) => b.textContent.trim() === 'Add Block');
    if (!add || add.disabled) return null;
    add.click();
    s.step = 'stored';
    return null;
  }
  case 'stored': {
    if ($('[data-testid=quick-add]')) return null;  // it closes once the block is stored
    const [status, text] = await call('list_schedule_blocks', {startDate: null, endDate: null});
    s.blocks = status === 200 ? JSON.parse(text) : text;
    $('[title="Studio Settings"]').click();
    s.step = 'view';
    return null;
  }
  case 'view':
    if (!starts('Playout Log')) return null;
    starts('Playout Log').click();
    s.step = 'log';
    return null;
  case 'log':
    if ($$('[data-testid=playout-row]').length < 3 || !starts('Export Compliance CSV')) return null;
    starts('Export Compliance CSV').click();
    s.step = 'dismissed';
    return {save_as: null};
  case 'dismissed':
    if (h.downloads.length < 1) return null;
    s.exportDay = new Date().toISOString().slice(0, 10);
    starts('Export Compliance CSV').click();
    s.step = 'saved';
    return {save_as: SAVE_TO};
  case 'saved': {
    if (h.downloads.length < 2) return null;
    const [, log] = await call('get_playout_log', {limit: 200});
    return {appended: s.appended, day: s.day, blocks: s.blocks, exportDay: s.exportDay, log: JSON.parse(log),
      dialogs: h.dialogs, downloads: h.downloads, alert: $('[role=alert]')?.textContent ?? null};
  }
}
return null;
)JS";

  DesktopRun r = run(probe, {{"VELKO_LOG", "info"}, {"VELKO_TEST_GIVE_UP_SECS", "170"}});
  ASSERT_EQ(r.status, 0) << r.stderr_text;
  const Json& p = r.probe["probe"];
  ASSERT_TRUE(p.is_object()) << r.probe.dump() << "\n" << r.stderr_text;
  ASSERT_FALSE(p.contains("timeout") || p.contains("error")) << p.dump() << "\n" << r.stderr_text;
  EXPECT_EQ(p["appended"], Json::parse(R"([[200,"null"],[200,"null"],[200,"null"]])")) << p.dump();
  EXPECT_TRUE(p["alert"].is_null()) << p.dump();

  // The block as the quick add stored it: tomorrow at 10:00 for the default half hour.
  ASSERT_TRUE(p["blocks"].is_array()) << p.dump();
  const Json* block = nullptr;
  for (const auto& b : p["blocks"])
    if (b.value("label", "") == "Window Live Hour") block = &b;
  ASSERT_NE(block, nullptr) << p["blocks"].dump();
  EXPECT_TRUE(block->value("id", "").starts_with("blk-")) << block->dump();
  EXPECT_EQ((*block)["date"], p["day"]) << block->dump();
  EXPECT_EQ((*block)["blockType"], "live") << block->dump();
  EXPECT_EQ((*block)["startMinute"], 600) << block->dump();
  EXPECT_EQ((*block)["durationMinutes"], 30) << block->dump();
  EXPECT_EQ((*block)["locked"], false) << block->dump();

  // Both exports asked where to save, on the page's file name; the first was dismissed.
  ASSERT_EQ(p["dialogs"].size(), 2u) << p.dump();
  for (const auto& d : p["dialogs"]) EXPECT_EQ(d["title"], "Save File") << p.dump();
  EXPECT_EQ(p["dialogs"][1]["name"], "playout_compliance_Local_Studio_" + p["exportDay"].get<std::string>() + ".csv")
      << p.dump();
  ASSERT_EQ(p["downloads"].size(), 2u) << p.dump();
  EXPECT_TRUE(p["downloads"][0]["error"].is_string()) << p.dump();
  EXPECT_EQ(p["downloads"][1]["destination"], saved.string()) << p.dump();
  EXPECT_TRUE(p["downloads"][1]["error"].is_null()) << p.dump();
  EXPECT_EQ(std::distance(fs::directory_iterator(saved.parent_path()), fs::directory_iterator{}), 1);

  // The saved file holds the log's rows as the engine lists them, newest first.
  ASSERT_EQ(p["log"].size(), 3u) << p.dump();
  std::string expected = "timestamp_utc,deck,title,artist,album,duration_secs\n";
  for (const auto& e : p["log"]) {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f", e["duration_secs"].get<double>());
    expected += csv_cell(e["timestamp_utc"].get<std::string>()) + "," + csv_cell(e["deck"].get<std::string>()) + "," +
                csv_cell(e["title"].get<std::string>()) + "," + csv_cell(e["artist"].get<std::string>()) + "," +
                csv_cell(e["album"].get<std::string>()) + "," + duration + "\n";
  }
  EXPECT_EQ(p["log"][0]["title"], "Close") << p.dump();
  EXPECT_NE(expected.find("\"Talk, \"\"Live\"\"\""), std::string::npos) << expected;
  EXPECT_EQ(read_file(saved), expected);
}

// An Icecast output made in the outputs editor and taken on air through the page
// streams to a local icecast2: a listener's ffprobe on the mount finds the MP3 stream
// while the output's pill in the header shows it live.
TEST_F(WindowTest, AnIcecastOutputMadeInTheEditorGoesOnAirAndIsPlayable) {
  if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  const char* port_text = std::getenv("VELKO_TEST_ICECAST_PORT");
  const char* password = std::getenv("VELKO_TEST_ICECAST_SOURCE_PASSWORD");
  if (!port_text || !*port_text || !password) GTEST_SKIP() << "no icecast2 peer (run through scripts/test)";
  const int port = std::atoi(port_text);
  const std::string mount = "/window-" + std::to_string(getpid()) + ".mp3";

  std::string probe = R"JS(
const PORT = )JS" + std::to_string(port) +
                      R"JS(, MOUNT = )JS" + Json(mount).dump() + R"JS(, PASSWORD = )JS" + Json(password).dump() +
                      R"JS(;
const call = async (name, args) => {
  const r = await fetch('ipc://localhost/' + encodeURIComponent(name),
    {method: 'POST', body: JSON.stringify(args ?? {}), headers: {'Content-Type': 'text/plain'}});
  return [r.status, await r.text()];
};
const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];
const named = (text, root = document) => $$('button', root).find((b) => b.textContent.trim() === text);
const type = (el, value) => { el.value = value; el.dispatchEvent(new Event('input', {bubbles: true})); };
const pill = () => $$('[data-testid=output-pill]').find((p) => p.textContent.includes('Window Stream'));
const h = JSON.parse(hook);
const s = (window.__ice ??= {step: 'link'});
const failed = $('[data-testid=init-error-text]');
if (failed) return {error: failed.textContent};
switch (s.step) {
  case 'link':
    if (!$('[data-testid=studio]') || !$('[title="Studio Settings"]')) return null;
    $('[title="Studio Settings"]').click();
    s.step = 'panel';
    return null;
  case 'panel':
    if (!$('[data-testid=outputs-panel]') || !named('Add Output')) return null;
    named('Add Output').click();
    s.step = 'add';
    return null;
  case 'add': {
    const confirm = $('[data-testid=add-output-confirm]');
    if (!confirm || confirm.disabled) return null;
    confirm.click();  // the first type, Icecast 2, with the first encoder preset
    s.step = 'edit';
    return null;
  }
  case 'edit': {
    const editor = $('[data-testid=output-editor]');
    if (!editor || !$('input[type=password]', editor)) return null;
    type($('input[placeholder="Output name…"]', editor), 'Window Stream');
    type($('[data-testid=output-host]', editor), '127.0.0.1');
    type($('[data-testid=output-port]', editor), String(PORT));
    type($('[data-testid=output-mount]', editor), MOUNT);
    type($('input[type=password]', editor), PASSWORD);
    s.step = 'save';
    return null;
  }
  case 'save': {
    const editor = $('[data-testid=output-editor]');
    const save = editor && named('Save Changes', editor);
    if (!save || save.disabled) return null;
    save.click();
    s.step = 'saved';
    return null;
  }
  case 'saved': {
    const problem = $('[data-testid=editor-error]');
    if (problem) return {failedAt: 'save', text: problem.textContent};
    const row = $$('[data-testid=output-row]').find((r) => r.textContent.includes('Window Stream'));
    if ($('[data-testid=output-editor]') || !row || !pill()) return null;
    s.before = pill().dataset.state;
    $('[data-testid=output-onair]', row).click();
    s.step = 'live';
    return null;
  }
  case 'live': {
    const [, text] = await call('get_broadcast_status');
    s.status = JSON.parse(text);
    const health = (s.status.outputs ?? [])[0];
    if (!pill() || pill().dataset.state !== 'live' || !health || health.state !== 'on_air') return null;
    s.pill = {state: pill().dataset.state, title: pill().title};
    s.step = 'listened';
    return {progress: {onAir: true}};
  }
  case 'listened': {
    if (!h.tell) return null;
    const [, cfg] = await call('get_broadcast_config');
    return {before: s.before, pill: s.pill, status: s.status, tell: h.tell, now: pill()?.dataset.state ?? null,
      config: JSON.parse(cfg)};
  }
}
return null;
)JS";

  std::string listened;
  DesktopRun r =
      run(probe, {{"VELKO_LOG", "info"}, {"VELKO_TEST_GIVE_UP_SECS", "170"}}, true, [&](const fs::path& dir) {
        // Once the page has the output on air, a listener probes the mount; then the page is told.
        if (wait_for_file(dir / "progress.json").find("onAir") == std::string::npos) return;
        listened = velko_test::run_tool({"timeout", "20", "ffprobe", "-v", "error", "-show_entries",
                                         "stream=codec_name,sample_rate,channels", "-of", "default=nw=1",
                                         "http://127.0.0.1:" + std::to_string(port) + mount})
                       .out;
        std::ofstream(dir / "tell.json.part") << Json{{"listened", true}}.dump();
        fs::rename(dir / "tell.json.part", dir / "tell.json");
      });
  ASSERT_EQ(r.status, 0) << r.stderr_text;
  const Json& p = r.probe["probe"];
  ASSERT_TRUE(p.is_object()) << r.probe.dump() << "\n" << r.stderr_text;
  ASSERT_FALSE(p.contains("timeout") || p.contains("error") || p.contains("failedAt")) << p.dump() << "\n"
                                                                                       << r.stderr_text;
  EXPECT_NE(listened.find("codec_name=mp3"), std::string::npos) << listened << "\n" << r.stderr_text;
  EXPECT_NE(listened.find("sample_rate=48000"), std::string::npos) << listened;
  EXPECT_NE(listened.find("channels=2"), std::string::npos) << listened;

  // The pill went from idle to live, and stayed live while the listener was there.
  EXPECT_EQ(p["before"], "idle") << p.dump();
  // Key by key: the web view does not keep the order of a page object's keys on its way out.
  EXPECT_EQ(p["pill"].value("state", ""), "live") << p.dump();
  EXPECT_EQ(p["pill"].value("title", ""), "Stop Window Stream") << p.dump();
  EXPECT_EQ(p["now"], "live") << p.dump();
  EXPECT_EQ(p["status"]["running"], true) << p.dump();

  // What the editor saved: the endpoint as typed, a blank user name left to the output's default.
  ASSERT_EQ(p["config"]["outputs"].size(), 1u) << p.dump();
  const Json& out = p["config"]["outputs"][0];
  EXPECT_EQ(out["output_type"], "icecast");
  EXPECT_EQ(out["label"], "Window Stream");
  EXPECT_EQ(out["host"], "127.0.0.1");
  EXPECT_EQ(out["port"], port);
  EXPECT_EQ(out["mount"], mount);
  EXPECT_TRUE(out["username"].is_null()) << out.dump();
}
#endif
