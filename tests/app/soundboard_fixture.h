// A soundboard over voices of its own (decoding at 48 kHz), a real engine database in
// the common temporary home, and sound files made by sox in a folder of the test.
//
//   struct MyTest : SoundboardFixture {};
//   auto f = tone("short", "0.1");                // 0.1 s of stereo sine, 48 kHz, cached by name
//   auto r = board.load_pad_into_slot(pad("p1", f));
//   board.set_db(temp.db, built_in_sounds());     // the sixteen names, short tones
//
// Thread contract: the test's thread (the board itself is thread-safe).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "../common/run_tool.h"
#include "../common/temp_home.h"
#include "../schedule/temp_db.h"
#include "app/soundboard.h"
#include "audio/pad_voices.h"
#include "db/cart.h"

namespace app_lib::testing {

namespace fs = std::filesystem;

inline constexpr const char* kBuiltInSoundNames[] = {
    "alert_dead_air", "beep_confirm",   "buzzer_error",      "horn_alert",  "success_chime", "ding_bell",
    "door_bell",      "phone_ring",     "whoosh_transition", "impact_boom", "riser_sweep",   "rimshot_sting",
    "news_sting",     "countdown_tick", "time_pips",         "busy_tone"};

struct SoundboardFixture : ::testing::Test {
  TempDb temp;
  velko_test::TempHome files{velko_test::TempHome::Env::Keep, "velko-carts"};
  std::shared_ptr<audio::PadVoices> voices = std::make_shared<audio::PadVoices>();
  app::Soundboard board{voices, [] { return 48000u; }};

  // `length` as sox takes it: seconds ("1.5") or samples ("4194304s").
  fs::path tone(const std::string& name, const std::string& length, const std::string& freq = "440") {
    fs::path f = files / (name + ".wav");
    if (fs::exists(f)) return f;
    int status = velko_test::run_tool({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", f.string(), "synth", length,
                                       "sine", freq, "vol", "0.5"},
                                      {.quiet = true})
                     .status;
    EXPECT_EQ(status, 0) << "sox could not make " << f;
    return f;
  }

  // A folder holding the sixteen built-in file names (short tones).
  fs::path built_in_sounds(const std::string& folder_name = "sounds") {
    fs::path folder = files / folder_name;
    fs::create_directories(folder);
    fs::path source = tone("builtin", "0.05");
    for (const char* n : kBuiltInSoundNames) {
      fs::path f = folder / (std::string(n) + ".wav");
      if (!fs::exists(f)) fs::copy_file(source, f);
    }
    return folder;
  }

  static db::DbCartPad pad(const std::string& id, const fs::path& file, const std::string& bank = "default",
                           std::int64_t sort_order = 0) {
    db::DbCartPad p;
    p.id = id;
    p.bank_id = bank;
    p.title = "Pad " + id;
    p.file_path = file.string();
    p.duration_secs = 1.5;
    p.color_hex = "#123456";
    p.keyboard_shortcut = "q";
    p.fade_in_ms = 10;
    p.fade_out_ms = 20;
    p.gain = 1.0;
    p.sort_order = sort_order;
    return p;
  }

  // The slot of every pad id the board maps, for the ids given.
  std::map<std::string, std::size_t> slots_of(std::initializer_list<std::string> ids) {
    std::map<std::string, std::size_t> out;
    for (const auto& id : ids)
      if (auto s = board.index_for(id)) out[id] = *s;
    return out;
  }
};

}  // namespace app_lib::testing
