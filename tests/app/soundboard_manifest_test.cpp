// Soundboard manifests: both forms, the array form of a record, what fails to parse or
// read, relative file names, the 32-pad cut, the limits, and what happens to the slots
// and ids that were there before.
#include <gtest/gtest.h>

#include "../common/files.h"
#include "app/soundboard_manifest.h"
#include "db/velko_db.h"
#include "soundboard_fixture.h"
#include "support/log.h"

using namespace app_lib;
using app_lib::testing::SoundboardFixture;
namespace fs = std::filesystem;

namespace {

struct Manifests : SoundboardFixture {
  fs::path manifest(const std::string& json, const std::string& name = "manifest.json") {
    fs::path f = files / name;
    velko_test::write_file(f, json);
    return f;
  }
};

}  // namespace

TEST_F(Manifests, AFlatListWithOnlyTheRequiredKeysBecomesTheDefaultBank) {
  tone("a", "0.25");
  auto loaded = board.load_from_manifest(
      manifest(R"({"sounds":[{"id":"s1","title":"One","file":"a.wav","duration":2,"keyboardShortcut":""}]})"));
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 1u);
  // The duration is the manifest's 2, written as 2.0, although the file lasts 0.25 s: the record
  // repeats what the manifest says and does not measure the sound. Keys left out become false,
  // empty text or 0, and the bank becomes "default".
  EXPECT_EQ((*loaded)[0].to_json().dump(),
            R"({"id":"s1","title":"One","duration":2.0,"keyboardShortcut":"","isLooping":false,"isLoaded":true,)"
            R"("bankId":"default","colorHex":"","category":"","fadeInMs":0,"fadeOutMs":0})");
  EXPECT_EQ(board.banks(), (std::vector<app::BankInfo>{{"default", "Default", 1}}));
  EXPECT_EQ(board.bank_pads("default"), *loaded);
  EXPECT_EQ(board.index_for("s1"), 0u);
  // The voice, unlike the record, holds what was decoded: 0.25 s at 48 kHz is 12,000 frames.
  EXPECT_EQ(voices->players[0].frames(), 12000u);
}

TEST_F(Manifests, BanksGiveTheirIdsToPadsThatNameNone) {
  tone("a", "0.25");
  // The array form gives its values by position: id, title, file, duration, shortcut, bank,
  // colour, category, fade in, fade out. So p2 names its own bank "elsewhere", while p1 has no
  // bankId and takes b1 from the bank around it. The "sounds" text would not fit the flat form,
  // but the banks are tried first and fit.
  auto loaded = board.load_from_manifest(manifest(R"({"banks":[
      {"id":"b1","name":"One","pads":[
        {"id":"p1","title":"P1","file":"a.wav","duration":1.5,"keyboardShortcut":"x","fadeInMs":5},
        ["p2","P2","a.wav",1,"y","elsewhere","#fff","sting",1,2]]},
      ["b2","Two"]],
    "sounds":"ignored when the banks fit"})"));
  ASSERT_TRUE(loaded) << loaded.error();
  // The count follows the list a pad is written in, not its bank id: b1 counts 2 though p2 says
  // "elsewhere". A bank without pads is accepted and counts 0.
  EXPECT_EQ(board.banks(), (std::vector<app::BankInfo>{{"b1", "One", 2}, {"b2", "Two", 0}}));
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[0].bank_id, "b1");
  EXPECT_EQ((*loaded)[0].fade_in_ms, 5u);
  EXPECT_EQ((*loaded)[1].bank_id, "elsewhere");
  EXPECT_EQ((*loaded)[1].category, "sting");
  EXPECT_EQ((*loaded)[1].fade_out_ms, 2u);
  EXPECT_EQ(board.index_for("p2"), 1u);
}

TEST_F(Manifests, AnUnfitBanksListFallsBackToTheSounds) {
  tone("a", "0.25");
  // The bank here lacks its name. Pads alone may be missing, as ["b2","Two"] shows in the test
  // above, so it is the name that makes the banks unfit.
  auto loaded = board.load_from_manifest(manifest(
      R"({"banks":[{"id":"b1"}],"sounds":[{"id":"s1","title":"One","file":"a.wav","duration":2,"keyboardShortcut":""}]})"));
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(board.banks()[0].id, "default");
}

