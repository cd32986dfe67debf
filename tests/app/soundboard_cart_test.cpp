// The soundboard over a real engine database: seeding the built-in bank, the start-up
// load of stored pads, and pad and bank edits that keep memory and rows together.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>
#include <thread>

#include "db/velko_db.h"
#include "soundboard_fixture.h"
#include "support/log.h"

using namespace app_lib;
using app_lib::testing::SoundboardFixture;
namespace fs = std::filesystem;

namespace {

// Adds id lists to the soundboard fixture, so that a whole bank can be compared in order with a
// single expectation.
struct CartBinding : SoundboardFixture {
  std::vector<std::string> ids(const std::vector<db::DbCartPad>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  }
  std::vector<std::string> ids(const std::vector<app::SoundPadInfo>& pads) {
    std::vector<std::string> out;
    for (const auto& p : pads) out.push_back(p.id);
    return out;
  }
};

// The order is that of the slots, not of the text: sorted as strings, pad10 would come right after
// pad1, so comparing with this list also checks that rows are returned by their stored position.
const std::vector<std::string> kBuiltInIds = {"pad1", "pad2",  "pad3",  "pad4",  "pad5",  "pad6",  "pad7",  "pad8",
                                              "pad9", "pad10", "pad11", "pad12", "pad13", "pad14", "pad15", "pad16"};

}  // namespace

TEST_F(CartBinding, AFreshDatabaseGetsTheBuiltInBankOnceAndItsPadsInSlotOrder) {
  // The sink has to exist before set_db runs, because the seeding message checked below is logged
  // during that call.
  support::CaptureSink log;
  const auto sounds = built_in_sounds();
  board.set_db(temp.db, sounds);

  EXPECT_EQ(temp.db->get_setting("cartwall_version"), "2");
  auto banks = temp.db->cart_bank_list();
  ASSERT_EQ(banks.size(), 1u);
  EXPECT_EQ(banks[0], (db::DbCartBank{"default", "Default", 0}));
  auto rows = temp.db->cart_pads_for_bank("default");
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(ids(rows), kBuiltInIds);
  EXPECT_EQ(rows[0].title, "Dead Air");
  EXPECT_EQ(rows[0].file_path, (sounds / "alert_dead_air.wav").string());
  // Shortcuts follow a keyboard's number row: pad5 has "5", the tenth pad has "0", and from the
  // eleventh on there is none, stored as an empty string.
  EXPECT_EQ(rows[9].keyboard_shortcut, "0");
  EXPECT_EQ(rows[10].keyboard_shortcut, "");
  EXPECT_EQ(rows[15].color_hex, "#e67e22");
  // The seeded duration is not measured from the file: the test's built-in sounds decode to 2400
  // frames, which is 0.05 s at 48000 frames per second.
  EXPECT_EQ(rows[15].duration_secs, 2.62);
  EXPECT_TRUE(log.contains("[soundboard] Seeded default bank with 16 pads into DB"));

  EXPECT_EQ(board.banks(), (std::vector<app::BankInfo>{{"default", "Default", 16}}));
  auto pads = board.bank_pads("default");
  ASSERT_EQ(pads.size(), 16u);
  for (std::size_t i = 0; i < pads.size(); ++i) {
    EXPECT_TRUE(pads[i].is_loaded) << i;
    EXPECT_EQ(board.index_for(pads[i].id), i);
  }
  // The path is pasted into the expected JSON unescaped, which holds as long as the temporary
  // directory's path has no character that JSON must escape.
  EXPECT_EQ(pads[4].to_json().dump(),
            R"({"id":"pad5","title":"Chime","duration":2.41,"keyboardShortcut":"5","isLooping":false,"isLoaded":true,)"
            R"("bankId":"default","colorHex":"#2ecc71","category":"","fadeInMs":0,"fadeOutMs":0,"filePath":")" +
                (sounds / "success_chime.wav").string() + R"("})");
}

