// Paths that name no regular file, or hold a NUL, sent through velko-cmd as the page
// would send them: each answers at once with what it found, the file named by the text
// before a NUL is left alone, and the process still ends when asked.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../common/files.h"
#include "../common/pulse_support.h"
#include "../common/velko_cmd.h"

using velko_test::Json;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Bounds the wait for one answer, so a command stuck on a file shows up as a missing answer and
// not as a test that hangs.
constexpr auto kAnswerWithin = std::chrono::seconds(30);

// Sends every request first, then collects the answers: one command stuck on a file
// would hold back the ones behind it on the same pool.
std::vector<Json> answers_of(velko_test::VelkoCmd& cmd, const std::vector<std::pair<std::string, Json>>& requests) {
  // Answers are fetched by id in the order of sending, so out[i] belongs to requests[i] whichever
  // command finishes first.
  std::vector<int> ids;
  for (const auto& [name, args] : requests) ids.push_back(cmd.send(name, args));
  std::vector<Json> out;
  // A missing answer becomes an empty object; the caller's checks then fail for that one entry,
  // and the others are still collected.
  for (int id : ids) out.push_back(cmd.answer(id, kAnswerWithin).value_or(Json::object()));
  return out;
}

}  // namespace

TEST(HarnessFilePaths, FifosAndDevicesAreRefusedAtOnceAndTheProcessEnds) {
  VELKO_REQUIRE_PULSE();
  velko_test::TempHome home;
  const fs::path fifo = home.root() / "pipe.mp3";
  // Nothing ever writes to this pipe. A plain open for reading would block until a writer came, so
  // the file type has to be found out without such an open.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero_link = home.root() / "zero.flac";
  // The link has an audio extension but leads to a device that never reaches an end, so the check
  // must judge the target and not the name or the link.
  fs::create_symlink("/dev/zero", zero_link);

  velko_test::VelkoCmd cmd(home);
  for (const std::string& path : {fifo.string(), zero_link.string(), "/dev/zero"s, "/dev/urandom"s}) {
    SCOPED_TRACE(path);
    auto got = answers_of(cmd, {{"tag_audio_file", {{"path", path}, {"title", "T"}}},
                                {"get_cover_art", {{"path", path}}},
                                {"get_file_metadata", {{"path", path}}},
                                {"generate_waveform", {{"filePath", path}}}});
    // The indexes below need all four entries.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].value("err", ""), "Could not read the tags of " + path + ": Not a regular file") << got[0].dump();
    // Cover art and metadata answer null where the other two commands report an error. The default
    // "missing" keeps an ok of null apart from an answer that has no ok at all.
    EXPECT_EQ(got[1].value("ok", Json("missing")), Json(nullptr)) << got[1].dump();
    EXPECT_EQ(got[2].value("ok", Json("missing")), Json(nullptr)) << got[2].dump();
    EXPECT_EQ(got[3].value("err", ""), "Cannot open '" + path + "': Not a regular file") << got[3].dump();
  }
  // A clean exit shows that no command was left blocked on the pipe or reading a device.
  EXPECT_EQ(cmd.quit_status(std::chrono::seconds(30)), 0);
  // Writing the tags must not have replaced the pipe with a regular file.
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(HarnessFilePaths, APathHoldingANulIsRefusedByEveryCommandThatTakesOne) {
  VELKO_REQUIRE_PULSE();
  velko_test::TempHome home;
  const fs::path tone = home.root() / "tone.mp3";
  ASSERT_EQ(velko_test::run_ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-metadata", "title=Tone", tone.string()}), 0);
  const std::string before = velko_test::read_file(tone);
  // The s suffix keeps the NUL inside the string. Passed on as a C string, this path would end at
  // the NUL and name the real tone.mp3, and folder would likewise name the home itself.
  const std::string nul = tone.string() + "\0.txt"s;
  const std::string folder = home.root().string() + "\0/x"s;
  // A stand-in for xdg-open that notes what it was asked to show.
  const fs::path bin = home.root() / "bin", shown = home.root() / "shown.txt";
  fs::create_directories(bin);
  ASSERT_TRUE(velko_test::write_file(bin / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + shown.string() + "'\n"));
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);

  velko_test::VelkoCmd cmd(home, {.path_first = bin});
  // scan_paths gets a good path ahead of the bad one, so a single bad entry must refuse the whole
  // list. The two relocate commands carry the NUL on different sides, one in the new path and one
  // in the old.
  auto got = answers_of(cmd, {
                                 {"tag_audio_file", {{"path", nul}, {"title", "Overwritten"}}},
                                 {"get_cover_art", {{"path", nul}}},
                                 {"get_file_metadata", {{"path", nul}}},
                                 {"generate_waveform", {{"filePath", nul}}},
                                 {"load_track", {{"deck", "A"}, {"path", nul}}},
                                 {"scan_folder", {{"folderPath", folder}}},
                                 {"scan_paths", {{"paths", {home.root().string(), nul}}}},
                                 {"get_track_by_path", {{"path", nul}}},
                                 {"delete_track_from_library", {{"path", nul}}},
                                 {"relocate_library_track", {{"oldPath", tone.string()}, {"newPath", nul}}},
                                 {"relocate_library_folder", {{"oldFolder", folder}, {"newFolder", "/b"}}},
                                 {"set_library_track_waveform", {{"path", nul}, {"peaks", {0.5}}}},
                                 {"reveal_library_folder", {{"path", nul}}},
                             });
  for (const auto& answer : got)
    EXPECT_EQ(answer.value("err", ""), "File path must not contain a NUL character") << answer.dump();
  // Equal bytes show that the tag request with the title "Overwritten" never reached the file
  // named before the NUL.
  EXPECT_EQ(velko_test::read_file(tone), before);
  EXPECT_TRUE(cmd.quit());
  // The script creates shown.txt on its first run, so the file's absence means that it was never
  // started.
  EXPECT_FALSE(fs::exists(shown)) << velko_test::read_file(shown);
}
