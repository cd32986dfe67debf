/*
 * Runs small scripts through run_script against an in-memory host and checks both the returned
 * result and what the script did to the host. The large table compares whole results as JSON after
 * golden() has reduced them to stable parts. The later tests cover what the table cannot show: the
 * exact key order, the contents of the queue and the playlists, library failures and the limits on
 * work and nesting. A host keeps its state between runs, so a test that needs the starting state
 * builds a new one with studio(). The last test checks the number helpers directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "fake_script_host.h"
#include "script/interpreter.h"

namespace app_lib::script {
namespace {

using support::Json;
using testing::entry;
using testing::FakeScriptHost;
using testing::track;

// The library of the examples: A 60 s, B 120 s, C 300 s, D 301 s, E 59.5 s.
FakeScriptHost studio() {
  FakeScriptHost host;
  // The lengths sit on and beside the limits the table uses. filter_duration(60, 300) includes
  // both ends, so it keeps A (60), B (120) and C (300) and drops D (301) and E (59.5). B is the
  // one track given a genre here, so library.genre("pop") answers exactly one track. Changing a
  // length or the order of the tracks changes many expected results.
  host.library = {track("A", 60), track("B", 120, "pop"), track("C", 300), track("D", 301), track("E", 59.5)};
  // The playlist starts with one entry so that appending can be told from replacing.
  host.playlists["p1"] = {entry("old")};
  return host;
}

// The result with its tracks written as titles and without the time, which varies.
Json golden(const ScriptRunResult& r) {
  // Works on the JSON form, so the table also checks the key names and which values are null.
  Json j = r.to_json();
  // Starts as an empty array, so a run without tracks gives [] as the expected texts write it, and
  // not null.
  Json titles = Json::array();
  for (const auto& t : j["previewTracks"]) titles.push_back(t["title"]);
  j["previewTracks"] = titles;
  j.erase("executionMs");
  return j;
}

// Builds the long inputs. The reserve makes room once, for example 300,000 bytes for 50,000 copies
// of a six-character line, and zero times gives an empty string.
std::string repeat(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

struct GoldenCase {
  // An owning string, because some sources are put together at run time by repeat().
  std::string source;
  const char* expected;  // the golden result, previewTracks by title
  // The id of the playlist that playlist.* acts on. Rows that leave it out run without a target,
  // and there a playlist call fails before its method name or arguments are looked at, as
  // playlist.nothing(5) shows.
  std::optional<std::string> target = std::nullopt;
};

// The log lines show the order of the checks. A wrong argument fails before the call is logged, so
// library.genre(5) leaves no line, while playlist.add on the missing playlist 'gone' is logged
// first and fails afterwards. A failed run keeps its earlier log lines but returns no preview
// tracks. On success the preview is the last track list the script produced, and a later count,
// push or plain number does not replace it.
TEST(ScriptRun, GoldenTable) {
  // Counts given to limit() are truncated toward zero and then read as unsigned 64-bit values. So
  // -0.5 becomes 0 and yields no tracks, while -1.5 becomes -1, which is logged as
  // 18446744073709551615 and cuts nothing off. A float too large for 64 bits stops at
  // 9223372036854775807. The last two rows pin the instruction cap from both sides: a line "n = 1"
  // costs two instructions, so 50,000 lines use exactly 100,000 and pass, and one more line fails.
  const GoldenCase cases[] = {
      {"x = 1\ny = 2 3",
       R"j({"success":false,"error":{"message":"Expected newline, got Int(3)","line":2},"previewTracks":[],"logs":[]})j"},
      {"x = 1\r\ny = 2 3\r\n",
       R"j({"success":false,"error":{"message":"Expected newline, got Int(3)","line":2},"previewTracks":[],"logs":[]})j"},
      {"", R"j({"success":true,"error":null,"previewTracks":[],"logs":[]})j"},
      {"n = 1\ns = \"text\"\nf = 2.5\nb = true", R"j({"success":true,"error":null,"previewTracks":[],"logs":[]})j"},
      {"x = library.all()\ny = x.filter_duration(60, 300)\nz = y.reverse()\nn = z.count()",
       R"j({"success":true,"error":null,"previewTracks":["C","B","A"],
           "logs":["library.all()","tracklist.filter_duration(60, 300) → 3"]})j"},
      {"x = library.all().limit(-0.5)",
       R"j({"success":true,"error":null,"previewTracks":[],"logs":["library.all()","tracklist.limit(0)"]})j"},
      {"x = library.all().limit(-1)",
       R"j({"success":true,"error":null,"previewTracks":["A","B","C","D","E"],
           "logs":["library.all()","tracklist.limit(18446744073709551615)"]})j"},
      {"x = library.all().limit(-1.5)",
       R"j({"success":true,"error":null,"previewTracks":["A","B","C","D","E"],
           "logs":["library.all()","tracklist.limit(18446744073709551615)"]})j"},
      {"x = library.all().limit(2.9)",
       R"j({"success":true,"error":null,"previewTracks":["A","B"],"logs":["library.all()","tracklist.limit(2)"]})j"},
      {"x = library.all().limit(0)\nn = x.count()",
       R"j({"success":true,"error":null,"previewTracks":[],"logs":["library.all()","tracklist.limit(0)"]})j"},
      {"x = library.all().limit(100000000000000000000000000.5)",
       R"j({"success":true,"error":null,"previewTracks":["A","B","C","D","E"],
           "logs":["library.all()","tracklist.limit(9223372036854775807)"]})j"},
      {"x = library.all().limit(\"3\")",
       R"j({"success":false,"error":{"message":"limit(n): argument 0 must be an integer, got string","line":1},
           "previewTracks":[],"logs":["library.all()"]})j"},
      {"x = library.all().filter_duration(60)",
       R"j({"success":false,"error":{"message":"filter_duration(min, max): missing required argument at position 1",
           "line":1},"previewTracks":[],"logs":["library.all()"]})j"},
      {"x = library.all().filter_duration(\"a\", 3)",
       R"j({"success":false,"error":{"message":"filter_duration(min, max): argument 0 must be a number, got string",
           "line":1},"previewTracks":[],"logs":["library.all()"]})j"},
      {"x = library.all().filter_duration(300, 60)",
       R"j({"success":true,"error":null,"previewTracks":[],
           "logs":["library.all()","tracklist.filter_duration(300, 60) → 0"]})j"},
      {"x = library.all().filter_duration(0.1, 1000000000000000000000.0)",
       R"j({"success":true,"error":null,"previewTracks":["A","B","C","D","E"],
           "logs":["library.all()","tracklist.filter_duration(0.1, 1000000000000000000000) → 5"]})j"},
      {"x = library.all().filter_genre(\"RoCK \\\"Ü\\\"\")",
       R"j({"success":true,"error":null,"previewTracks":["A","B","C","D","E"],
           "logs":["library.all()","tracklist.filter_genre(\"rock \\\"ü\\\"\") → 5"]})j"},
      {"x = library.genre(\"pop\")",
       R"j({"success":true,"error":null,"previewTracks":["B"],"logs":["library.genre(\"pop\")"]})j"},
      {"x = library.search(\"D\")\nqueue.push(x)",
       R"j({"success":true,"error":null,"previewTracks":["D"],
           "logs":["library.search(\"D\")","queue.push(1 tracks)"]})j"},
      {"x = library.genre(5)",
       R"j({"success":false,"error":{"message":"library.genre(name): argument 0 must be a string, got int","line":1},
           "previewTracks":[],"logs":[]})j"},
      {"x = library.search()",
       R"j({"success":false,"error":{"message":"library.search(query): missing required argument at position 0",
           "line":1},"previewTracks":[],"logs":[]})j"},
      {"\n\nqueue.push(5)",
       R"j({"success":false,"error":{"message":"queue.push(tracks): argument 0 must be a TrackList, got int","line":3},
           "previewTracks":[],"logs":[]})j"},
      {"queue.push_urgent(library)",
       R"j({"success":false,"error":{"message":"queue.push_urgent(tracks): argument 0 must be a TrackList, got library",
           "line":1},"previewTracks":[],"logs":[]})j"},
      {"queue.push()",
       R"j({"success":false,"error":{"message":"queue.push(tracks): missing required argument at position 0","line":1},
           "previewTracks":[],"logs":[]})j"},
      {"playlist.nothing(5)",
       R"j({"success":false,"error":{"message":"playlist.* called but no target playlist is set (run with a playlist context)",
           "line":1},"previewTracks":[],"logs":[]})j"},
      {"playlist.set(library.all().limit(2))",
       R"j({"success":true,"error":null,"previewTracks":[],
           "logs":["library.all()","tracklist.limit(2)","playlist.set(2 tracks)"]})j",
       "p1"},
      {"x = library.all()\nplaylist.add(x)",
       R"j({"success":false,"error":{"message":"playlist.add failed: Playlist 'gone' not found","line":2},
           "previewTracks":[],"logs":["library.all()","playlist.add(5 tracks)"]})j",
       "gone"},
      {"playlist.set(3)",
       R"j({"success":false,"error":{"message":"playlist.set(tracks): argument 0 must be a TrackList, got int","line":1},
           "previewTracks":[],"logs":[]})j",
       "p1"},
      {"playlist.shuffle()",
       R"j({"success":false,"error":{"message":"Unknown playlist method: 'shuffle'","line":1},"previewTracks":[],"logs":[]})j",
       "p1"},
      {"all()",
       R"j({"success":false,"error":{"message":"Undefined variable: __global__","line":1},"previewTracks":[],"logs":[]})j"},
      {"__global__ = library\nx = all()",
       R"j({"success":true,"error":null,"previewTracks":["A","B","C","D","E"],"logs":["library.all()"]})j"},
      {"y = x",
       R"j({"success":false,"error":{"message":"Undefined variable: x","line":1},"previewTracks":[],"logs":[]})j"},
      {"5.shuffle()",
       R"j({"success":false,"error":{"message":"Cannot call method 'shuffle' on value of type int","line":1},
           "previewTracks":[],"logs":[]})j"},
      {"x = queue.clear()\ny = x.count()",
       R"j({"success":false,"error":{"message":"Cannot call method 'count' on value of type null","line":2},
           "previewTracks":[],"logs":["queue.clear()"]})j"},
      {"x = \"s\".limit(1)",
       R"j({"success":false,"error":{"message":"Cannot call method 'limit' on value of type string","line":1},
           "previewTracks":[],"logs":[]})j"},
      {"library.everything()",
       R"j({"success":false,"error":{"message":"Unknown library method: 'everything'","line":1},"previewTracks":[],"logs":[]})j"},
      {"queue.pop()",
       R"j({"success":false,"error":{"message":"Unknown queue method: 'pop'","line":1},"previewTracks":[],"logs":[]})j"},
      {"x = library.all()\n\nx.sort()",
       R"j({"success":false,"error":{"message":"Unknown TrackList method: 'sort'","line":3},"previewTracks":[],
           "logs":["library.all()"]})j"},
      // The names of the built-ins come first: assigning to them changes nothing.
      {"queue = 5\nx = queue.clear()",
       R"j({"success":true,"error":null,"previewTracks":[],"logs":["queue.clear()"]})j"},
      // A list stays the last one even when a push follows it.
      {"x = library.all().limit(2)\nqueue.push(x)\nn = 1",
       R"j({"success":true,"error":null,"previewTracks":["A","B"],
           "logs":["library.all()","tracklist.limit(2)","queue.push(2 tracks)"]})j"},
      // Shuffling a variable as a statement leaves the variable as it was.
      {"x = library.all()\nx.shuffle()\nx",
       R"j({"success":true,"error":null,"previewTracks":["A","B","C","D","E"],
           "logs":["library.all()","tracklist.shuffle() on 5 tracks"]})j"},
      // Two log lines, then a failure: both stay, the tracks go.
      {"x = library.all()\ny = x.limit(2)\nqueue.push(3)",
       R"j({"success":false,"error":{"message":"queue.push(tracks): argument 0 must be a TrackList, got int","line":3},
           "previewTracks":[],"logs":["library.all()","tracklist.limit(2)"]})j"},
      {repeat("n = 1\n", 50'000), R"j({"success":true,"error":null,"previewTracks":[],"logs":[]})j"},
      {repeat("n = 1\n", 50'001),
       R"j({"success":false,"error":{"message":"Script exceeded maximum instruction count (100 000). Possible infinite loop.",
           "line":null},"previewTracks":[],"logs":[]})j"},
  };
  for (const auto& c : cases) {
    // A new host for each row, since rows that push, clear or set would otherwise change what
    // later rows see.
    FakeScriptHost host = studio();
    ScriptRunResult r = run_script(c.source, host, c.target);
    // Comparing parsed JSON lets the expected texts be wrapped over several lines. The source in
    // the failure message is cut to 200 characters because the cap rows are about 300,000
    // characters long.
    EXPECT_EQ(golden(r), Json::parse(c.expected)) << c.source.substr(0, 200);
  }
}

TEST(ScriptRun, ParseFailuresTakeNoTimeAndTheResultKeepsItsKeyOrder) {
  FakeScriptHost host = studio();
  auto failed = run_script("x = 1\ny = 2 3", host, std::nullopt);
  // Compares the dumped text and not parsed JSON, because the exact text also fixes the order of
  // the keys and the executionMs of 0 that golden() removes.
  EXPECT_EQ(failed.to_json().dump(),
            R"j({"success":false,"error":{"message":"Expected newline, got Int(3)","line":2},"previewTracks":[],)j"
            R"j("logs":[],"executionMs":0})j");
  // The lexer's failures take the same path out of run_script as the parser's: an error with its
  // line, and a time of zero because nothing was executed.
  auto lexed = run_script("x = \"open", host, std::nullopt);
  EXPECT_EQ(lexed.error, (ScriptError{"Unterminated string literal", 1}));
  EXPECT_EQ(lexed.execution_ms, 0u);

  // A track of the preview is the whole entry record, with only the library's fields set.
  auto ran = run_script("x = library.all().limit(1)", host, std::nullopt);
  // Stops the test here if the list is empty, since the next line reads element 0.
  ASSERT_EQ(ran.preview_tracks.size(), 1u);
  Json first = ran.to_json()["previewTracks"][0];
  EXPECT_EQ(first["path"], "/music/A.flac");
  EXPECT_EQ(first["artist"], "Artist A");
  EXPECT_EQ(first["album"], nullptr);
  EXPECT_EQ(first["durationSecs"], 60.0);
  EXPECT_EQ(first["bpm"], nullptr);
  // Fields without a value are written as null and not left out, so the count stays at 15 keys. A
  // field added to the entry record has to be counted here too.
  EXPECT_EQ(first.size(), 15u);
}

// With an urgent U and a normal N waiting, an urgent push of A, B, C lands behind U and ahead of N
// in reverse order, giving U,C,B,A,N. A normal push goes to the end in its own order.
TEST(ScriptRun, QueuePushesKeepTheUrgentRuleAndCostOneChangeEach) {
  struct Case {
    const char* source;
    const char* queue;
  } cases[] = {
      {"x = library.all().limit(3)\nqueue.push_urgent(x)", "U,C,B,A,N"},
      {"x = library.all().limit(3)\nqueue.push(x)", "U,N,A,B,C"},
      {"queue.clear()\nqueue.push(library.all().limit(2))", "A,B"},
  };
  for (const auto& c : cases) {
    FakeScriptHost host = studio();
    // The flag marks an urgent entry, so both kinds are waiting before the script starts.
    host.queue = {{entry("U"), true}, {entry("N"), false}};
    auto r = run_script(c.source, host, std::nullopt);
    EXPECT_TRUE(r.success) << c.source;
    EXPECT_EQ(host.queue_titles(), c.queue) << c.source;
  }
  FakeScriptHost host = studio();
  run_script("queue.push(library.all())\nqueue.push_urgent(library.all())", host, std::nullopt);
  EXPECT_EQ(host.queue.size(), 10u);
  // Ten tracks arrived through two pushes, so the host counts one change for a whole list and not
  // one for each track.
  EXPECT_EQ(host.queue_changes, 2);
}

TEST(ScriptRun, PlaylistMethodsActOnTheTarget) {
  // One host serves both runs on purpose: the first leaves "old" and B in the playlist, which
  // gives the clear something to remove.
  FakeScriptHost host = studio();
  EXPECT_TRUE(run_script("playlist.add(library.genre(\"pop\"))", host, "p1").success);
  // The size must hold before the next line reads index 1. Two entries show that add kept "old"
  // and put B after it.
  ASSERT_EQ(host.playlists["p1"].size(), 2u);
  EXPECT_EQ(host.playlists["p1"][1].title, "B");
  auto cleared = run_script("playlist.clear()", host, "p1");
  EXPECT_EQ(cleared.logs, std::vector<std::string>{"playlist.clear()"});
  EXPECT_TRUE(host.playlists["p1"].empty());
}

TEST(ScriptRun, LibraryFailuresNameTheMethodAndTheLine) {
  FakeScriptHost host = studio();
  host.library_ready = false;
  for (auto [source, message] :
       {std::pair{"\nx = library.all()", "library.all failed: Library not ready"},
        std::pair{"\nx = library.genre(\"a\")", "library.genre failed: Library not ready"},
        std::pair{"\nx = library.search(\"a\")", "library.search failed: Library not ready"}}) {
    auto r = run_script(source, host, std::nullopt);
    EXPECT_EQ(r.error, (ScriptError{message, 2})) << source;
    // The call is logged before the library is asked, so its line remains although the call
    // failed.
    EXPECT_EQ(r.logs.size(), 1u);
  }
}

// Library results are capped as the library caps them: 200 tracks for all().
TEST(ScriptRun, LibraryAllAnswersAtMostTwoHundredTracks) {
  FakeScriptHost host;
  // 50 tracks more than the cap, all of them held by the host, so the limit and not the supply
  // decides the 200.
  for (int i = 0; i < 250; ++i) host.library.push_back(track(std::to_string(i), 100));
  auto r = run_script("x = library.all()\nn = x.count()", host, std::nullopt);
  EXPECT_EQ(r.preview_tracks.size(), 200u);
}

TEST(ScriptRun, TheCapStopsTheRunAndKeepsWhatRanBefore) {
  FakeScriptHost host = studio();
  // The push spends part of the budget that 50,000 lines would fill exactly, so the run stops
  // before the end of the script.
  auto r = run_script("queue.push(library.all())\n" + repeat("n = 1\n", 50'000), host, std::nullopt);
  EXPECT_FALSE(r.success);
  // The next line reads through the optional, which needs a value in it.
  ASSERT_TRUE(r.error);
  // Reaching the cap is not tied to a place in the source, so this error has no line.
  EXPECT_EQ(r.error->line, std::nullopt);
  // Stopping does not undo anything: the five tracks pushed before the cap stay in the queue, and
  // both log lines stay in the result.
  EXPECT_EQ(host.queue.size(), 5u);
  EXPECT_EQ(r.logs, (std::vector<std::string>{"library.all()", "queue.push(5 tracks)"}));
}

// Hostile shapes end with an error, never a crash or an exhausted stack.
TEST(ScriptRun, DeepNestingAndLongChainsEndWithAnError) {
  FakeScriptHost host = studio();
  const std::string nesting = "Expression nested too deeply (more than 256 levels)";
  const std::string cap = "Script exceeded maximum instruction count (100 000). Possible infinite loop.";
  const struct {
    std::string source;
    std::string message;
    std::optional<std::size_t> line;
  } cases[] = {
      {"x = " + repeat("f(", 10'000) + repeat(")", 10'000), nesting, 1},
      {"x = library" + repeat(".all()", 200'000), nesting, 1},
      {"\nx = library.all().limit(" + repeat("1, ", 120'000) + "1)", cap, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = run_script(c.source, host, std::nullopt);
    // Only the start of the source is printed on failure, as these run to hundreds of thousands of
    // characters.
    EXPECT_EQ(r.error, (ScriptError{c.message, c.line})) << c.source.substr(0, 40);
    EXPECT_TRUE(r.preview_tracks.empty());
  }
}

// decimal_text drops a fraction of zero and writes small values out in full without an exponent,
// which keeps log lines such as filter_duration(60, 300) plain.
TEST(ScriptValues, NumbersInLogLinesAndCounts) {
  EXPECT_EQ(decimal_text(60.0), "60");
  EXPECT_EQ(decimal_text(0.5), "0.5");
  EXPECT_EQ(decimal_text(-2.25), "-2.25");
  EXPECT_EQ(decimal_text(1e-7), "0.0000001");
  EXPECT_EQ(decimal_text(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(decimal_text(std::nan("")), "NaN");
  // A plain cast of NaN or of a value outside the 64-bit range is undefined in C++, so the helper
  // has to settle these cases itself: NaN gives 0, and values too large or too small stop at the
  // nearest end of the range.
  EXPECT_EQ(saturating_trunc(std::nan("")), 0);
  EXPECT_EQ(saturating_trunc(-0.5), 0);
  EXPECT_EQ(saturating_trunc(-1.5), -1);
  EXPECT_EQ(saturating_trunc(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturating_trunc(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(saturating_trunc(-std::numeric_limits<double>::infinity()), std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace app_lib::script