TEST_F(Manifests, WhatCannotBeReadOrParsedAnswersItsTextAndChangesNothing) {
  // A pad loaded beforehand gives the failures something to damage; its record and its slot are
  // compared at the end.
  ASSERT_TRUE(board.load_pad_into_slot(pad("kept", tone("a", "0.25"))));
  const auto before = board.pads();
  const std::string no_variant = "parse manifest: data did not match any variant of untagged enum ManifestFile";
  // In order: a required key missing, a key given twice inside a record, a key given twice at the
  // top, a negative fade, a list at the top, and neither "sounds" nor "banks". All six are
  // well-formed JSON of the wrong shape and get one fixed text. Only the last case is broken JSON,
  // whose message carries a position and is therefore compared by its start.
  struct Case {
    const char* json;
    std::string error;  // a prefix when `prefix`
    bool prefix = false;
  } cases[] = {
      {R"({"sounds":[{"id":"s1","title":"One","file":"a.wav","duration":2}]})", no_variant},
      {R"({"sounds":[{"id":"s1","title":"One","file":"a.wav","duration":2,"keyboardShortcut":"","x":1,"x":2}]})",
       no_variant},
      {R"({"sounds":[],"sounds":[]})", no_variant},
      {R"({"sounds":[{"id":"s1","title":"One","file":"a.wav","duration":2,"keyboardShortcut":"","fadeInMs":-1}]})",
       no_variant},
      {R"([{"id":"s1"}])", no_variant},
      {R"({"other":[]})", no_variant},
      {R"({"sounds":[)", "parse manifest: ", true},
  };
  for (const auto& c : cases) {
    auto r = board.load_from_manifest(manifest(c.json));
    ASSERT_FALSE(r) << c.json;
    if (c.prefix) {
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
      EXPECT_NE(r.error().find("line 1 column"), std::string::npos) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error) << c.json;
    }
  }
  auto missing = board.load_from_manifest(files / "none.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "read manifest: No such file or directory");
  auto folder = board.load_from_manifest(files.root());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "read manifest: Is a directory");
  // "/" is a directory too, yet the answer differs from the one for the folder above: the parent
  // is checked before anything is read.
  auto root = board.load_from_manifest("/");
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error(), "manifest has no parent directory");
  // A lone 0xE9 byte followed by a quote is not valid UTF-8. The error begins with "read
  // manifest", so the encoding is checked before the JSON is parsed.
  velko_test::write_file(files / "latin1.json", "{\"sounds\":[],\"t\":\"\xe9\"}");
  auto latin1 = board.load_from_manifest(files / "latin1.json");
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error(), "read manifest: stream did not contain valid UTF-8");

  EXPECT_EQ(board.pads(), before);
  EXPECT_EQ(board.index_for("kept"), 0u);
}

TEST_F(Manifests, FilesAreFoundBesideTheManifestUnlessAbsolute) {
  fs::create_directories(files / "carts" / "sub");
  fs::copy_file(tone("a", "0.25"), files / "carts" / "sub" / "near.wav");
  const auto far = tone("far", "0.5");
  // The manifest lies in carts, so "sub/near.wav" means carts/sub/near.wav; looked up from the
  // test's own folder it would not exist. The second file is given by its full path and must be
  // taken as it stands.
  auto loaded = board.load_from_manifest(manifest(R"({"sounds":[
      {"id":"n","title":"Near","file":"sub/near.wav","duration":1,"keyboardShortcut":""},
      {"id":"f","title":"Far","file":")" + far.string() +
                                                      R"(","duration":1,"keyboardShortcut":""}]})",
                                                  "carts/m.json"));
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE((*loaded)[0].is_loaded);
  EXPECT_TRUE((*loaded)[1].is_loaded);
  // The second pad is the far one: 0.5 s at 48 kHz is 24,000 frames.
  EXPECT_EQ(voices->players[1].frames(), 24000u);
}

