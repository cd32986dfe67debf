// The real engine (over the test sound server), a real engine database in the common
// temporary home, and the real command table: what the command-level tests of an area
// derive their fixture from.
//
//   struct MidiCommands : EngineCommands {
//     void SetUp() override { EngineCommands::SetUp(); if (engine) engine->seams().automation->restore_midi(temp.db); }
//   };
//   EXPECT_EQ(call("get_open_midi_ports"), "[]");          // the answer as JSON text, or "err: ..."
//
// Thread contract: the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../schedule/temp_db.h"
#include "app/engine.h"
#include "lib/dispatcher.h"

namespace app_lib {

struct EngineCommands : ::testing::Test {
  testing::TempDb temp;
  std::shared_ptr<app::AudioEngine> engine;
  std::unique_ptr<lib::Dispatcher> dispatcher;

  void SetUp() override {
    if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
    auto created = app::AudioEngine::create();
    ASSERT_TRUE(created) << created.error().debug();
    engine = *created;
    dispatcher = std::make_unique<lib::Dispatcher>(lib::CommandContext{engine, nullptr}, lib::build_command_registry());
  }
  std::string call(const char* name, const char* args = "{}") {
    auto a = dispatcher->call(name, support::Json::parse(args));
    return a ? a->dump() : "err: " + a.error();
  }
};

}  // namespace app_lib
