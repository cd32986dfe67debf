// The soundboard commands through velko-cmd, as the page drives them: the built-in bank
// on a fresh data folder and across restarts, the pad limits, pads created at the same
// time, and pads heard in the programme on top of a deck. Needs the test sound server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "../common/files.h"
#include "../common/pulse_support.h"
#include "../common/run_tool.h"
#include "../common/velko_cmd.h"

namespace fs = std::filesystem;
using velko_test::Json;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace soundboard_commands_test {

namespace {

fs::path sox_tone(const fs::path& f, const std::string& length, const std::string& freq = "440",
                  const std::string& vol = "0.5") {
  if (fs::exists(f)) return f;
  EXPECT_EQ(velko_test::run_tool({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", f.string(), "synth", length,
                                  "sine", freq, "vol", vol},
                                 {.quiet = true})
                .status,
            0);
  return f;
}

Json pad_json(const std::string& id, const fs::path& file, bool loop = false, double gain = 1.0) {
  return Json{{"id", id},          {"bankId", "default"},   {"title", "Pad " + id}, {"filePath", file.string()},
              {"durationSecs", 1}, {"colorHex", "#abcdef"}, {"category", ""},       {"keyboardShortcut", ""},
              {"fadeInMs", 0},     {"fadeOutMs", 0},        {"isLoop", loop},       {"gain", gain},
              {"sortOrder", 16}};
}

std::string sql(const velko_test::TempHome& home, const std::string& query) {
  auto out = velko_test::run_tool({"sqlite3", (home.data() / "velko" / "velko.db").string(), query}).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

constexpr auto kLong = std::chrono::seconds(120);

}  // namespace

TEST(SoundboardCommands, AFreshDataFolderHasTheBuiltInBankOnceAndKeepsAnAddedPad) {
  VELKO_REQUIRE_PULSE();
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-carts-fresh");
  {
    velko_test::VelkoCmd cmd(home, {.stderr_log = home / "first.log"});
    EXPECT_EQ(cmd.call("get_soundboard_banks")["ok"],
              Json::parse(R"([{"id":"default","name":"Default","padCount":16}])"));
    Json pads = cmd.call("get_soundboard_bank_pads", {{"bankId", "default"}})["ok"];
    ASSERT_EQ(pads.size(), 16u) << pads.dump();
    // Each pad names its file, so the page's pad editor starts from it.
    ASSERT_TRUE(pads[0]["filePath"].is_string()) << pads[0].dump();
    EXPECT_TRUE(pads[0]["filePath"].get<std::string>().ends_with("/alert_dead_air.wav")) << pads[0].dump();
    Json first = pads[0];
    first.erase("filePath");
    EXPECT_EQ(first.dump(),
              R"({"id":"pad1","title":"Dead Air","duration":1.08,"keyboardShortcut":"1","isLooping":false,)"
              R"("isLoaded":true,"bankId":"default","colorHex":"#e74c3c","category":"","fadeInMs":0,"fadeOutMs":0})");
    EXPECT_EQ(pads[15]["title"], "Busy Tone");
    EXPECT_EQ(pads[15]["colorHex"], "#e67e22");
    for (const auto& p : pads) EXPECT_TRUE(p["isLoaded"].get<bool>()) << p.dump();
    EXPECT_EQ(cmd.call("switch_soundboard_bank", {{"bankId", "default"}})["ok"], true);
    EXPECT_EQ(cmd.call("switch_soundboard_bank", {{"bankId", "nope"}})["ok"], false);
    ASSERT_TRUE(cmd.quit());
  }
  EXPECT_EQ(sql(home, "select count(*) from cart_pads where bank_id='default'"), "16");
  EXPECT_EQ(sql(home, "select value from settings where key='cartwall_version'"), "2");
  EXPECT_NE(velko_test::read_file(home / "first.log").find("[soundboard] Seeded default bank with 16 pads into DB"),
            std::string::npos);

  const auto tone = sox_tone(home / "mine.wav", "0.5");
  {
    velko_test::VelkoCmd cmd(home);
    Json created = cmd.call("create_cart_pad", {{"pad", pad_json("mine", tone)}}, kLong);
    EXPECT_EQ(created["ok"]["isLoaded"], true) << created.dump();
    ASSERT_TRUE(cmd.quit());
  }
  {
    velko_test::VelkoCmd cmd(home, {.stderr_log = home / "third.log"});
    EXPECT_EQ(cmd.call("get_soundboard_banks")["ok"][0]["padCount"], 17);
    Json pads = cmd.call("get_soundboard_bank_pads", {{"bankId", "default"}})["ok"];
    ASSERT_EQ(pads.size(), 17u);
    EXPECT_EQ(pads[16]["id"], "mine");
    EXPECT_EQ(pads[16]["isLoaded"], true);
    // An edit built from the listed record keeps the file without choosing it again.
    ASSERT_EQ(pads[16]["filePath"], tone.string());
    Json renamed = pad_json("mine", pads[16]["filePath"].get<std::string>());
    renamed["title"] = "Renamed";
    EXPECT_EQ(cmd.call("update_cart_pad", {{"pad", renamed}}, kLong)["ok"]["isLoaded"], true);
    Json after = cmd.call("get_soundboard_bank_pads", {{"bankId", "default"}})["ok"];
    EXPECT_EQ(after[16]["title"], "Renamed");
    EXPECT_EQ(after[16]["filePath"], tone.string());
    ASSERT_TRUE(cmd.quit());
  }
  EXPECT_EQ(sql(home, "select count(*) from cart_pads where bank_id='default'"), "17");
  EXPECT_EQ(velko_test::read_file(home / "third.log").find("Seeded"), std::string::npos);
}

TEST(SoundboardCommands, LimitsAnswerTheirTextsAndEightCreatesAtOnceTakeEightSlots) {
  VELKO_REQUIRE_PULSE();
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-carts-limits");
  const auto small = sox_tone(home / "small.wav", "0.25");
  const auto half = sox_tone(home / "half.wav", "4194304s");  // 32 MiB of float samples
  const auto too_long = sox_tone(home / "long.wav", "181");
  velko_test::VelkoCmd cmd(home);
  auto listed = [&] { return cmd.call("get_soundboard_bank_pads", {{"bankId", "default"}})["ok"]; };
  auto error_of = [&](const Json& pad) { return cmd.call("create_cart_pad", {{"pad", pad}}, kLong).value("err", ""); };

  ASSERT_TRUE(cmd.call("create_cart_pad", {{"pad", pad_json("big1", half)}}, kLong).contains("ok"));
  const Json with_big = listed();
  EXPECT_TRUE(error_of(pad_json("big2", half))
                  .starts_with("Soundboard memory limit exceeded: adding this pad requires 32.0 MB (current: "));
  EXPECT_EQ(error_of(pad_json("long", too_long)),
            "Cart audio duration (181.0s) exceeds maximum allowed (180s). Carts are for short jingles and effects.");
  EXPECT_EQ(error_of(pad_json("rel", "carts/x.wav")), "File path must be absolute");
  EXPECT_EQ(error_of(pad_json("up", "/tmp/../x.wav")), "Path traversal not allowed");
  EXPECT_TRUE(error_of(pad_json("empty", "")).starts_with("Failed to load audio '': "))
      << error_of(pad_json("empty", ""));
  Json no_sort = pad_json("x", small);
  no_sort.erase("sortOrder");
  EXPECT_EQ(error_of(no_sort), "invalid args `pad` for command `create_cart_pad`: missing field `sortOrder`");
  EXPECT_EQ(listed(), with_big);
  EXPECT_EQ(cmd.call("delete_cart_pad", {{"padId", "big1"}})["ok"], true);

  // Eight at once (16 built-in pads are in): eight distinct slots, so eight more fit
  // after them and the 33rd does not.
  std::vector<int> ids;
  for (int i = 0; i < 8; ++i)
    ids.push_back(cmd.send("create_cart_pad", {{"pad", pad_json("c" + std::to_string(i), small)}}));
  for (int id : ids) {
    auto a = cmd.answer(id, kLong);
    ASSERT_TRUE(a && a->contains("ok")) << (a ? a->dump() : "no answer");
  }
  for (int i = 8; i < 16; ++i)
    ASSERT_TRUE(cmd.call("create_cart_pad", {{"pad", pad_json("c" + std::to_string(i), small)}}, kLong).contains("ok"));
  const Json full = listed();
  EXPECT_EQ(full.size(), 32u);
  EXPECT_EQ(error_of(pad_json("c16", small)), "Soundboard is full (32 pads)");
  EXPECT_EQ(listed(), full);
  ASSERT_TRUE(cmd.quit());
  // Read once the studio is gone: it holds its database alone while it runs.
  EXPECT_EQ(sql(home, "select count(*) from cart_pads"), "32");
}

TEST(SoundboardCommands, BanksFadesAndManifestsThroughTheCommands) {
  VELKO_REQUIRE_PULSE();
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-carts-banks");
  sox_tone(home / "m.wav", "0.25");
  velko_test::write_file(home / "manifest.json",
                         R"({"banks":[{"id":"b1","name":"B1","pads":[)"
                         R"({"id":"m1","title":"M1","file":"m.wav","duration":1,"keyboardShortcut":""}]}]})");
  velko_test::VelkoCmd cmd(home);
  Json bank = cmd.call("create_cart_bank", {{"name", "Jingles"}});
  ASSERT_TRUE(bank["ok"].is_string()) << bank.dump();
  EXPECT_EQ(bank["ok"].get<std::string>().size(), 36u);
  EXPECT_EQ(cmd.call("get_soundboard_banks")["ok"][1],
            Json({{"id", bank["ok"]}, {"name", "Jingles"}, {"padCount", 0}}));
  EXPECT_EQ(cmd.call("delete_cart_bank", {{"bankId", bank["ok"]}})["ok"], true);
  EXPECT_EQ(cmd.call("delete_cart_bank", {{"bankId", "nope"}})["ok"], false);

  // Voice commands answer null, also for ids nobody knows; fades show in the record.
  for (const auto& [name, args] :
       std::vector<std::pair<std::string, Json>>{{"trigger_pad", {{"padId", "nope"}}},
                                                 {"stop_pad", {{"padId", "pad1"}}},
                                                 {"set_pad_loop", {{"padId", "pad1"}, {"looping", true}}},
                                                 {"set_pad_volume", {{"padId", "pad1"}, {"value", 5}}},
                                                 {"set_soundboard_volume", {{"gain", -1}}},
                                                 {"set_pad_fadein", {{"padId", "pad1"}, {"ms", 120}}},
                                                 {"set_pad_fadeout", {{"padId", "nope"}, {"ms", 80}}}}) {
    Json answer = cmd.call(name, args);
    EXPECT_TRUE(answer.contains("ok") && answer["ok"].is_null()) << name << " " << answer.dump();
  }
  Json first = cmd.call("get_soundboard_bank_pads", {{"bankId", "default"}})["ok"][0];
  EXPECT_EQ(first["fadeInMs"], 120);
  EXPECT_EQ(first["isLooping"], false);
  EXPECT_EQ(cmd.call("set_pad_fadein", {{"padId", "pad1"}, {"ms", -1}})["err"],
            "invalid args `ms` for command `set_pad_fadein`: invalid value: integer `-1`, expected u32");

  EXPECT_EQ(cmd.call("load_soundboard", {{"manifestPath", "manifest.json"}})["err"], "File path must be absolute");
  Json loaded = cmd.call("load_soundboard", {{"manifestPath", (home / "manifest.json").string()}}, kLong);
  ASSERT_TRUE(loaded.contains("ok")) << loaded.dump();
  EXPECT_EQ(loaded["ok"].size(), 1u);
  EXPECT_EQ(loaded["ok"][0]["bankId"], "b1");
  EXPECT_EQ(cmd.call("get_soundboard_banks")["ok"], Json::parse(R"([{"id":"b1","name":"B1","padCount":1}])"));
  EXPECT_EQ(cmd.call("load_soundboard", {{"manifestPath", (home / "none.json").string()}})["err"],
            "read manifest: No such file or directory");
  ASSERT_TRUE(cmd.quit());
  EXPECT_EQ(sql(home, "select count(*) from cart_banks"), "1");
}

namespace {

// The amplitude of a sine at `freq` in the left channel of `s` over frames [from, from + n),
// n a whole number of its periods at 48 kHz.
double amplitude(const std::vector<float>& s, std::size_t from, std::size_t n, double freq) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double phase = 2 * M_PI * freq * double(i) / 48000.0;
    re += s[2 * (from + i)] * std::cos(phase);
    im += s[2 * (from + i)] * std::sin(phase);
  }
  return 2 * std::sqrt(re * re + im * im) / double(n);
}

std::vector<float> capture(const velko_test::OwnSink& sink, const char* seconds) {
  auto raw = velko_test::run_tool({"timeout", seconds, "parec", "--latency-msec=20", "-d", sink.monitor(),
                                   "--format=float32le", "--rate=48000", "--channels=2", "--raw"});
  std::vector<float> s(raw.out.size() / sizeof(float));
  std::memcpy(s.data(), raw.out.data(), s.size() * sizeof(float));
  return s;
}

// The first frame of sound (an idle null sink may hold a new stream back a while).
std::size_t first_sound(const std::vector<float>& s) {
  std::size_t f = 0;
  while (2 * f + 1 < s.size() && std::abs(s[2 * f]) < 1e-3f) ++f;
  return f;
}

struct Judged {
  std::size_t windows = 0;  // windows where the deck was heard
  double deck_median = 0;   // the deck's level over those
  std::vector<double> pad_to_deck;
};

// `count` windows of 0.1 s from frame `from`: the 250 Hz pad against the 1 kHz deck.
Judged judge(const std::vector<float>& s, std::size_t from, std::size_t count) {
  Judged j;
  std::vector<double> deck;
  for (std::size_t w = 0; w < count && from + (w + 1) * 4800 <= s.size() / 2; ++w) {
    double d = amplitude(s, from + w * 4800, 4800, 1000);
    if (d < 0.1) continue;  // a dropped block
    deck.push_back(d);
    j.pad_to_deck.push_back(amplitude(s, from + w * 4800, 4800, 250) / d);
  }
  j.windows = deck.size();
  if (!deck.empty()) {
    std::sort(deck.begin(), deck.end());
    j.deck_median = deck[deck.size() / 2];
  }
  return j;
}

}  // namespace

TEST(SoundboardCommands, APadIsHeardOnTopOfTheDeckUntilItIsStopped) {
  VELKO_REQUIRE_PULSE();
  velko_test::OwnSink sink("Pads");
  ASSERT_TRUE(sink.ok());
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-carts-heard");
  const auto deck_tone = sox_tone(home / "deck.wav", "20", "1000", "0.25");
  const auto pad_tone = sox_tone(home / "pad.wav", "1", "250", "0.5");  // 250 whole periods: a seamless loop
  velko_test::VelkoCmd cmd(home);
  cmd.call("select_output_device", {{"deviceId", sink.description()}});
  cmd.call("set_mon_enabled", {{"enabled", true}});
  cmd.call("set_crossfader", {{"position", 0.0}, {"curve", 1}});
  ASSERT_TRUE(cmd.call("create_cart_pad", {{"pad", pad_json("loop", pad_tone, true, 0.5)}}, kLong).contains("ok"));
  cmd.call("set_soundboard_volume", {{"gain", 0.8}});
  cmd.call("load_track", {{"deck", "A"}, {"path", deck_tone.string()}, {"autoPlay", true}});
  cmd.wait_event("deck-state-changed", [](const Json& p) { return p["state"] == "playing"; });
  cmd.call("trigger_pad", {{"padId", "loop"}});

  // 2 s of a 1 s pad that loops: the pad sounds at pad gain × soundboard volume in every
  // window, across its ends, on top of the deck. A loaded machine may drop a block of the
  // stream now and then, which lowers both tones alike: each window is judged by the
  // pad's level against the deck's, and the deck's usual level anchors both.
  auto heard = capture(sink, "5");
  const std::size_t start = first_sound(heard) + 4800;
  ASSERT_GT(heard.size() / 2, start + 96000) << "captured " << heard.size() / 2 << " frames";
  auto judged = judge(heard, start, 20);
  EXPECT_GE(judged.windows, 15u);
  EXPECT_NEAR(judged.deck_median, 0.25, 0.01);
  for (double r : judged.pad_to_deck) EXPECT_NEAR(r, 0.5 * 0.5 * 0.8 / 0.25, 0.04);

  cmd.call("stop_pad", {{"padId", "loop"}});
  auto after = capture(sink, "1.6");
  const std::size_t from = first_sound(after) + 9600;  // past what was queued before the stop
  ASSERT_GT(after.size() / 2, from + 24000);
  auto silent = judge(after, from, 5);
  EXPECT_GE(silent.windows, 3u);
  EXPECT_NEAR(silent.deck_median, 0.25, 0.01);
  for (double r : silent.pad_to_deck) EXPECT_LT(r, 0.02);
  ASSERT_TRUE(cmd.quit());
}

}  // namespace soundboard_commands_test
