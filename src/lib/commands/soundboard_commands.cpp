// Soundboard commands: the cart wall's banks and pads, firing and stopping pads, their
// loop flag, gains and fade times, and loading a manifest file.
#include "app/soundboard.h"
#include "lib/commands/families.h"
#include "lib/path_check.h"

namespace app_lib::lib::commands {
namespace {

// Works for any record type with a const to_json(). The array is created up front, so an empty
// bank list or a bank without pads answers [] and not null.
template <class T>
Json list_json(const std::vector<T>& records) {
  Json out = Json::array();
  for (const auto& r : records) out.push_back(r.to_json());
  return out;
}

// The argument records, one per set of keys.
struct PadIdArgs {
  std::string pad_id;
  void read(ArgsReader& r) { r.required("padId", pad_id); }
};

struct BankIdArgs {
  std::string bank_id;
  void read(ArgsReader& r) { r.required("bankId", bank_id); }
};

// Despite its name this carries the name of a new bank: create_cart_bank is the command that reads
// it.
struct PadNameArgs {
  std::string name;
  void read(ArgsReader& r) { r.required("name", name); }
};

struct PadLoopArgs {
  std::string pad_id;
  bool looping = false;
  void read(ArgsReader& r) { r.required("padId", pad_id).required("looping", looping); }
};

// The value goes to set_pad_volume exactly as sent; no range is applied on this side, so a limit
// belongs in the soundboard or has to be added here on purpose.
struct PadVolumeArgs {
  std::string pad_id;
  float value = 0;
  void read(ArgsReader& r) { r.required("padId", pad_id).required("value", value); }
};

struct GainArgs {
  float gain = 0;
  void read(ArgsReader& r) { r.required("gain", gain); }
};

// Shared by the fade-in and fade-out commands. The time is in whole milliseconds and unsigned, so
// 1500 means one and a half seconds.
struct FadeArgs {
  std::string pad_id;
  std::uint32_t ms = 0;
  void read(ArgsReader& r) { r.required("padId", pad_id).required("ms", ms); }
};

struct PadArgs {
  db::DbCartPad pad;
  void read(ArgsReader& r) { r.required("pad", pad); }
};

struct ManifestArgs {
  std::string manifest_path;
  void read(ArgsReader& r) { r.required("manifestPath", manifest_path); }
};

using PadOperation = std::expected<app::SoundPadInfo, std::string> (app::Soundboard::*)(const db::DbCartPad&);

// create_cart_pad and update_cart_pad: the path check (an empty path is left to the
// decoder's answer), then the decode on this pool thread.
Handler pad_writer(PadOperation operation) {
  // The operation is captured by value because the handler runs long after pad_writer has
  // returned. Create and update differ in that pointer alone, so the path check, the error answer
  // and the JSON form stay the same for both.
  return with_args<PadArgs>([operation](CommandContext& ctx, PadArgs a) -> Answer {
    if (!a.pad.file_path.empty())
      if (auto ok = validate_path(a.pad.file_path); !ok) return fail(ok);
    auto pad = (ctx.soundboard->*operation)(a.pad);
    if (!pad) return fail(pad);
    return pad->to_json();
  });
}

// The manifest is loaded from the path that validate_path returns, not from the text the page
// sent. A refused path and a manifest that cannot be loaded both end as errors, and the loaded
// pads are answered as an array. Unlike the pad commands, an empty path goes through the check
// too.
Answer load_soundboard(CommandContext& ctx, ManifestArgs a) {
  auto path = validate_path(a.manifest_path);
  if (!path) return fail(path);
  auto pads = ctx.soundboard->load_from_manifest(*path);
  if (!pads) return fail(pads);
  return list_json(*pads);
}

// The result has two layers. A failed call is an error; a call that succeeds without an id answers
// null; otherwise the inner value is the new bank's id. Testing only the outer layer would
// dereference an empty id.
Answer create_cart_bank(CommandContext& ctx, PadNameArgs a) {
  auto id = ctx.soundboard->create_cart_bank(a.name);
  if (!id) return fail(id);
  return *id ? Json(**id) : Json(nullptr);
}

}  // namespace

void register_soundboard_commands(CommandRegistry& registry) {
  registry.add("load_soundboard", with_args<ManifestArgs>(load_soundboard));
  // Null says only that the request was handed to the soundboard, not that a pad sounded. The
  // stop, loop, volume and fade commands answer in the same way.
  registry.add("trigger_pad", with_args<PadIdArgs>([](CommandContext& ctx, PadIdArgs a) -> Answer {
                 ctx.soundboard->trigger(a.pad_id);
                 return nullptr;
               }));
  registry.add("stop_pad", with_args<PadIdArgs>([](CommandContext& ctx, PadIdArgs a) -> Answer {
                 ctx.soundboard->stop(a.pad_id);
                 return nullptr;
               }));
  registry.add("set_pad_loop", with_args<PadLoopArgs>([](CommandContext& ctx, PadLoopArgs a) -> Answer {
                 ctx.soundboard->set_loop(a.pad_id, a.looping);
                 return nullptr;
               }));
  registry.add("set_pad_volume", with_args<PadVolumeArgs>([](CommandContext& ctx, PadVolumeArgs a) -> Answer {
                 ctx.soundboard->set_pad_volume(a.pad_id, a.value);
                 return nullptr;
               }));
  // This command reads the key "gain" while set_pad_volume reads "value", so the two argument
  // records cannot be swapped.
  registry.add("set_soundboard_volume", with_args<GainArgs>([](CommandContext& ctx, GainArgs a) -> Answer {
                 ctx.soundboard->set_master_volume(a.gain);
                 return nullptr;
               }));
  registry.add("set_pad_fadein", with_args<FadeArgs>([](CommandContext& ctx, FadeArgs a) -> Answer {
                 ctx.soundboard->set_fade_in(a.pad_id, a.ms);
                 return nullptr;
               }));
  registry.add("set_pad_fadeout", with_args<FadeArgs>([](CommandContext& ctx, FadeArgs a) -> Answer {
                 ctx.soundboard->set_fade_out(a.pad_id, a.ms);
                 return nullptr;
               }));
  registry.add("get_soundboard_banks",
               [](CommandContext& ctx, const Args&) -> Answer { return list_json(ctx.soundboard->banks()); });
  registry.add("get_soundboard_bank_pads", with_args<BankIdArgs>([](CommandContext& ctx, BankIdArgs a) -> Answer {
                 return list_json(ctx.soundboard->bank_pads(a.bank_id));
               }));
  registry.add("switch_soundboard_bank", with_args<BankIdArgs>([](CommandContext& ctx, BankIdArgs a) -> Answer {
                 return ctx.soundboard->has_bank(a.bank_id);  // a bank the list holds; changes nothing
               }));
  registry.add("create_cart_bank", with_args<PadNameArgs>(create_cart_bank));
  // Answers the value that delete_cart_bank reports instead of null, so the caller can see the
  // outcome of a deletion that did not fail. delete_cart_pad follows the same pattern.
  registry.add("delete_cart_bank", with_args<BankIdArgs>([](CommandContext& ctx, BankIdArgs a) -> Answer {
                 auto deleted = ctx.soundboard->delete_cart_bank(a.bank_id);
                 if (!deleted) return fail(deleted);
                 return *deleted;
               }));
  registry.add("create_cart_pad", pad_writer(&app::Soundboard::create_cart_pad));
  registry.add("update_cart_pad", pad_writer(&app::Soundboard::update_cart_pad));
  registry.add("delete_cart_pad", with_args<PadIdArgs>([](CommandContext& ctx, PadIdArgs a) -> Answer {
                 auto deleted = ctx.soundboard->delete_cart_pad(a.pad_id);
                 if (!deleted) return fail(deleted);
                 return *deleted;
               }));
}

}  // namespace app_lib::lib::commands