TEST_F(CartBinding, ARestartSeedsNothingAndKeepsAnAddedPad) {
  const auto sounds = built_in_sounds();
  board.set_db(temp.db, sounds);
  ASSERT_TRUE(board.create_cart_pad(pad("mine", tone("short", "0.25"), "default", 16)));

  temp.reopen();
  support::CaptureSink log;
  // A second board with its own voices stands for the restarted program: it knows nothing of the
  // first board's memory, so whatever it lists must have come from the rows.
  app::Soundboard next(std::make_shared<audio::PadVoices>(), [] { return 48000u; });
  next.set_db(temp.db, sounds);
  EXPECT_FALSE(log.contains("Seeded"));
  EXPECT_EQ(temp.db->cart_pads_for_bank("default").size(), 17u);
  EXPECT_EQ(next.index_for("mine"), 16u);
  EXPECT_EQ(next.banks()[0].pad_count, 17u);
  EXPECT_TRUE(next.bank_pads("default").back().is_loaded);
}

// Seeding again repoints a built-in pad whose file has vanished to the new sound directory, but
// leaves alone a built-in pad that was given another file, and any pad that was added. Missing
// sounds cost such pads neither their row nor their slot.
TEST_F(CartBinding, SeedingAgainNeverDeletesTheOperatorsPads) {
  board.set_db(temp.db, built_in_sounds("old"));
  // The operator's own pad, and a built-in one given their own sound; then every file goes.
  const auto own = tone("own", "0.25");
  ASSERT_TRUE(board.create_cart_pad(pad("mine", own, "default", 16)));
  auto pad3 = pad("pad3", files / "custom.wav", "default", 2);
  // The row is changed directly in the database, behind the first board's back. value_or(false)
  // makes a database error and an update that matched no row fail the assertion alike.
  ASSERT_TRUE(temp.db->cart_pad_update(pad3).value_or(false));
  fs::remove_all(files / "old");
  fs::remove(own);

  const auto fresh = built_in_sounds("new");
  app::Soundboard next(std::make_shared<audio::PadVoices>(), [] { return 48000u; });
  next.set_db(temp.db, fresh);
  auto rows = temp.db->cart_pads_for_bank("default");
  ASSERT_EQ(rows.size(), 17u);
  // An id that is not found yields a blank row, so a lost pad shows up as a failed path comparison
  // instead of a dereferenced end iterator.
  auto row = [&](const std::string& id) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](auto& r) { return r.id == id; });
    return it == rows.end() ? db::DbCartPad{} : *it;
  };
  EXPECT_EQ(row("pad1").file_path, (fresh / "alert_dead_air.wav").string());
  EXPECT_EQ(row("pad3").file_path, (files / "custom.wav").string());
  EXPECT_EQ(row("mine").file_path, own.string());
  // Listed, with a slot, though their sounds are gone.
  auto pads = next.bank_pads("default");
  auto listed = [&](const std::string& id) {
    auto it = std::find_if(pads.begin(), pads.end(), [&](auto& p) { return p.id == id; });
    return it == pads.end() ? app::SoundPadInfo{} : *it;
  };
  EXPECT_FALSE(listed("mine").is_loaded);
  EXPECT_FALSE(listed("pad3").is_loaded);
  EXPECT_TRUE(listed("pad1").is_loaded);
  EXPECT_TRUE(next.index_for("mine"));
}

TEST_F(CartBinding, AStoredPadTooLongIsListedUnloadedAndPlaysNothing) {
  board.set_db(temp.db, built_in_sounds());
  ASSERT_TRUE(temp.db->cart_pad_insert(pad("long", tone("long", "181"), "default", 16)));
  support::CaptureSink log;
  // This board shares the fixture's voices, so the mix below reads the same players that the
  // trigger would start.
  app::Soundboard next(voices, [] { return 48000u; });
  next.set_db(temp.db, built_in_sounds());
  auto slot = next.index_for("long");
  ASSERT_TRUE(slot);
  EXPECT_FALSE(next.bank_pads("default").back().is_loaded);
  EXPECT_TRUE(log.contains("[soundboard] skipping cart '" + (files / "long.wav").string() +
                           "': duration 181.0s exceeds max allowed 180s"));
  next.trigger("long");
  // Two samples per frame: 32 frames fill the 64 floats.
  std::vector<float> bus(64);
  audio::mix_pad_bus(voices.get(), bus.data(), 32);
  EXPECT_EQ(bus, std::vector<float>(64, 0.0f));
}

