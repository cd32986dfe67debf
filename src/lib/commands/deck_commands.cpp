// Deck, mixer and device commands.
#include "app/engine.h"
#include "lib/commands/families.h"
#include "lib/path_check.h"

namespace app_lib::lib::commands {
namespace {

using app::AudioEngine;

// Handlers for one deck text; every transport command has the same shape.
template <void (AudioEngine::*Op)(std::string_view)> Handler transport() {
  return [](CommandContext& ctx, const Args& args) -> Answer {
    auto deck = args.required<std::string>("deck");
    if (!deck) return fail(deck);
    ((*ctx.engine).*Op)(*deck);
    return nullptr;
  };
}

Answer select_output(CommandContext& ctx, const Args& args) {
  auto id = args.required<std::string>("deviceId");
  if (!id) return fail(id);
  if (auto ok = ctx.engine->select_output_device(*id); !ok) return std::unexpected(ok.error().text());
  return nullptr;
}

Json device_list(const std::vector<audio::AudioDeviceInfo>& devices) {
  Json out = Json::array();
  for (const auto& d : devices) out.push_back(d.to_json());
  return out;
}

}  // namespace

void register_deck_commands(CommandRegistry& registry) {
  registry.add("list_audio_devices", [](CommandContext& ctx, const Args&) -> Answer {
    return device_list(ctx.engine->list_audio_devices());
  });
  registry.add("set_master_volume", [](CommandContext& ctx, const Args& args) -> Answer {
    auto value = args.required<float>("value");
    if (!value) return fail(value);
    ctx.engine->set_master_volume(*value);
    return nullptr;
  });
  registry.add("set_deck_volume", [](CommandContext& ctx, const Args& args) -> Answer {
    auto deck = args.required<std::string>("deck");
    if (!deck) return fail(deck);
    auto value = args.required<float>("value");
    if (!value) return fail(value);
    ctx.engine->set_deck_volume(*deck, *value);
    return nullptr;
  });
  registry.add("set_crossfader", [](CommandContext& ctx, const Args& args) -> Answer {
    auto position = args.required<float>("position");
    if (!position) return fail(position);
    auto curve = args.required<std::uint8_t>("curve");
    if (!curve) return fail(curve);
    ctx.engine->set_crossfader(*position, *curve);
    return nullptr;
  });
  registry.add("get_meter", [](CommandContext& ctx, const Args&) -> Answer {
    return ctx.engine->meter_snapshot().to_json();
  });
  registry.add("get_audio_performance_metrics", [](CommandContext& ctx, const Args&) -> Answer {
    return ctx.engine->performance_metrics().to_json();
  });
  registry.add("load_track", [](CommandContext& ctx, const Args& args) -> Answer {
    auto deck = args.required<std::string>("deck");
    if (!deck) return fail(deck);
    auto path = args.required<std::string>("path");
    if (!path) return fail(path);
    auto auto_play = args.optional<bool>("autoPlay");
    if (!auto_play) return fail(auto_play);
    auto checked = validate_path(*path);
    if (!checked) return fail(checked);
    ctx.engine->load_track(audio::is_deck_b(*deck), *checked, auto_play->value_or(false));
    return nullptr;
  });
  registry.add("play_deck", transport<&AudioEngine::play_deck>());
  registry.add("pause_deck", transport<&AudioEngine::pause_deck>());
  registry.add("stop_deck", transport<&AudioEngine::stop_deck>());
  registry.add("unload_deck", transport<&AudioEngine::unload_deck>());
  registry.add("seek_deck", [](CommandContext& ctx, const Args& args) -> Answer {
    auto deck = args.required<std::string>("deck");
    if (!deck) return fail(deck);
    auto position = args.required<double>("positionSecs");
    if (!position) return fail(position);
    ctx.engine->seek_deck(*deck, *position);
    return nullptr;
  });
  registry.add("select_output_device", select_output);
  registry.add("set_mon_device", select_output);
  registry.add("generate_waveform", [](CommandContext& ctx, const Args& args) -> Answer {
    auto path = args.required<std::string>("filePath");
    if (!path) return fail(path);
    auto buckets = args.optional<std::uint32_t>("numBuckets");
    if (!buckets) return fail(buckets);
    auto checked = validate_path(*path);
    if (!checked) return fail(checked);
    auto peaks = ctx.engine->generate_waveform(*checked, buckets->value_or(800));
    if (!peaks) return std::unexpected(peaks.error());
    Json out = Json::array();
    for (float p : *peaks) out.push_back(support::json_f32(p));
    return out;
  });
  registry.add("set_mon_enabled", [](CommandContext& ctx, const Args& args) -> Answer {
    auto enabled = args.required<bool>("enabled");
    if (!enabled) return fail(enabled);
    ctx.engine->set_mon_enabled(*enabled);
    return nullptr;
  });
}

}  // namespace app_lib::lib::commands
