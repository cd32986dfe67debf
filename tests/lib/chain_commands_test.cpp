// The master and input-slot chain commands over the real engine: answers, the
// snapshot form, and bad input answered with its text while the chain stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "engine_commands.h"
#include "support/json_text.h"

namespace app_lib {
namespace {

using support::Json;

TEST(ChainCommandsWithoutEngine, PresetNamesNeedNoEngine) {
  // The context is empty, so this command must answer without reaching for an engine.
  lib::Dispatcher d(lib::CommandContext{}, lib::build_command_registry());
  auto a = d.call("get_mic_dsp_presets");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->dump(), R"(["broadcast_voice","music_dj","podcast"])");
}

// The steps build on one another: each call finds the chain that the calls before it left. `call`
// gives the answer as JSON text, "null" where a command has no value to return, and "err: "
// followed by the message on failure.
TEST_F(EngineCommands, MasterChainCommandsAnswerAndListTheChain) {
  EXPECT_EQ(call("get_dsp_enabled"), "true");
  EXPECT_EQ(call("get_dsp_snapshot"), "[]");
  // The config is answered as a JSON string that itself holds indented JSON, hence the escaped
  // quotes and line breaks.
  EXPECT_EQ(call("save_dsp_config"), R"("{\n  \"chain\": []\n}")");
  EXPECT_EQ(call("add_dsp_processor", R"({"id":"highpass"})"), "null");
  EXPECT_EQ(call("add_dsp_processor", R"({"id":"limiter"})"), "null");
  // Processors are addressed by their position in the chain: highpass is 0 and limiter is 1.
  EXPECT_EQ(call("dsp_set_param", R"({"index":1,"key":"ceiling","value":-3})"), "null");
  // An effect is listed as its name followed by its key and value pairs. Parameters that were not
  // set show their defaults, so only the ceiling differs here.
  EXPECT_EQ(call("get_dsp_snapshot"),
            R"([["highpass",[["freq",80.0],["q",0.707]]],["limiter",[["ceiling",-3.0],["release_ms",50.0]]]])");
  // Switching the chain off does not empty it: the moves and the snapshot below still work on both
  // effects.
  EXPECT_EQ(call("set_dsp_enabled", R"({"enabled":false})"), "null");
  EXPECT_EQ(call("get_dsp_enabled"), "false");
  // Moving 1 to 0 gives limiter, highpass. Index 1 is then the highpass, so the removal leaves the
  // limiter with the ceiling set earlier.
  EXPECT_EQ(call("dsp_move_processor", R"({"from":1,"to":0})"), "null");
  EXPECT_EQ(call("dsp_remove_processor", R"({"index":1})"), "null");
  EXPECT_EQ(call("get_dsp_snapshot"), R"([["limiter",[["ceiling",-3.0],["release_ms",50.0]]]])");

  // The export parses and carries the widened values; the import answers its records.
  auto exported = dispatcher->call("save_dsp_config", Json::object());
  ASSERT_TRUE(exported && exported->is_string());
  auto parsed = support::parse_json_text(exported->get<std::string>());
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ((*parsed)["chain"][0]["type"], "limiter");
  EXPECT_NE(exported->get<std::string>().find("\"release_ms\": 50.0"), std::string::npos);
  // A load with nothing to report answers an empty string, not null.
  EXPECT_EQ(call("load_dsp_config", R"({"json":"{\"chain\":[{\"type\":\"highpass\",\"q\":0.707}]}"})"), R"("")");
  auto text = dispatcher->call("save_dsp_config", Json::object());
  ASSERT_TRUE(text);
  // The value is held as a 32-bit float and widened to a double on export, so 0.707 comes back as
  // 0.7070000171661377. The snapshot shows the same value in short form, so the two texts must not
  // be compared directly.
  EXPECT_NE(text->get<std::string>().find("\"q\": 0.7070000171661377"), std::string::npos) << text->dump();
  // Problems inside a well-formed config are not an error answer: the unknown effect and the bad
  // parameter are both recorded, in chain order and joined by "; ".
  EXPECT_EQ(
      call("load_dsp_config", R"({"json":"{\"chain\":[{\"type\":\"wah\"},{\"type\":\"limiter\",\"ceiling\":3}]}"})"),
      R"("DSP effect 'wah' not found in registry; [limiter] param 'ceiling': limiter: ceiling 3 out of -12..0 dBFS")");
  // A config without a chain counts as an empty one and still replaces what was loaded before.
  EXPECT_EQ(call("load_dsp_config", R"({"json":"{}"})"), R"("")");
  EXPECT_EQ(call("get_dsp_snapshot"), "[]");
}

TEST_F(EngineCommands, BadMasterChainInputIsAnsweredAndChangesNothing) {
  ASSERT_EQ(call("add_dsp_processor", R"({"id":"compressor"})"), "null");
  // The whole snapshot is kept as text, so a changed parameter shows up as well as an added, moved
  // or removed effect.
  const std::string before = call("get_dsp_snapshot");
  // The chain holds one compressor, so index 0 is the only one in use. Setting a parameter at a
  // missing index is an error, while moving to or removing a missing index answers null and does
  // nothing. Columns in the parse errors count from 1 and point to the last character of the
  // offending token: in the duplicate `chain` case the first entry ends at column 29, the comma is
  // 30, and the second key fills 31 to 37.
  struct Case {
    const char* name;
    const char* args;
    const char* answer;
  } cases[] = {
      {"add_dsp_processor", R"({"id":"Compressor"})", "err: DSP effect 'Compressor' not found in registry"},
      {"dsp_set_param", R"({"index":1,"key":"ratio","value":2})", "err: DSPChain: no processor at index 1"},
      {"dsp_set_param", R"({"index":0,"key":"rate","value":2})", "err: compressor: unknown param 'rate'"},
      {"dsp_set_param", R"({"index":0,"key":"ratio","value":21})", "err: compressor: ratio 21 out of 1..20"},
      {"dsp_set_param", R"({"index":0,"key":"knee","value":-0.5})", "err: compressor: knee -0.5 out of 0..24"},
      {"dsp_set_param", R"({"index":-1,"key":"ratio","value":2})",
       "err: invalid args `index` for command `dsp_set_param`: invalid value: integer `-1`, expected u64"},
      {"dsp_set_param", R"({"index":0,"key":"ratio","value":"2"})",
       "err: invalid args `value` for command `dsp_set_param`: invalid type: string \"2\", expected f32"},
      {"dsp_move_processor", R"({"from":0,"to":1})", "null"},
      {"dsp_remove_processor", R"({"index":4})", "null"},
      {"load_dsp_config", R"({"json":"{\"chain\":[{\"type\":\"limiter\"}],\"chain\":[]}"})",
       "err: DSP config parse error: duplicate field `chain` at line 1 column 37"},
      {"load_dsp_config", R"({"json":"{\"chain\":[{\"type\":1}]}"})",
       "err: DSP config parse error: invalid type: integer `1`, expected a string at line 1 column 19"},
      {"load_dsp_config", R"({"json":"{\"chain\":\"limiter\"}"})",
       "err: DSP config parse error: invalid type: string \"limiter\", expected a sequence at line 1 column 18"},
      {"set_dsp_enabled", R"({"enabled":1})",
       "err: invalid args `enabled` for command `set_dsp_enabled`: invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.name, c.args), c.answer) << c.name << " " << c.args;
    // Checked after each case rather than once at the end, so the failing command is named. For
    // the load cases it also shows that a config that does not parse leaves the old chain in
    // place.
    EXPECT_EQ(call("get_dsp_snapshot"), before) << c.name << " " << c.args;
  }
}

TEST_F(EngineCommands, SlotChainCommandsAddressMic1ToMic8Only) {
  // An untouched slot answers off; adding its first effect turns it on without a call to
  // set_mic_dsp_enabled.
  EXPECT_EQ(call("get_mic_dsp_enabled", R"({"slotId":"mic3"})"), "false");
  EXPECT_EQ(call("add_mic_dsp_processor", R"({"slotId":"mic3","id":"compressor"})"), "null");
  EXPECT_EQ(call("get_mic_dsp_enabled", R"({"slotId":"mic3"})"), "true");
  EXPECT_EQ(call("get_mic_dsp_snapshot", R"({"slotId":"mic3"})"),
            R"([["compressor",[["threshold",-18.0],["ratio",3.0],["attack_ms",10.0],["release_ms",100.0],)"
            R"(["makeup_gain",0.0],["knee",6.0]]]])");
  EXPECT_EQ(call("get_mic_dsp_snapshot", R"({"slotId":"mic1"})"), "[]");  // each slot has its own chain

  EXPECT_EQ(call("load_mic_dsp_preset", R"({"slotId":"mic8","presetName":"podcast"})"), "null");
  auto snapshot = Json::parse(call("get_mic_dsp_snapshot", R"({"slotId":"mic8"})"));
  // Must be an ASSERT: the indexes below would reach past the end of a shorter chain.
  ASSERT_EQ(snapshot.size(), 4u);
  EXPECT_EQ(snapshot[0][0], "noise_gate");
  EXPECT_EQ(snapshot[3][0], "equalizer");
  // Reads the fourth effect, then its parameter list, then the fifth key and value pair.
  EXPECT_EQ(snapshot[3][1][4], Json::parse(R"(["band1_gain",1.5])"));

  // Bypass: the chain answers off but keeps its effects; on brings it back.
  EXPECT_EQ(call("set_mic_dsp_enabled", R"({"slotId":"mic8","enabled":false})"), "null");
  EXPECT_EQ(call("get_mic_dsp_enabled", R"({"slotId":"mic8"})"), "false");
  EXPECT_EQ(Json::parse(call("get_mic_dsp_snapshot", R"({"slotId":"mic8"})")).size(), 4u);
  EXPECT_EQ(call("set_mic_dsp_enabled", R"({"slotId":"mic8","enabled":true})"), "null");
  EXPECT_EQ(call("get_mic_dsp_enabled", R"({"slotId":"mic8"})"), "true");

  // The effects in between move up: noise_gate goes from 0 to 2, compressor becomes 0, and the
  // equalizer stays at 3. The threshold set below at index 2 therefore belongs to the gate.
  EXPECT_EQ(call("mic_dsp_move_processor", R"({"slotId":"mic8","from":0,"to":2})"), "null");
  snapshot = Json::parse(call("get_mic_dsp_snapshot", R"({"slotId":"mic8"})"));
  EXPECT_EQ(snapshot[0][0], "compressor");
  EXPECT_EQ(snapshot[2][0], "noise_gate");
  EXPECT_EQ(call("mic_dsp_set_param", R"({"slotId":"mic8","index":2,"key":"threshold","value":-70})"), "null");
  // Index 9 is past the end and removes nothing, so after both removals three of the four effects
  // are left.
  EXPECT_EQ(call("mic_dsp_remove_processor", R"({"slotId":"mic8","index":9})"), "null");
  EXPECT_EQ(call("mic_dsp_remove_processor", R"({"slotId":"mic8","index":0})"), "null");
  EXPECT_EQ(Json::parse(call("get_mic_dsp_snapshot", R"({"slotId":"mic8"})")).size(), 3u);

  // mic1 is still empty and mic3 holds one compressor: the first would show an effect that landed
  // in the wrong slot, the second a change from a refused command.
  const std::string mic1 = call("get_mic_dsp_snapshot", R"({"slotId":"mic1"})");
  const std::string mic3 = call("get_mic_dsp_snapshot", R"({"slotId":"mic3"})");
  // Slot names must match exactly, so another letter case, mic0, mic9 and mic10 are all refused.
  // The message repeats the name as given, which is why the empty one leaves two spaces. As on the
  // master chain, a move to a missing index answers null.
  struct Case {
    const char* name;
    const char* args;
    const char* answer;
  } cases[] = {
      {"add_mic_dsp_processor", R"({"slotId":"mic3","id":"delay"})", "err: Unknown DSP processor: delay"},
      {"mic_dsp_set_param", R"({"slotId":"mic3","index":4,"key":"ratio","value":2})",
       "err: DSPChain: no processor at index 4"},
      {"mic_dsp_set_param", R"({"slotId":"mic3","index":0,"key":"ratio","value":25})",
       "err: compressor: ratio 25 out of 1..20"},
      {"mic_dsp_move_processor", R"({"slotId":"mic3","from":0,"to":5})", "null"},
      {"load_mic_dsp_preset", R"({"slotId":"mic3","presetName":"Podcast"})", "err: Unknown preset: Podcast"},
      {"add_mic_dsp_processor", R"({"slotId":"mic9","id":"limiter"})",
       "err: Unknown input slot: mic9 (expected mic1 to mic8)"},
      {"load_mic_dsp_preset", R"({"slotId":"MIC2","presetName":"podcast"})",
       "err: Unknown input slot: MIC2 (expected mic1 to mic8)"},
      {"set_mic_dsp_enabled", R"({"slotId":"mic0","enabled":false})",
       "err: Unknown input slot: mic0 (expected mic1 to mic8)"},
      {"get_mic_dsp_snapshot", R"({"slotId":"mic10"})", "err: Unknown input slot: mic10 (expected mic1 to mic8)"},
      {"get_mic_dsp_enabled", R"({"slotId":""})", "err: Unknown input slot:  (expected mic1 to mic8)"},
      {"mic_dsp_remove_processor", R"({"slotId":"x","index":0})", "err: Unknown input slot: x (expected mic1 to mic8)"},
      {"mic_dsp_move_processor", R"({"slotId":"mic3","from":0})",
       "err: invalid args `to` for command `mic_dsp_move_processor`: command mic_dsp_move_processor missing required "
       "key to"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.name, c.args), c.answer) << c.name << " " << c.args;
    EXPECT_EQ(call("get_mic_dsp_snapshot", R"({"slotId":"mic1"})"), mic1) << c.name;
    EXPECT_EQ(call("get_mic_dsp_snapshot", R"({"slotId":"mic3"})"), mic3) << c.name;
  }
}

}  // namespace
}  // namespace app_lib