// 16 built-in pads and two banks of 12 make 40 rows for 32 slots. Slots are handed out bank by
// bank: default takes 0 to 15, b1 takes 16 to 27, and b2 gets the last four, so b2-3 sits in slot
// 31 and b2-4 has none. Bank counts come from the rows, so b2 still reports 12.
TEST_F(CartBinding, ThirtyTwoOfFortyStoredPadsGetSlotsAndEveryBankCountsAllItsRows) {
  board.set_db(temp.db, built_in_sounds());
  const auto f = tone("short", "0.1");
  for (const char* bank : {"b1", "b2"}) {
    ASSERT_TRUE(temp.db->cart_bank_insert({bank, bank, bank == std::string("b1") ? 1 : 2}));
    for (int i = 0; i < 12; ++i)
      ASSERT_TRUE(temp.db->cart_pad_insert(pad(std::string(bank) + "-" + std::to_string(i), f, bank, i)));
  }
  support::CaptureSink log;
  app::Soundboard next(std::make_shared<audio::PadVoices>(), [] { return 48000u; });
  next.set_db(temp.db, built_in_sounds());
  EXPECT_EQ(next.banks(), (std::vector<app::BankInfo>{{"default", "Default", 16}, {"b1", "b1", 12}, {"b2", "b2", 12}}));
  EXPECT_EQ(next.pads().size(), 32u);
  EXPECT_EQ(next.index_for("b1-11"), 27u);
  EXPECT_EQ(next.index_for("b2-3"), 31u);
  EXPECT_FALSE(next.index_for("b2-4"));
  EXPECT_TRUE(log.contains("[soundboard] DB has >MAX_PADS (32) pads, truncating."));
}

TEST_F(CartBinding, CreatingAPadStoresItAndAFailedWriteLeavesNothingLoaded) {
  board.set_db(temp.db, built_in_sounds());
  auto created = board.create_cart_pad(pad("mine", tone("short", "0.25"), "default", 16));
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(temp.db->cart_pads_for_bank("default").back(), pad("mine", tone("short", "0.25"), "default", 16));
  EXPECT_EQ(board.index_for("mine"), 16u);

  // A bank that does not exist: the row is refused, and the pad is not loaded either.
  const auto before = board.pads();
  auto orphan = board.create_cart_pad(pad("orphan", tone("short", "0.25"), "no-such-bank"));
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error(), "Failed to save cart pad: FOREIGN KEY constraint failed");
  EXPECT_EQ(board.pads(), before);
  EXPECT_FALSE(board.index_for("orphan"));
  // Slots 0 to 15 hold the built-in pads and 16 holds "mine", so 17 is where the refused pad would
  // have gone. Its player must be left empty as well, not only the pad list.
  EXPECT_EQ(voices->players[17].frames(), 0u);
}