TEST_F(Manifests, PadsPastThirtyTwoAreCutAndFailedOnesListedUnloaded) {
  // The sink has to exist before the load, since the warnings checked at the end are written
  // during it.
  support::CaptureSink log;
  tone("a", "0.1");
  tone("long", "181");
  std::string sounds;
  // Forty pads go past the limit by eight. Number 3 has no file and number 4 is one second over
  // the 180 s limit; both sit inside the first 32, so they fail by themselves and not through the
  // cut.
  for (int i = 0; i < 40; ++i) {
    std::string file = i == 3 ? "missing.wav" : i == 4 ? "long.wav" : "a.wav";
    sounds += (i ? "," : "") + std::string(R"({"id":"s)") + std::to_string(i) + R"(","title":"T","file":")" + file +
              R"(","duration":1,"keyboardShortcut":""})";
  }
  auto loaded = board.load_from_manifest(manifest(R"({"sounds":[)" + sounds + "]}"));
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 32u);
  // The bank still counts all 40 pads of the manifest, while only 32 are listed and given slots.
  EXPECT_EQ(board.banks()[0].pad_count, 40u);
  EXPECT_FALSE((*loaded)[3].is_loaded);
  EXPECT_FALSE((*loaded)[4].is_loaded);
  EXPECT_EQ(voices->players[3].frames(), 0u);
  EXPECT_EQ(voices->players[4].frames(), 0u);
  // A failed pad keeps its place with an empty voice. If the slots closed up over s3 and s4, s31
  // would be in slot 29.
  EXPECT_EQ(board.index_for("s31"), 31u);
  EXPECT_FALSE(board.index_for("s32"));
  EXPECT_TRUE(log.contains("[soundboard] Manifest has >MAX_PADS (32) entries; truncating."));
  EXPECT_TRUE(log.contains("[soundboard] Failed to load 'missing.wav': "));
  EXPECT_TRUE(log.contains("[soundboard] skipping cart 'long.wav': duration 181.0s exceeds max allowed 180s"));
  EXPECT_TRUE(log.contains("[soundboard] pad[0] s0 — 4800 frames @ 48000 Hz"));
}

TEST_F(Manifests, ASlotTakingAManifestPadForgetsItsOldIdAndSettings) {
  board.set_db(temp.db, built_in_sounds());
  auto loud = pad("loud", tone("a", "0.25"), "default", 16);
  loud.gain = 2.0;
  loud.is_loop = true;
  // This call writes a database row, while evicting frees a slot without deleting one and
  // load_pad_into_slot writes none. That is why the bank has 17 rows at the end: the sixteen
  // built-in pads, pad1 among them, and "loud".
  ASSERT_TRUE(board.create_cart_pad(loud));
  board.evict_pad_slot("pad1");  // slot 0 free; "loud" is in slot 16
  auto first = pad("first", tone("a", "0.25"));
  // Gain and loop both differ from the defaults, so anything left on the voice after the manifest
  // load would show.
  first.gain = 1.5;
  first.is_loop = true;
  ASSERT_TRUE(board.load_pad_into_slot(first));
  ASSERT_EQ(board.index_for("first"), 0u);

  auto loaded = board.load_from_manifest(
      manifest(R"({"sounds":[{"id":"m","title":"M","file":"a.wav","duration":1,"keyboardShortcut":""}]})"));
  ASSERT_TRUE(loaded);
  // Slot 0 is the manifest's now: the old id no longer reaches it, and it plays once at unity gain.
  EXPECT_FALSE(board.index_for("first"));
  EXPECT_EQ(board.index_for("m"), 0u);
  EXPECT_EQ(voices->players[0].gain(), 1.0f);
  EXPECT_FALSE(voices->players[0].looping());
  // Slots past the manifest's pads keep their sounds and ids.
  EXPECT_EQ(board.index_for("loud"), 16u);
  EXPECT_EQ(voices->players[16].frames(), 12000u);
  // Nothing is written to the database.
  EXPECT_EQ(temp.db->cart_pads_for_bank("default").size(), 17u);
  EXPECT_EQ(temp.db->cart_bank_list().size(), 1u);
}

TEST(ManifestText, ReadsBothFormsAndTheirArrayRecords) {
  auto m = app::read_manifest_text(R"({"sounds":[["s","T","f.wav",1.25,"k"]]})");
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->pads.size(), 1u);
  EXPECT_EQ(m->pads[0].file, "f.wav");
  EXPECT_EQ(m->pads[0].duration, 1.25);
  EXPECT_EQ(m->pads[0].keyboard_shortcut, "k");
  // Four values stop before the shortcut, which is required here just as it is in the keyed form;
  // the record above shows that five are enough.
  auto bad = app::read_manifest_text(R"({"sounds":[["s","T","f.wav",1.25]]})");
  ASSERT_FALSE(bad);
  // The bare text comes from the parser; load_from_manifest puts "parse manifest: " in front of
  // it.
  EXPECT_EQ(bad.error(), "data did not match any variant of untagged enum ManifestFile");
}
