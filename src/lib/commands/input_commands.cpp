// Live-input commands: the input devices, opening and closing a slot on a device or a
// network stream, its gain, mute and monitor flags, the stored slot configurations,
// pre-fade listen with its segue preview, and talkback. Slots are named "mic1" to "mic8"; any other slot id is
// refused.
#include "app/cue_player.h"
#include "app/deck_mixer.h"
#include "app/live_inputs.h"
#include "lib/commands/common_args.h"
#include "lib/commands/families.h"
#include "lib/path_check.h"

namespace app_lib::lib::commands {
namespace {

// Turns requests about live audio inputs into calls on three context objects: the mixer lists the
// devices, the inputs object handles slots, pre-fade listen and talkback, and the cue player runs
// the segue preview. Commands that act on a running slot go through with_slot and receive a
// number, while the stored configurations are addressed by a text key or a whole record. Calls
// that can fail have their error passed to the client, and the plain setters answer null. The
// segue preview is the one handler that checks file paths before it calls on.
struct OpenMicArgs {
  std::string slot_id;
  // May stay empty, and is passed to open_mic in that form, so the choice of an input without a
  // name is made there.
  std::optional<std::string> device_name;
  void read(ArgsReader& r) { r.required("slotId", slot_id).optional("deviceName", device_name); }
};

// The value is not clamped here; set_mic_gain receives the number as the client sent it.
struct SlotValueArgs {
  std::string slot_id;
  float value = 0;
  void read(ArgsReader& r) { r.required("slotId", slot_id).required("value", value); }
};

struct SlotMuteArgs {
  std::string slot_id;
  bool muted = false;
  void read(ArgsReader& r) { r.required("slotId", slot_id).required("muted", muted); }
};

// The whole configuration sits under one key, so which of its fields must be present is settled by
// the reading of DbMicSlotConfig, not here.
struct SlotConfigArgs {
  db::DbMicSlotConfig slot;
  void read(ArgsReader& r) { r.required("slot", slot); }
};

// Plain text used to delete a stored configuration. It does not pass through with_slot, so it is
// not turned into a slot number.
struct SlotKeyArgs {
  std::string slot_key;
  void read(ArgsReader& r) { r.required("slotKey", slot_key); }
};

struct DeviceIdArgs {
  std::string device_id;
  void read(ArgsReader& r) { r.required("deviceId", device_id); }
};

// Required for talkback, unlike the device name of open_mic, which may be left out.
struct DeviceNameArgs {
  std::string device_name;
  void read(ArgsReader& r) { r.required("deviceName", device_name); }
};

// Shared by the pre-fade volume and the talkback gain, so a change to its key changes both
// commands.
struct InputValueArgs {
  float value = 0;
  void read(ArgsReader& r) { r.required("value", value); }
};

struct SplitCueEnabledArgs {
  bool enabled = false;
  void read(ArgsReader& r) { r.required("enabled", enabled); }
};

// One request covers one deck: listening to two decks takes two requests with enabled set to true.
// The default deck is a placeholder, since the key is required.
struct PflArgs {
  support::Deck deck = support::Deck::A;
  bool enabled = false;
  void read(ArgsReader& r) { r.required("deck", deck).required("enabled", enabled); }
};

// Both times are in seconds and may have fractions. They are not range-checked here: a start of
// 180.5 and a delay of 4 reach preview_segue as those same numbers.
struct SeguePreviewArgs {
  std::string outgoing_path;
  double outgoing_start_secs = 0;
  std::string incoming_path;
  double incoming_delay_secs = 0;
  void read(ArgsReader& r) {
    r.required("outgoingPath", outgoing_path)
        .required("outgoingStartSecs", outgoing_start_secs)
        .required("incomingPath", incoming_path)
        .required("incomingDelaySecs", incoming_delay_secs);
  }
};

struct ActiveArgs {
  bool active = false;
  void read(ArgsReader& r) { r.required("active", active); }
};

}  // namespace

void register_input_commands(CommandRegistry& registry) {
  registry.add("list_input_devices", [](CommandContext& ctx, const Args&) -> Answer {
    // Starts as an array so that no devices give [] and not null, which a default-built JSON value
    // would be.
    Json out = Json::array();
    for (const auto& d : ctx.mixer->list_input_devices()) out.push_back(d.to_json());
    return out;
  });
  registry.add("open_mic", with_slot<OpenMicArgs>([](CommandContext& ctx, std::size_t slot, OpenMicArgs a) {
                 return null_or_error(ctx.inputs->open_mic(slot, a.device_name));
               }));
  registry.add("close_mic", with_slot<SlotArgs>([](CommandContext& ctx, std::size_t slot, SlotArgs) {
                 // Nothing is reported back, so the client is not told whether the slot was open.
                 ctx.inputs->close_mic(slot);
                 return Answer(nullptr);
               }));
  registry.add("set_mic_gain", with_slot<SlotValueArgs>([](CommandContext& ctx, std::size_t slot, SlotValueArgs a) {
                 ctx.inputs->set_mic_gain(slot, a.value);
                 return Answer(nullptr);
               }));
  registry.add("set_mic_mute", with_slot<SlotMuteArgs>([](CommandContext& ctx, std::size_t slot, SlotMuteArgs a) {
                 ctx.inputs->set_mic_mute(slot, a.muted);
                 return Answer(nullptr);
               }));
  // Takes the same record as set_mic_dsp_enabled in the input-chain family, so changing its keys
  // affects both commands.
  registry.add("set_mic_monitor",
               with_slot<SlotEnabledArgs>([](CommandContext& ctx, std::size_t slot, SlotEnabledArgs a) {
                 ctx.inputs->set_mic_monitor(slot, a.enabled);
                 return Answer(nullptr);
               }));
  registry.add("list_mic_slots", [](CommandContext& ctx, const Args&) -> Answer {
    Json out = Json::array();
    for (const auto& s : ctx.inputs->list_mic_slots()) out.push_back(s.to_json());
    return out;
  });
  // Goes through with_args because the slot is named inside the record; nothing in this handler
  // compares that name with the open slots.
  registry.add("save_mic_slot", with_args<SlotConfigArgs>([](CommandContext& ctx, SlotConfigArgs a) -> Answer {
                 return null_or_error(ctx.inputs->save_mic_slot(a.slot));
               }));
  registry.add("delete_mic_slot", with_args<SlotKeyArgs>([](CommandContext& ctx, SlotKeyArgs a) -> Answer {
                 return null_or_error(ctx.inputs->delete_mic_slot(a.slot_key));
               }));
  registry.add("select_pfl_device", with_args<DeviceIdArgs>([](CommandContext& ctx, DeviceIdArgs a) -> Answer {
                 return null_or_error(ctx.inputs->select_pfl_device(a.device_id));
               }));
  registry.add("set_pfl_volume", with_args<InputValueArgs>([](CommandContext& ctx, InputValueArgs a) -> Answer {
                 ctx.inputs->set_pfl_volume(a.value);
                 return nullptr;
               }));
  registry.add("set_pfl_split_cue",
               with_args<SplitCueEnabledArgs>([](CommandContext& ctx, SplitCueEnabledArgs a) -> Answer {
                 ctx.inputs->set_pfl_split_cue(a.enabled);
                 return nullptr;
               }));
  registry.add("set_pfl", with_args<PflArgs>([](CommandContext& ctx, PflArgs a) -> Answer {
                 ctx.inputs->set_pfl(a.deck, a.enabled);
                 return nullptr;
               }));
  registry.add("preview_segue_on_pfl",
               with_args<SeguePreviewArgs>([](CommandContext& ctx, SeguePreviewArgs a) -> Answer {
                 // Both paths are checked before the cue player is called, so a bad path in either
                 // place starts no preview. With two bad paths the client hears about the outgoing
                 // one, as it is tested first.
                 auto outgoing = validate_path(a.outgoing_path);
                 if (!outgoing) return fail(outgoing);
                 auto incoming = validate_path(a.incoming_path);
                 if (!incoming) return fail(incoming);
                 // Passes on the values returned by validate_path, not the strings from the
                 // request.
                 return null_or_error(
                     ctx.cue->preview_segue(*outgoing, a.outgoing_start_secs, *incoming, a.incoming_delay_secs));
               }));
  // Stops the same cue player that preview_segue_on_pfl starts. The deck listen flags are separate
  // and are not touched by this handler.
  registry.add("stop_pfl_preview", [](CommandContext& ctx, const Args&) -> Answer {
    ctx.cue->stop();
    return nullptr;
  });
  registry.add("open_talkback", with_args<DeviceNameArgs>([](CommandContext& ctx, DeviceNameArgs a) -> Answer {
                 return null_or_error(ctx.inputs->open_talkback(a.device_name));
               }));
  registry.add("close_talkback", [](CommandContext& ctx, const Args&) -> Answer {
    ctx.inputs->close_talkback();
    return nullptr;
  });
  // Opening the device and switching talkback on are separate commands. This handler sets the flag
  // and does not open a device itself, so a client sends open_talkback as well.
  registry.add("set_talkback_active", with_args<ActiveArgs>([](CommandContext& ctx, ActiveArgs a) -> Answer {
                 ctx.inputs->set_talkback_active(a.active);
                 return nullptr;
               }));
  registry.add("set_talkback_gain", with_args<InputValueArgs>([](CommandContext& ctx, InputValueArgs a) -> Answer {
                 ctx.inputs->set_talkback_gain(a.value);
                 return nullptr;
               }));
}

}  // namespace app_lib::lib::commands