TEST_F(CartBinding, AnUpdateReplacesThePadOnlyWhenItsSoundAndItsRowBothSucceed) {
  board.set_db(temp.db, built_in_sounds());
  auto b1 = board.create_cart_bank("B1");
  ASSERT_TRUE(b1 && *b1);
  const auto before_rows = temp.db->cart_pads_for_bank("default");
  const auto before_pads = board.pads();
  // pad5 lives in slot 4. Its frame count stands for the old sound and is compared after each
  // refused update.
  const auto old_frames = voices->players[4].frames();

  // A sound that cannot be decoded, or one too long: the old pad still plays, the row is unchanged.
  for (const auto& file : {files / "nope.wav", tone("long", "181")}) {
    auto p = pad("pad5", file, "default", 4);
    auto r = board.update_cart_pad(p);
    EXPECT_FALSE(r) << file;
    EXPECT_EQ(board.pads(), before_pads);
    EXPECT_EQ(voices->players[4].frames(), old_frames);
    EXPECT_EQ(temp.db->cart_pads_for_bank("default"), before_rows);
  }
  // A pad that has no row: the error, and nothing changes.
  ASSERT_TRUE(board.load_pad_into_slot(pad("ghost", tone("short", "0.25"))));
  // The snapshot is taken once the ghost is loaded. load_pad_into_slot fills a slot without
  // writing a row, which is how a pad can be in memory and yet be unknown to the database.
  const auto with_ghost = board.pads();
  auto ghost = board.update_cart_pad(pad("ghost", tone("other", "0.5", "880")));
  ASSERT_FALSE(ghost);
  EXPECT_EQ(ghost.error(), "Pad 'ghost' not found in DB");
  EXPECT_EQ(board.pads(), with_ghost);
  // 0.25 s at 48000 frames per second is 12000 frames. The refused replacement lasts 0.5 s and
  // would have left 24000.
  EXPECT_EQ(voices->players[*board.index_for("ghost")].frames(), 12000u);

  // A good update keeps the pad's slot and place in the list and writes the row.
  auto good = pad("pad5", tone("other", "0.5", "880"), "default", 4);
  good.title = "New Chime";
  auto updated = board.update_cart_pad(good);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(board.index_for("pad5"), 4u);
  EXPECT_EQ(voices->players[4].frames(), 24000u);
  EXPECT_EQ(board.bank_pads("default")[4].title, "New Chime");
  EXPECT_EQ(temp.db->cart_pads_for_bank("default")[4], good);

  // Moved to another bank: the counts follow.
  auto moved = good;
  // The result is an optional inside an expected, hence the double dereference: the outer layer
  // carries an error, the inner one the new bank's id.
  moved.bank_id = **b1;
  ASSERT_TRUE(board.update_cart_pad(moved));
  EXPECT_EQ(board.banks()[0].pad_count, 16u);  // 16 built-in and the ghost, less the moved one
  EXPECT_EQ(board.banks()[1].pad_count, 1u);
  EXPECT_EQ(board.bank_pads(**b1).size(), 1u);
}

TEST_F(CartBinding, DeletingPadsAndBanksFreesTheirSlots) {
  board.set_db(temp.db, built_in_sounds());
  // The answer tells whether a row was removed, so repeating the delete gives false, which is not
  // an error.
  EXPECT_EQ(board.delete_cart_pad("pad2"), true);
  EXPECT_FALSE(board.index_for("pad2"));
  EXPECT_EQ(voices->players[1].frames(), 0u);
  EXPECT_EQ(board.banks()[0].pad_count, 15u);
  EXPECT_EQ(temp.db->cart_pads_for_bank("default").size(), 15u);
  EXPECT_EQ(board.delete_cart_pad("pad2"), false);  // no row any more

  auto created = board.create_cart_bank("Jingles");
  ASSERT_TRUE(created && *created);
  const std::string bank = **created;
  EXPECT_EQ(bank.size(), 36u);
  EXPECT_EQ(temp.db->cart_bank_list().back(), (db::DbCartBank{bank, "Jingles", 1}));
  auto second = board.create_cart_bank("Beds");
  // A new bank goes after the existing ones: default has order 0, Jingles got 1, and so Beds gets
  // 2.
  EXPECT_EQ(temp.db->cart_bank_list().back().sort_order, 2);
  const auto f = tone("short", "0.25");
  for (const char* id : {"j1", "j2", "j3"}) ASSERT_TRUE(board.create_cart_pad(pad(id, f, bank)));
  EXPECT_EQ(board.banks()[1].pad_count, 3u);
  // The slots must be noted before the bank is deleted, since the ids lead to no slot afterwards.
  // They need not be adjacent, as deleting pad2 left slot 1 free.
  const auto slots = slots_of({"j1", "j2", "j3"});
  ASSERT_EQ(slots.size(), 3u);

  EXPECT_EQ(board.delete_cart_bank(bank), true);
  EXPECT_TRUE(slots_of({"j1", "j2", "j3"}).empty());
  for (const auto& [id, slot] : slots) EXPECT_EQ(voices->players[slot].frames(), 0u) << id;
  EXPECT_TRUE(board.bank_pads(bank).empty());
  EXPECT_FALSE(board.has_bank(bank));
  EXPECT_TRUE(board.has_bank(**second));
  EXPECT_EQ(board.delete_cart_bank("no-such-bank"), false);
  // Default and Beds remain. The delete of an unknown bank answered false and removed nothing.
  EXPECT_EQ(board.banks().size(), 2u);
}

