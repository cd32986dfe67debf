// Deck, mixer and device commands: the decks-and-mixer subsystem, and the waveform of a
// file (no engine state).
#include "app/deck_mixer.h"
#include "lib/commands/common_args.h"
#include "lib/commands/families.h"
#include "lib/path_check.h"
#include "media/waveform.h"

namespace app_lib::lib::commands {
namespace {

using app::DeckMixer;

// The argument records, one per command (shared where commands take the same keys).
struct DeviceArgs {
  std::string device_id;
  void read(ArgsReader& r) { r.required("deviceId", device_id); }
};

struct ValueArgs {
  float value = 0;
  void read(ArgsReader& r) { r.required("value", value); }
};

struct DeckVolumeArgs {
  support::Deck deck = support::Deck::A;
  // One level for one deck, unlike ValueArgs, whose value applies to the master and names no deck.
  float value = 0;
  void read(ArgsReader& r) { r.required("deck", deck).required("value", value); }
};

struct CrossfaderArgs {
  float position = 0;
  // Read as an 8-bit number and passed on as that number; its meaning is left to the mixer.
  std::uint8_t curve = 0;
  void read(ArgsReader& r) { r.required("position", position).required("curve", curve); }
};

struct LoadTrackArgs {
  support::Deck deck = support::Deck::A;
  std::string path;
  // Kept optional in the record so that the default is chosen in one place, the load_track
  // handler.
  std::optional<bool> auto_play;
  void read(ArgsReader& r) { r.required("deck", deck).required("path", path).optional("autoPlay", auto_play); }
};

struct SeekArgs {
  support::Deck deck = support::Deck::A;
  double position_secs = 0;
  void read(ArgsReader& r) { r.required("deck", deck).required("positionSecs", position_secs); }
};

struct WaveformArgs {
  std::string file_path;
  // Empty when the page leaves the resolution open; the handler then picks the number of buckets.
  std::optional<std::uint32_t> num_buckets;
  void read(ArgsReader& r) { r.required("filePath", file_path).optional("numBuckets", num_buckets); }
};

struct EnabledArgs {
  bool enabled = false;
  void read(ArgsReader& r) { r.required("enabled", enabled); }
};

// Handlers for one deck text; every transport command has the same shape.
template <void (DeckMixer::*Op)(support::Deck)>
Handler transport() {
  // The operation is a template argument and not a captured value, so the lambda needs no state
  // and each instantiation is a handler of its own. Only DeckMixer members that take a deck and
  // return nothing fit; one that can fail needs a written-out handler, because this one answers
  // null every time.
  return with_args<DeckArgs>([](CommandContext& ctx, DeckArgs a) -> Answer {
    (ctx.mixer->*Op)(a.deck);
    return nullptr;
  });
}

Answer select_output(CommandContext& ctx, DeviceArgs a) {
  // The error here is an object whose text() gives the message. fail() would hand on error()
  // itself, so the text is taken out by hand.
  if (auto ok = ctx.mixer->select_output_device(a.device_id); !ok) return std::unexpected(ok.error().text());
  return nullptr;
}

// Keeps the order in which the mixer lists the devices; no devices answers [].
Json device_list(const std::vector<audio::AudioDeviceInfo>& devices) {
  Json out = Json::array();
  for (const auto& d : devices) out.push_back(d.to_json());
  return out;
}

}  // namespace

// Except for the waveform, the handlers reach the engine through ctx.mixer and expect it to be
// set. Setters answer null once the mixer call has returned, without echoing the value.
void register_deck_commands(CommandRegistry& registry) {
  registry.add("list_audio_devices",
               [](CommandContext& ctx, const Args&) -> Answer { return device_list(ctx.mixer->list_audio_devices()); });
  registry.add("set_master_volume", with_args<ValueArgs>([](CommandContext& ctx, ValueArgs a) -> Answer {
                 // The value is passed on as read, with no range applied at this level.
                 ctx.mixer->set_master_volume(a.value);
                 return nullptr;
               }));
  registry.add("set_deck_volume", with_args<DeckVolumeArgs>([](CommandContext& ctx, DeckVolumeArgs a) -> Answer {
                 ctx.mixer->set_deck_volume(a.deck, a.value);
                 return nullptr;
               }));
  registry.add("set_crossfader", with_args<CrossfaderArgs>([](CommandContext& ctx, CrossfaderArgs a) -> Answer {
                 ctx.mixer->set_crossfader(a.position, a.curve);
                 return nullptr;
               }));
  registry.add("get_meter",
               [](CommandContext& ctx, const Args&) -> Answer { return ctx.mixer->meter_snapshot().to_json(); });
  registry.add("get_audio_performance_metrics",
               [](CommandContext& ctx, const Args&) -> Answer { return ctx.mixer->performance_metrics().to_json(); });
  registry.add("load_track", with_args<LoadTrackArgs>([](CommandContext& ctx, LoadTrackArgs a) -> Answer {
                 // The path is checked before the mixer is touched, so a refused path leaves the
                 // deck with what it had.
                 auto checked = validate_path(a.path);
                 if (!checked) return fail(checked);
                 // Hands on the checker's result and not the text that was sent; keep it so, or
                 // the check would no longer cover the path that is opened. Without autoPlay the
                 // track is loaded but not asked to play.
                 ctx.mixer->load_track(a.deck, *checked, a.auto_play.value_or(false));
                 return nullptr;
               }));
  // These four differ only in the member function called. Each reads the deck through DeckArgs, so
  // a missing "deck" is answered as an argument error and no deck is touched.
  registry.add("play_deck", transport<&DeckMixer::play_deck>());
  registry.add("pause_deck", transport<&DeckMixer::pause_deck>());
  registry.add("stop_deck", transport<&DeckMixer::stop_deck>());
  registry.add("unload_deck", transport<&DeckMixer::unload_deck>());
  registry.add("get_deck_state", with_args<DeckArgs>([](CommandContext& ctx, DeckArgs a) -> Answer {
                 // The deck comes from its text, where only exactly "A" is deck A. A lower-case
                 // "a" therefore answers the state of deck B and not an error.
                 return ctx.mixer->deck_state(a.deck).to_json();
               }));
  registry.add("seek_deck", with_args<SeekArgs>([](CommandContext& ctx, SeekArgs a) -> Answer {
                 // The position is a double in seconds and goes to the mixer as read; it is not
                 // compared with the track's length here.
                 ctx.mixer->seek_deck(a.deck, a.position_secs);
                 return nullptr;
               }));
  registry.add("select_output_device", with_args<DeviceArgs>(select_output));
  registry.add("set_mon_device", with_args<DeviceArgs>(select_output));
  // The context is unnamed because the peaks come from the file alone, so this command also works
  // without an engine.
  registry.add("generate_waveform", with_args<WaveformArgs>([](CommandContext&, WaveformArgs a) -> Answer {
                 auto checked = validate_path(a.file_path);
                 if (!checked) return fail(checked);
                 // Without numBuckets the waveform is made with 800; an explicit 0 is passed on as
                 // 0, since value_or replaces only an empty value.
                 auto peaks = media::generate_waveform(*checked, a.num_buckets.value_or(800));
                 if (!peaks) return std::unexpected(peaks.error());
                 Json out = Json::array();
                 // Each peak goes through json_f32 so that it is written as a short f32 number.
                 // Widened to double, a peak of 0.1f would appear as 0.10000000149011612 and swell
                 // an answer of hundreds of values.
                 for (float p : *peaks) out.push_back(support::json_f32(p));
                 return out;
               }));
  registry.add("set_mon_enabled", with_args<EnabledArgs>([](CommandContext& ctx, EnabledArgs a) -> Answer {
                 ctx.mixer->set_mon_enabled(a.enabled);
                 return nullptr;
               }));
}

}  // namespace app_lib::lib::commands
