// MIDI commands: ports (names only; nothing is enumerated or opened), mappings, learning.
#include "midi/engine.h"
#include "lib/commands/common_args.h"
#include "lib/commands/families.h"

namespace app_lib::lib::commands {
namespace {

// The argument records, one per command.
struct PortArgs {
  std::string name;
  void read(ArgsReader& r) { r.required("name", name); }
};

// Source and target are nested objects, each read under its own key.
struct MappingArgs {
  midi::MidiSource source;
  midi::MidiTarget target;
  void read(ArgsReader& r) { r.required("source", source).required("target", target); }
};

// Dereferences ctx.midi without a test, as the three handlers after it do. They depend on being
// wrapped in with_engine at registration; registered bare, they would use a null pointer when
// there is no engine.
Answer open_port(CommandContext& ctx, PortArgs a) {
  if (auto opened = ctx.midi->open_port(a.name); !opened) return std::unexpected(opened.error());
  return nullptr;
}

Answer close_port(CommandContext& ctx, PortArgs a) {
  ctx.midi->close_port(a.name);
  return nullptr;
}

// Answers with the mapping the engine returned, not with the pair from the request, so the client
// sees what the engine made of it.
Answer add_mapping(CommandContext& ctx, MappingArgs a) {
  auto mapping = ctx.midi->add_mapping(a.source, std::move(a.target));
  if (!mapping) return std::unexpected(mapping.error());
  return mapping->to_json();
}

Answer remove_mapping(CommandContext& ctx, IdArgs a) {
  if (auto removed = ctx.midi->remove_mapping(a.id); !removed) return std::unexpected(removed.error());
  return nullptr;
}

// Every command but list_midi_ports needs the engine's MIDI engine, which both front
// doors always have.
Handler with_engine(Handler handler) {
  // The wrapping happens once at registration, but the test runs on each request. It comes before
  // the inner handler reads its arguments, so a request with bad arguments and no engine gets the
  // engine error.
  return [handler = std::move(handler)](CommandContext& ctx, const Args& args) -> Answer {
    if (!ctx.midi) return std::unexpected(std::string("Audio engine not ready"));
    return handler(ctx, args);
  };
}

}  // namespace

void register_midi_commands(CommandRegistry& registry) {
  // Needs no guard because it does not touch the context: the answer is a constant empty array.
  registry.add("list_midi_ports", [](CommandContext&, const Args&) -> Answer { return Json::array(); });
  // The guard goes on the outside and the argument reading on the inside; this nesting is what
  // puts the engine test first.
  registry.add("open_midi_port", with_engine(with_args<PortArgs>(open_port)));
  registry.add("close_midi_port", with_engine(with_args<PortArgs>(close_port)));
  registry.add("get_open_midi_ports",
               with_engine([](CommandContext& ctx, const Args&) -> Answer { return Json(ctx.midi->open_ports()); }));
  registry.add("get_midi_mappings", with_engine([](CommandContext& ctx, const Args&) -> Answer {
                 Json out = Json::array();
                 for (const auto& m : ctx.midi->mappings()) out.push_back(m.to_json());
                 return out;
               }));
  registry.add("add_midi_mapping", with_engine(with_args<MappingArgs>(add_mapping)));
  registry.add("remove_midi_mapping", with_engine(with_args<IdArgs>(remove_mapping)));
  // Answers null once start_learn returns. What is learned later is not part of this reply.
  registry.add("start_midi_learn", with_engine([](CommandContext& ctx, const Args&) -> Answer {
                 ctx.midi->start_learn();
                 return nullptr;
               }));
  registry.add("stop_midi_learn", with_engine([](CommandContext& ctx, const Args&) -> Answer {
                 ctx.midi->stop_learn();
                 return nullptr;
               }));
}

}  // namespace app_lib::lib::commands