TEST_F(CartBinding, AFailedBankWriteAnswersItsErrorAndListsNothing) {
  board.set_db(temp.db, built_in_sounds());
  // Writes are refused only after set_db, because seeding has to store the default bank's row
  // first.
  temp.refuse_writes("cart_banks");
  auto created = board.create_cart_bank("Jingles");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "Failed to save cart bank: refused");
  EXPECT_EQ(board.banks().size(), 1u);
  // A delete the database refuses answers its error and keeps the bank and its pads.
  auto refused = board.delete_cart_bank("default");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to delete cart bank: refused");
  EXPECT_EQ(board.pads().size(), 16u);
  EXPECT_EQ(board.index_for("pad1"), 0u);
}

// Each of these exists to store: without a database it says so, and loads nothing.
TEST_F(CartBinding, WithoutADatabaseEveryCartWriteSaysNothingWasStored) {
  // The fixture's database is open but was never handed to the board, so this error comes from the
  // board itself, and the empty bank list at the end shows that nothing slipped through.
  const std::string not_ready = "Database is not ready or failed to open";
  EXPECT_EQ(board.create_cart_bank("Jingles").error(), not_ready);
  EXPECT_EQ(board.delete_cart_bank("default").error(), not_ready);
  EXPECT_EQ(board.create_cart_pad(pad("p", tone("short", "0.25"))).error(), not_ready);
  EXPECT_EQ(board.update_cart_pad(pad("p", tone("other", "0.5", "880"))).error(), not_ready);
  EXPECT_EQ(board.delete_cart_pad("p").error(), not_ready);
  EXPECT_FALSE(board.index_for("p"));
  EXPECT_TRUE(temp.db->cart_bank_list().empty());
}

// Finding a free slot, loading the sound and writing the row must hold together across threads. If
// two creates picked the same slot, the set below would have fewer than eight members.
TEST_F(CartBinding, EightCreatesAtOnceTakeEightSlotsAndRows) {
  board.set_db(temp.db, built_in_sounds());
  const auto f = tone("short", "0.25");
  std::vector<std::future<bool>> runs;
  for (int i = 0; i < 8; ++i)
    runs.push_back(std::async(std::launch::async, [&, i] {
      return board.create_cart_pad(pad("c" + std::to_string(i), f, "default", 16 + i)).has_value();
    }));
  // Waiting on every future here means that all creates have finished before the slots and rows
  // are read.
  for (auto& r : runs) EXPECT_TRUE(r.get());
  std::set<std::size_t> slots;
  // Which pad gets which slot depends on how the threads are scheduled, so only the set of slots
  // is compared, not the slot of each id.
  for (int i = 0; i < 8; ++i) slots.insert(*board.index_for("c" + std::to_string(i)));
  EXPECT_EQ(slots, (std::set<std::size_t>{16, 17, 18, 19, 20, 21, 22, 23}));
  EXPECT_EQ(temp.db->cart_pads_for_bank("default").size(), 24u);
}

// Start-up lists the stored pads at once (attach_db); their sounds come after, from the
// background step or from the first command that needs one.
struct WaitingPads : CartBinding {
  // A database holding the built-in bank, one pad whose file is gone and one too long.
  void store_bank() {
    board.set_db(temp.db, built_in_sounds());
    ASSERT_TRUE(temp.db->cart_pad_insert(pad("gone", files / "gone.wav", "default", 16)));
    ASSERT_TRUE(temp.db->cart_pad_insert(pad("long", tone("long", "181"), "default", 17)));
    // The first board has just decoded its sounds into the voices it shares with next. Clearing
    // them makes any frames seen later the work of next alone.
    for (auto& player : voices->players) player.clear();
  }
  // A player with no frames has no sound installed, so this counts installed sounds whether or not
  // they are playing.
  std::size_t decoded_voices() const {
    return std::size_t(std::count_if(voices->players.begin(), voices->players.end(),
                                     [](const audio::PadPlayer& p) { return p.frames() > 0; }));
  }
  // Shares the fixture's voices but is attached to no database until a test calls attach_db, after
  // store_bank has filled the rows.
  app::Soundboard next{voices, [] { return 48000u; }};
};

