/*
 * Checks the command layer from the table of names up to the running velko-cmd process. The
 * Dispatcher tests fill a registry of their own, move it into a Dispatcher and compare the Answer
 * that comes back, directly from call() or through the callback given to invoke(); handlers have
 * to be added before that move. The argument tests read JSON through Args or a record's read() and
 * compare complete error texts, so a reworded message fails here. The Harness tests send request
 * lines to a child process and compare the lines it writes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <set>
#include <string>

#include "../common/velko_cmd.h"
#include "lib/command_names.h"
#include "app/settings.h"
#include "lib/dispatcher.h"
#include "support/json_text.h"

using namespace app_lib;
using lib::Answer;
using lib::Args;
using lib::ArgsReader;
using lib::read_args;
using support::Json;

TEST(CommandTable, HoldsEveryNameOnceWithThirteenAsync) {
  std::set<std::string_view> seen;
  int async = 0;
  for (const auto& c : lib::command_names()) {
    // insert() reports false in its second member for a name already present, which catches a
    // repeat; seen ends up holding the distinct names that the registry is measured against below.
    EXPECT_TRUE(seen.insert(c.name).second) << c.name;
    // The two length constants have to enclose the whole table, so a new name outside them needs
    // the constants changed as well.
    EXPECT_GE(c.name.size(), lib::kShortestCommandName);
    EXPECT_LE(c.name.size(), lib::kLongestCommandName);
    // No name has 27 or 31 characters, although both lengths are singled out here; adding a name
    // of either length fails the test.
    EXPECT_NE(c.name.size(), 27u);
    EXPECT_NE(c.name.size(), 31u);
    // The comparison counts as 1 or 0, so async becomes the number of asynchronous commands.
    async += c.execution == lib::Execution::Async;
  }
  // Every name of the table is served by its family, and nothing else is registered.
  auto registry = lib::build_command_registry();
  // Finding every table name and then having equal sizes proves that the two sets are the same:
  // one extra registration would make the registry larger than seen.
  for (const auto& c : lib::command_names()) EXPECT_NE(registry.find(c.name), nullptr) << c.name;
  EXPECT_EQ(registry.size(), seen.size());
  // file-heavy ones, smart playlist evaluations, script runs, the recording stop, the segue preview on PFL
  EXPECT_EQ(async, 13);
}

TEST(CommandTable, MatchesExactlyAndCaseSensitively) {
  EXPECT_NE(lib::find_command_name("set_pfl"), nullptr);
  // The near misses are a different case, one character short, a trailing space, the empty name
  // and one character too many. A lookup by prefix or one that trims would accept some of them.
  for (const char* near : {"Set_pfl", "set_pf", "set_pfl ", "", "set_pfl_"})
    EXPECT_EQ(lib::find_command_name(near), nullptr) << near;
}

// The registry is empty, so every name misses, and the answer is the same text whether or not the
// name stands in the command table.
TEST(Dispatcher, UnknownAndUnservedNamesAnswerNotFound) {
  lib::CommandRegistry registry;
  lib::Dispatcher d({}, std::move(registry));
  for (const char* name : {"Set_pfl", "load_script", "save_script", "add_soundboard_bank", "play_deck"}) {
    Answer a = d.call(name);
    // Reading error() is only defined when there is no value, hence the stop here before the text
    // is compared.
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error(), std::string("Command ") + name + " not found");
  }
}

TEST(Dispatcher, AnswersResultsAndBodyErrorsUnchanged) {
  lib::CommandRegistry registry;
  // The handler has two ways to fail: an argument fault is passed on through lib::fail, while its
  // own check returns a plain text. With the limit of 3, index 2 is echoed back and index 9 gives
  // the range error.
  registry.add("queue_remove", [](lib::CommandContext&, const Args& args) -> Answer {
    auto index = args.required<std::uint64_t>("index");
    if (!index) return lib::fail(index);
    if (*index > 3) return std::unexpected(std::string("Index out of range"));
    return Json(*index);
  });
  // Registering a name outside the command table throws, so a misspelled registration shows up at
  // start and not as a command that is never found.
  EXPECT_THROW(registry.add("not_a_command", {}), std::logic_error);
  lib::Dispatcher d({}, std::move(registry));
  EXPECT_EQ(*d.call("queue_remove", {{"index", 2}}), Json(2));
  EXPECT_EQ(d.call("queue_remove", {{"index", 9}}).error(), "Index out of range");
}

// The start-up wiring runs ahead of every command: a synchronous and an asynchronous
// command sent while it runs are answered only once it has finished, and see its work.
TEST(Dispatcher, CommandsSentDuringTheStartUpWorkAreAnsweredAfterIt) {
  lib::CommandRegistry registry;
  std::atomic<bool> wired = false;
  // The flag is read when the command body runs, not when the command is sent, so an answer of
  // true proves that the body ran after the start-up work.
  auto report = [&wired](lib::CommandContext&, const Args&) -> Answer { return Json(wired.load()); };
  registry.add("list_audio_devices", report);
  registry.add("get_file_metadata", report);
  lib::Dispatcher d({}, std::move(registry));
  d.wait_started();  // nothing to wait for yet
  // This promise is the gate of the test: the start-up work blocks on it until
  // release.set_value(), which makes the overlap with the two commands certain instead of a matter
  // of timing.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  d.run_first([&] {
    released.wait();
    wired = true;
  });
  std::promise<Answer> sync_answer, async_answer;
  // invoke() hands the answer to a callback, and the callbacks hold references to the local
  // promises. Both futures are read before the test returns, so the promises outlive the
  // callbacks' use of them.
  d.invoke("list_audio_devices", Json::object(), [&](Answer a) { sync_answer.set_value(std::move(a)); });
  d.invoke("get_file_metadata", Json::object(), [&](Answer a) { async_answer.set_value(std::move(a)); });
  auto sync_future = sync_answer.get_future();
  auto async_future = async_answer.get_future();
  // Both are held while the wiring runs (a short look: holding is what is expected).
  EXPECT_EQ(async_future.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // The look before has already given both commands 100 ms, so no further waiting is needed for
  // this one.
  EXPECT_EQ(sync_future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.set_value();
  d.wait_started();
  EXPECT_EQ(*sync_future.get(), Json(true));
  EXPECT_EQ(*async_future.get(), Json(true));
}

// Start-up work that throws still releases the commands behind it.
TEST(Dispatcher, StartUpWorkThatThrowsStillReleasesTheCommands) {
  lib::CommandRegistry registry;
  registry.add("list_audio_devices", [](lib::CommandContext&, const Args&) -> Answer { return Json(1); });
  lib::Dispatcher d({}, std::move(registry));
  // The exception must stay inside the start-up step: the command is still answered, and
  // wait_started() still returns instead of waiting for work that never finished.
  d.run_first([] { throw std::runtime_error("no database"); });
  EXPECT_EQ(*d.call("list_audio_devices"), Json(1));
  d.wait_started();
}

struct ArgCase {
  const char* label;
  const char* args;
  const char* key;
  const char* expect;  // answer text, or the error
};

// Reads one key of a fixed kind the way a handler does and reports the outcome as text.
std::string read_as(const char* kind, const Args& args, const char* key) {
  // Generic, since the result type differs with each kind that is read; the value itself is
  // ignored and only success or the error text counts.
  auto show = [](const auto& r) -> std::string {
    if (!r) return "err: " + r.error();
    return "ok";
  };
  std::string k = kind;
  if (k == "u64") return show(args.required<std::uint64_t>(key));
  if (k == "u8") return show(args.required<std::uint8_t>(key));
  if (k == "text") return show(args.required<std::string>(key));
  if (k == "opt-text") {
    // There are two layers here: the outer result fails when the value has the wrong type, and the
    // inner optional is empty when the key is absent or null.
    auto r = args.optional<std::string>(key);
    if (!r) return "err: " + r.error();
    return *r ? "some" : "none";
  }
  if (k == "f32") return show(args.required<float>(key));
  if (k == "i64") return show(args.required<std::int64_t>(key));
  if (k == "bool") return show(args.required<bool>(key));
  if (k == "opt-u32") {
    auto r = args.optional<std::uint32_t>(key);
    if (!r) return "err: " + r.error();
    return *r ? "some" : "none";
  }
  // No expected text in the table equals this, so a misspelled kind fails its case instead of
  // passing unnoticed.
  return "bad kind";
}

// Numbers are judged by how they are written: 1e2 is whole but counts as floating point and is
// refused for u64. 18446744073709551615 is the largest u64; one more no longer fits an integer and
// is reported as floating point. 9223372036854775808 still parses as an integer but is one above
// the i64 range, so it is an invalid value and not an invalid type. Null is a fault for a required
// key and "none" for an optional one.
TEST(ArgumentReader, TableOfCases) {
  struct Case {
    const char* kind;
    const char* args;
    const char* expect;
  } cases[] = {
      {"u64", R"({})",
       "err: invalid args `index` for command `queue_remove`: command queue_remove missing required key index"},
      {"u64", R"({"index":1.5})",
       "err: invalid args `index` for command `queue_remove`: invalid type: floating point `1.5`, expected u64"},
      {"u64", R"({"index":-1})",
       "err: invalid args `index` for command `queue_remove`: invalid value: integer `-1`, expected u64"},
      {"u64", R"({"index":"0"})",
       "err: invalid args `index` for command `queue_remove`: invalid type: string \"0\", expected u64"},
      {"u64", R"({"index":1e2})",
       "err: invalid args `index` for command `queue_remove`: invalid type: floating point `100.0`, expected u64"},
      {"u64", R"({"index":3,"extra":true})", "ok"},
      {"u8", R"({"index":256})",
       "err: invalid args `index` for command `queue_remove`: invalid value: integer `256`, expected u8"},
      {"text", R"({"index":5})",
       "err: invalid args `index` for command `queue_remove`: invalid type: integer `5`, expected a string"},
      {"text", R"({"index":null})",
       "err: invalid args `index` for command `queue_remove`: invalid type: null, expected a string"},
      {"opt-text", R"({"index":null})", "none"},
      {"opt-text", R"({})", "none"},
      {"opt-text", R"({"index":"x"})", "some"},
      {"f32", R"({"index":1})", "ok"},
      {"f32", R"({"index":true})",
       "err: invalid args `index` for command `queue_remove`: invalid type: boolean `true`, expected f32"},
      {"u64", R"({"index":18446744073709551615})", "ok"},
      {"u64", R"({"index":18446744073709551616})",
       "err: invalid args `index` for command `queue_remove`: invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {"i64", R"({"index":-9223372036854775808})", "ok"},
      {"i64", R"({"index":9223372036854775808})",
       "err: invalid args `index` for command `queue_remove`: invalid value: integer `9223372036854775808`, expected i64"},
      {"u64", R"({"index":null})",
       "err: invalid args `index` for command `queue_remove`: invalid type: null, expected u64"},
      {"bool", R"({"index":1})",
       "err: invalid args `index` for command `queue_remove`: invalid type: integer `1`, expected a boolean"},
      {"opt-u32", R"({"index":null})", "none"},
      {"opt-u32", R"({"index":-1})",
       "err: invalid args `index` for command `queue_remove`: invalid value: integer `-1`, expected u32"},
      {"opt-u32", R"({"index":"7"})",
       "err: invalid args `index` for command `queue_remove`: invalid type: string \"7\", expected u32"},
  };
  for (const auto& c : cases) {
    Json obj = Json::parse(c.args);
    Args args("queue_remove", &obj);
    EXPECT_EQ(read_as(c.kind, args, "index"), c.expect) << c.kind << " " << c.args;
  }
  Json empty = Json::object();
  // The third argument marks the call as carrying raw bytes. The object is just as empty as in the
  // first case of the table, yet the message has to name the payload and not a missing key.
  Args bytes("queue_remove", &empty, true);
  EXPECT_EQ(read_as("u64", bytes, "index"),
            "err: invalid args `index` for command `queue_remove`: command queue_remove expected a value for key "
            "index but the IPC call used a bytes payload");
}

// A command's argument record: its keys in list order, the first fault is the answer
// and nothing after it is read.
TEST(ArgumentReader, RecordsReadInKeyOrderUpToTheFirstFault) {
  struct LoadArgs {
    std::string deck, path;
    std::optional<bool> auto_play;
    // The order of this chain decides which fault is reported, whatever the order of the keys in
    // the JSON text. Moving an entry changes the answers expected below.
    void read(ArgsReader& r) { r.required("deck", deck).required("path", path).optional("autoPlay", auto_play); }
  };
  auto read = [](const char* text) -> std::string {
    Json obj = Json::parse(text);
    auto a = read_args<LoadArgs>(Args("load_track", &obj));
    if (!a) return "err: " + a.error();
    // The optional flag is written as one of three words, so that absent or null stays distinct
    // from false.
    return a->deck + "|" + a->path + "|" + (a->auto_play ? (*a->auto_play ? "true" : "false") : "none");
  };
  EXPECT_EQ(read(R"({"deck":"A","path":"/a.flac","autoPlay":null})"), "A|/a.flac|none");
  EXPECT_EQ(read(R"({"deck":"B","path":"/b.flac","autoPlay":true,"x":1})"), "B|/b.flac|true");
  // All three keys are at fault here: deck is missing, path is a number and autoPlay is a string.
  // Only deck is reported; the next two calls correct one key at a time and so reach the path
  // fault and then the autoPlay fault.
  EXPECT_EQ(read(R"({"path":5,"autoPlay":"no"})"),
            "err: invalid args `deck` for command `load_track`: command load_track missing required key deck");
  EXPECT_EQ(read(R"({"deck":"A","path":5,"autoPlay":"no"})"),
            "err: invalid args `path` for command `load_track`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(read(R"({"deck":"A","path":"/a","autoPlay":"no"})"),
            "err: invalid args `autoPlay` for command `load_track`: invalid type: string \"no\", expected a boolean");
}

// Arguments received as text follow the rule of every JSON text read: a repeated field
// of a record fails, a key the record does not know is skipped whatever it holds.
TEST(Dispatcher, ReceivedArgumentsRefuseARepeatedFieldAndSkipUnknownKeys) {
  struct SaveArgs {
    std::string deck;
    settings::AppSettings s;
    void read(ArgsReader& r) { r.required("deck", deck).required("s", s); }
  };
  lib::CommandRegistry registry;
  registry.add("save_settings", lib::with_args<SaveArgs>([](lib::CommandContext&, SaveArgs a) -> Answer {
                 return Json(a.deck + " " + a.s.theme);
               }));
  lib::Dispatcher d({}, std::move(registry));
  auto call_text = [&](const std::string& text) -> std::string {
    // The text goes through JsonSource because repeated keys must still be visible when the record
    // is read: the expected errors name the argument in which the repeat was found.
    auto args = support::JsonSource::parse(text, support::JsonSource::Places::Hidden);
    if (!args) return "parse: " + args.error();
    // The answer arrives through a callback, and get() on the next lines blocks until it has been
    // given, which lets the cases run one at a time.
    std::promise<Answer> answered;
    d.invoke("save_settings", std::move(*args), [&](Answer a) { answered.set_value(std::move(a)); });
    Answer a = answered.get_future().get();
    return a ? a->get<std::string>() : "err: " + a.error();
  };
  struct {
    const char* args;
    const char* expect;
  } cases[] = {
      {R"({"deck":"A","s":{"theme":"light"}})", "A light"},
      {R"({"deck":"A","deck":"B","s":{}})",
       "err: invalid args `deck` for command `save_settings`: duplicate field `deck`"},
      {R"({"deck":"A","s":{"theme":"light","theme":"dark"}})",
       "err: invalid args `s` for command `save_settings`: duplicate field `theme`"},
      {R"({"deck":"A","s":{"masterVolume":1,"theme":"x","masterVolume":null}})",
       "err: invalid args `s` for command `save_settings`: duplicate field `masterVolume`"},
      {R"({"x":1,"deck":"A","x":{"y":1,"y":2},"s":{"extra":1,"extra":[{"theme":1,"theme":2}],"theme":"light"}})",
       "A light"},
  };
  // A repeat is a fault even when another key stands between and the second value is null, as with
  // masterVolume. In the last case x, extra and the objects inside them all repeat keys, but no
  // record knows those names, so the call succeeds.
  for (const auto& c : cases) EXPECT_EQ(call_text(c.args), c.expect) << c.args;
  // A value made in the program has nothing repeated.
  EXPECT_EQ(*d.call("save_settings", {{"deck", "B"}, {"s", {{"theme", "dark"}}}}), Json("B dark"));
}

TEST(Harness, UnknownCommandLine) {
  velko_test::TempHome home(velko_test::TempHome::Env::Keep);
  velko_test::VelkoCmd cmd(home);
  cmd.send_line(R"({"id":1,"cmd":"Set_pfl","args":{}})");
  // Waiting for the answer before quitting makes sure that the line is among the texts searched
  // below.
  cmd.answer(1);
  cmd.quit();
  std::string out;
  for (const auto& text : cmd.texts()) out += text + "\n";
  // A search and not an exact comparison, since the process may write other lines as well.
  EXPECT_NE(out.find(R"({"id":1,"err":"Command Set_pfl not found"})"), std::string::npos) << out;
}

// Both rules hold for the request line itself, and for nesting: velko-cmd answers a
// request nested beyond the limit with a clear error and goes on serving.
TEST(Harness, RequestsFollowTheDuplicateRuleAndTheNestingLimit) {
  velko_test::TempHome home(velko_test::TempHome::Env::Keep);
  velko_test::VelkoCmd cmd(home);
  // Builds arrays inside one another: nested(2) gives [[]]. The depth counts from the outermost
  // bracket of the line, so the request object and args take two levels and 510 arrays reach 512
  // exactly.
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  struct {
    std::string line;
    std::string answer;  // the whole answer line
  } cases[] = {
      {R"({"id":1,"cmd":"queue_snapshot","id":2})", R"({"id":null,"err":"duplicate field `id`"})"},
      {R"({"id":3,"cmd":"queue_snapshot","cmd":"queue_clear"})", R"({"id":3,"err":"duplicate field `cmd`"})"},
      {R"({"id":4,"cmd":"save_settings","args":{"s":{"theme":"light","theme":"dark"}}})",
       R"({"id":4,"err":"invalid args `s` for command `save_settings`: duplicate field `theme`"})"},
      {R"({"id":5,"cmd":"set_master_volume","args":{"value":0.5,"value":0.7}})",
       R"({"id":5,"err":"invalid args `value` for command `set_master_volume`: duplicate field `value`"})"},
      {R"({"id":6,"cmd":"queue_snapshot","extra":1,"extra":{"id":1,"id":2}})", R"({"id":6,"ok":[]})"},
      {R"({"id":7,"cmd":"queue_snapshot","args":{"x":)" + nested(50000) + "}}",
       R"({"id":null,"err":"nesting deeper than 512 levels"})"},
      {nested(50000), R"({"id":null,"err":"nesting deeper than 512 levels"})"},
      // The request, its arguments and 510 levels of an unknown key: within the limit.
      {R"({"id":8,"cmd":"queue_snapshot","args":{"x":)" + nested(510) + "}}", R"({"id":8,"ok":[]})"},
      {R"({"id":9,"cmd":"queue_snapshot"})", R"({"id":9,"ok":[]})"},
  };
  for (const auto& c : cases) cmd.send_line(c.line);
  // Id 9 is sent last, so its answer shows that the process kept serving after both lines that
  // were nested too deeply.
  ASSERT_TRUE(cmd.answer(9).has_value());
  ASSERT_TRUE(cmd.quit());
  // Faults of the line itself are answered at once, commands in turn: compare as sets.
  std::multiset<std::string> answers, expected;
  // Lines that do not start with an id are not answers and stay out of the comparison.
  for (const auto& text : cmd.texts())
    if (text.starts_with("{\"id\"")) answers.insert(text);
  // Repeats are kept: the two lines nested 50000 deep give the same answer text, and it has to
  // arrive twice.
  for (const auto& c : cases) expected.insert(c.answer);
  EXPECT_EQ(answers, expected);
}
