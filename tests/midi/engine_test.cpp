/*
 * Tests the MIDI engine's stored mappings, its list of open ports and its learn mode. Mapping
 * tests make changes through an engine and compare its memory with what stored() parses back from
 * a temporary database. load_mappings has to come first there, since it gives the engine its
 * settings store and changes are refused without one. Learn tests use a RecordingApp to catch the
 * event that a background thread emits once a message is delivered. The number of running learn
 * threads tells them when a request has ended.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "midi/engine.h"
#include "../schedule/temp_db.h"
#include "midi/db_settings.h"
#include "support/json_record.h"
#include "support/log.h"
#include "../common/wait.h"

namespace app_lib::midi {
namespace {

using namespace std::chrono_literals;

// Keeps emitted events for inspection. emit can be called from a learn thread while the test
// thread counts, so both take the mutex.
class RecordingApp : public support::AppHandle {
 public:
  void emit(std::string_view event, const support::Json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), payload);
  }
  std::optional<std::filesystem::path> app_data_dir() const override { return std::nullopt; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  void restart() override {}
  std::size_t count() {
    std::lock_guard lock(mutex);
    return events.size();
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, support::Json>> events;
};

// The engine database's settings, counting the writes that reach it.
class CountingSettings : public SettingsStore {
 public:
  explicit CountingSettings(std::shared_ptr<SettingsStore> inner) : inner_(std::move(inner)) {}
  std::optional<std::string> get_setting(std::string_view key) override { return inner_->get_setting(key); }
  std::expected<void, std::string> set_setting(std::string_view key, std::string_view value) override {
    ++writes;
    return inner_->set_setting(key, value);
  }
  // Atomic because mappings are changed from several threads in one of the tests.
  std::atomic<int> writes = 0;

 private:
  std::shared_ptr<SettingsStore> inner_;
};

// temp is declared before db because members are initialised in order and db is built from
// temp.db.
struct MidiEngineTest : ::testing::Test {
  app_lib::testing::TempDb temp;
  std::shared_ptr<CountingSettings> db = std::make_shared<CountingSettings>(make_settings_store(temp.db));
  // A missing key reads as an empty state. Text that is present must parse, because the result is
  // dereferenced unchecked.
  MidiState stored() {
    auto text = db->get_setting(kMidiStateKey);
    if (!text) return {};
    return *support::read_json_text<MidiState>(*text);
  }
  static MidiSource cc(std::uint8_t n) { return {1, MidiMsgType::Cc, n}; }
};

TEST_F(MidiEngineTest, QuickChangesLeaveExactlyTheFinalState) {
  MidiEngine midi;
  midi.load_mappings(db);
  auto a = midi.add_mapping(cc(7), {MasterVolume{}});
  auto b = midi.add_mapping(cc(8), {DeckVolume{"A"}});
  ASSERT_TRUE(a && b);
  // The third change in a row. The stored state must be the one after it, with b alone, and not a
  // snapshot from one of the two additions.
  ASSERT_TRUE(midi.remove_mapping(a->id));
  auto state = stored();
  ASSERT_EQ(state.mappings.size(), 1u);
  EXPECT_EQ(state.mappings[0], *b);
  EXPECT_EQ(state.mappings, midi.mappings());
}

TEST_F(MidiEngineTest, ConcurrentChangesStoreTheLatestState) {
  MidiEngine midi;
  midi.load_mappings(db);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // The controller numbers t * 25 + i run from 0 to 99, so no two threads ever map the same
        // one.
        auto m = midi.add_mapping(cc(static_cast<std::uint8_t>(t * 25 + i)), {Crossfader{}});
        if (m && i % 2) (void)midi.remove_mapping(m->id);
      }
    });
  for (auto& t : threads) t.join();
  // Each thread adds 25 mappings and removes those with odd i, which is 12 of them; 13 remain, and
  // 4 * 13 = 52.
  EXPECT_EQ(midi.mappings().size(), 52u);
  // If a save could overtake a later one, the database would end with an older list than the
  // engine holds.
  EXPECT_EQ(stored().mappings, midi.mappings());
}

TEST_F(MidiEngineTest, StateIsRestoredWithThePortsOfTheLastChange) {
  {
    MidiEngine midi;
    midi.load_mappings(db);
    ASSERT_TRUE(midi.open_port("Launchpad"));
    // Adding a mapping saves the whole state, including the ports open at that moment, which is
    // how "Launchpad" reaches the database.
    ASSERT_TRUE(midi.add_mapping(cc(1), {PadTrigger{"pad-1"}}));
    ASSERT_TRUE(midi.open_port("Later"));  // never saved: no mapping change follows
  }
  // The first engine is gone by now, so whatever the second one shows must have come from the
  // database.
  temp.reopen();
  support::CaptureSink logs;
  MidiEngine midi;
  midi.load_mappings(make_settings_store(temp.db));
  EXPECT_EQ(midi.open_ports(), std::vector<std::string>{"Launchpad"});
  ASSERT_EQ(midi.mappings().size(), 1u);
  EXPECT_TRUE(logs.contains("[midi] restored 1 mappings from DB"));
  EXPECT_TRUE(logs.contains("[midi] Opened port: Launchpad"));
}

TEST_F(MidiEngineTest, MissingOrUnreadableStateLoadsNothingQuietly) {
  // The four cases are no stored value, broken JSON, a missing open_ports field and a duplicated
  // field. The cast gives the list's elements a common type, as a bare nullptr would not match the
  // literals.
  for (const char* text : {static_cast<const char*>(nullptr), "{not json", R"({"mappings":[]})",
                           R"({"mappings":[],"mappings":[],"open_ports":[]})"}) {
    if (text) {
      ASSERT_TRUE(db->set_setting(kMidiStateKey, text));
    }
    // Created after the write, so it records only what loading logs.
    support::CaptureSink logs;
    MidiEngine midi;
    midi.load_mappings(db);
    EXPECT_TRUE(midi.mappings().empty());
    EXPECT_TRUE(midi.open_ports().empty());
    EXPECT_TRUE(logs.records().empty()) << (text ? text : "absent");
  }
}

TEST_F(MidiEngineTest, PortsAreRecordedOnceAndNeverSavedAlone) {
  support::CaptureSink logs;
  MidiEngine midi;
  midi.load_mappings(db);
  ASSERT_TRUE(midi.open_port("X"));
  ASSERT_TRUE(midi.open_port("X"));
  ASSERT_TRUE(midi.open_port("Y"));
  midi.close_port("nope");
  EXPECT_EQ(midi.open_ports(), (std::vector<std::string>{"X", "Y"}));
  midi.close_port("X");
  EXPECT_EQ(midi.open_ports(), std::vector<std::string>{"Y"});
  EXPECT_EQ(db->writes, 0);
  auto records = logs.records();
  // Two messages for three calls: opening "X" again does not reach the part that logs.
  EXPECT_EQ(
      std::count_if(records.begin(), records.end(),
                    [](auto& r) { return r.text == "[midi] MIDI feature not compiled in; port open is a no-op"; }),
      2);
  // Closing a port that was never open changes no list but is still logged.
  EXPECT_TRUE(logs.contains("[midi] Closed port: nope"));
}

TEST_F(MidiEngineTest, RemovingAnUnknownIdStillRewritesTheState) {
  MidiEngine midi;
  midi.load_mappings(db);
  ASSERT_TRUE(midi.open_port("P"));
  ASSERT_TRUE(midi.remove_mapping("no-such-id"));
  // Opening the port wrote nothing, so the single write comes from the removal, and it carries the
  // port along.
  EXPECT_EQ(db->writes, 1);
  EXPECT_EQ(stored().open_ports, std::vector<std::string>{"P"});
}

TEST_F(MidiEngineTest, FailedSaveAnswersTheFailureAndUndoesTheChange) {
  MidiEngine midi;
  midi.load_mappings(db);
  auto keep = midi.add_mapping(cc(1), {MasterVolume{}});
  auto other = midi.add_mapping(cc(2), {Crossfader{}});
  ASSERT_TRUE(keep && other);
  // From here on writes to the settings table fail, after two mappings have been stored properly.
  temp.refuse_writes("settings");
  auto added = midi.add_mapping(cc(3), {MicGain{"mic1"}});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "Failed to save MIDI mappings: refused");
  auto removed = midi.remove_mapping(keep->id);
  ASSERT_FALSE(removed);
  // Neither failed change leaves a trace: the third mapping is gone and the removed one is back in
  // its old place, ahead of the other. The order matters to this comparison.
  EXPECT_EQ(midi.mappings(), (std::vector<MidiMapping>{*keep, *other}));
  EXPECT_EQ(stored().mappings, midi.mappings());
}

// A mapping exists to be kept: without a database it is refused, not held in memory only.
TEST_F(MidiEngineTest, WithoutDatabaseNothingIsWrittenAndChangesAreRefused) {
  // load_mappings is left out on purpose, so this engine has no settings store.
  MidiEngine midi;
  auto added = midi.add_mapping(cc(1), {MasterVolume{}});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "Database is not ready or failed to open");
  EXPECT_TRUE(midi.mappings().empty());
  EXPECT_EQ(midi.remove_mapping("any").error(), "Database is not ready or failed to open");
  EXPECT_FALSE(db->get_setting(kMidiStateKey));
}

TEST_F(MidiEngineTest, LearnEndsWhenStoppedOrReplaced) {
  auto app = std::make_shared<RecordingApp>();
  // The time-out is far longer than the test takes, so a learn thread that ends here was ended by
  // a call and not by the clock.
  MidiEngine midi(10s);
  midi.set_app_handle(app);
  midi.start_learn();
  EXPECT_EQ(midi.learn_threads_running(), 1);
  midi.start_learn();  // ends the first wait at once and starts a new one
  EXPECT_EQ(midi.learn_threads_running(), 1);
  midi.stop_learn();
  // Checked without waiting: the thread must have finished by the time stop_learn returns.
  EXPECT_EQ(midi.learn_threads_running(), 0);
  midi.stop_learn();  // nothing pending: nothing happens
  EXPECT_EQ(app->count(), 0u);
}

TEST_F(MidiEngineTest, LearnedMessageIsEmittedOnce) {
  auto app = std::make_shared<RecordingApp>();
  MidiEngine midi(10s);
  // With no learn request pending, a message is not taken and the answer is false.
  EXPECT_FALSE(midi.deliver_learn_event({}));
  midi.start_learn();  // without a handle there is nobody to tell
  EXPECT_EQ(midi.learn_threads_running(), 0);
  midi.set_app_handle(app);
  midi.start_learn();
  ASSERT_TRUE(midi.deliver_learn_event({3, MidiMsgType::Cc, 21, 64}));
  // The first message uses up the request, so the second is refused even if the learn thread has
  // not finished yet.
  EXPECT_FALSE(midi.deliver_learn_event({3, MidiMsgType::Cc, 21, 65}));
  // The event is emitted from the learn thread, so the test waits for that thread to end;
  // afterwards events can be read without the mutex.
  velko_test::wait_until([&] { return !midi.learn_threads_running(); });
  ASSERT_EQ(app->count(), 1u);
  EXPECT_EQ(app->events[0].first, "midi_learn_result");
  EXPECT_EQ(app->events[0].second.dump(), R"({"channel":3,"msg_type":"cc","number":21,"value":64})");
}

// A request left alone ends after the engine's time-out (30 s unless the engine is made
// with another), without an event.
TEST_F(MidiEngineTest, LearnWithoutMessageEndsAfterTheTimeOut) {
  EXPECT_EQ(kLearnTimeout, 30s);
  auto app = std::make_shared<RecordingApp>();
  MidiEngine midi(300ms);
  midi.set_app_handle(app);
  // Taken before the request starts, so the measured span cannot be shorter than the real wait and
  // the lower bound below holds.
  const auto started = std::chrono::steady_clock::now();
  midi.start_learn();
  EXPECT_EQ(midi.learn_threads_running(), 1);
  EXPECT_TRUE(velko_test::wait_until([&] { return !midi.learn_threads_running(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(app->count(), 0u);
  midi.stop_learn();  // after the time-out: nothing happens
}

}  // namespace
}  // namespace app_lib::midi