TEST_F(WaitingPads, PadsAreListedBeforeTheirSoundsAndTheBackgroundStepDecodesThem) {
  store_bank();
  next.attach_db(temp.db, built_in_sounds());
  auto pads = next.bank_pads("default");
  ASSERT_EQ(pads.size(), 18u);
  // is_loaded is already true while no voice holds frames: before the decode it says that the
  // sound is expected to be usable. The missing file and the overlong one are recognised at attach
  // time, so decoding changes nothing in the list.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_TRUE(pads[i].is_loaded) << i;
  EXPECT_FALSE(pads[16].is_loaded);  // its file is gone
  EXPECT_FALSE(pads[17].is_loaded);  // longer than 180 s
  EXPECT_EQ(next.index_for("long"), 17u);
  EXPECT_EQ(decoded_voices(), 0u);

  next.decode_waiting();
  EXPECT_EQ(decoded_voices(), 16u);
  EXPECT_EQ(voices->players[15].frames(), 2400u);
  EXPECT_EQ(voices->players[17].frames(), 0u);
  EXPECT_EQ(next.bank_pads("default"), pads);
}

TEST_F(WaitingPads, APadFiredBeforeItsSoundIsDecodedStillPlays) {
  store_bank();
  next.attach_db(temp.db, built_in_sounds());
  // Triggering a waiting pad decodes that pad within the call, so the mix that follows already has
  // sound to play.
  next.trigger("pad3");
  EXPECT_EQ(decoded_voices(), 1u);  // that pad only, the others still wait
  std::vector<float> bus(64);
  audio::mix_pad_bus(voices.get(), bus.data(), 32);
  EXPECT_NE(bus, std::vector<float>(64, 0.0f));
  EXPECT_TRUE(voices->players[2].playing());

  next.decode_waiting();  // the background step leaves the playing pad as it is
  EXPECT_TRUE(voices->players[2].playing());
  // The mix above advanced the player by 32 frames. Had the background step installed the sound
  // again and started it over, the position would no longer be 32.
  EXPECT_EQ(voices->players[2].position(), 32u);
}

// Gain and looping belong to the player in the pad's slot, here slot 1 for pad2, and installing
// the sound later must not reset them to their defaults.
TEST_F(WaitingPads, LoopAndVolumeSetBeforeTheDecodeAreKept) {
  store_bank();
  next.attach_db(temp.db, built_in_sounds());
  next.set_pad_volume("pad2", 0.5f);
  next.set_loop("pad2", true);
  next.decode_waiting();
  EXPECT_EQ(voices->players[1].gain(), 0.5f);
  EXPECT_TRUE(voices->players[1].looping());
}

TEST_F(WaitingPads, APadDeletedWhileItWaitsGetsNoSoundAndALoadDecodesTheRestFirst) {
  store_bank();
  next.attach_db(temp.db, built_in_sounds());
  // pad4 holds slot 3 and is still undecoded here. The pads whose file is gone or too long keep
  // slots 16 and 17, so slot 3 is the first free one for the new pad.
  EXPECT_EQ(next.delete_cart_pad("pad4"), true);
  // A load counts every stored sound against the budget, so it decodes them first.
  auto created = next.create_cart_pad(pad("mine", tone("short", "0.25"), "default", 18));
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(next.index_for("mine"), 3u);  // the deleted pad's slot
  EXPECT_EQ(voices->players[3].frames(), 12000u);
  // The 15 remaining built-in sounds and the new one. The missing and the overlong pad hold slots
  // without frames.
  EXPECT_EQ(decoded_voices(), 16u);
}

// The background step and the triggers compete for the same waiting pads, and either may reach a
// pad first. Whoever comes second must neither lose the trigger nor replace the sound.
TEST_F(WaitingPads, TriggersDuringTheBackgroundStepEachInstallOneSound) {
  store_bank();
  next.attach_db(temp.db, built_in_sounds());
  std::thread background([&] { next.decode_waiting(); });
  for (int i = 16; i >= 1; --i) next.trigger("pad" + std::to_string(i));
  // Joining first makes sure that the background thread no longer writes to the players while they
  // are inspected.
  background.join();
  EXPECT_EQ(decoded_voices(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    // Nothing mixes the bus in this test, so a started pad cannot run to its end, and each one
    // must still be playing.
    EXPECT_TRUE(voices->players[i].playing()) << i;
    EXPECT_EQ(voices->players[i].frames(), 2400u) << i;
  }
}
