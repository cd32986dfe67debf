// Recording and playout-log commands: the program recording, the recorder's status,
// and the as-run log the page appends to, browses, exports and clears.
#include <limits>

#include "app/playout_log.h"
#include "app/recordings.h"
#include "lib/commands/common_args.h"
#include "lib/commands/families.h"
#include "support/utf8.h"

namespace app_lib::lib::commands {
namespace {

// The three optional keys stay std::optional all the way to start_program, which can therefore
// tell an absent subtitle from an empty one.
struct StartArgs {
  std::string program_id;
  std::string title;
  std::optional<std::string> host_name;
  std::optional<std::string> subtitle;
  std::optional<std::string> artwork_url;
  void read(ArgsReader& r) {
    r.required("programId", program_id)
        .required("title", title)
        .optional("hostName", host_name)
        .optional("subtitle", subtitle)
        .optional("artworkUrl", artwork_url);
  }
};

// Nine keys fill one log entry. The play time is read into played_at rather than into the entry,
// because the entry stores it signed while the page sends it unsigned; the entry is not complete
// until append_entry has converted it.
struct AppendArgs {
  db::DbPlayoutEntry entry;
  std::uint64_t played_at = 0;
  void read(ArgsReader& r) {
    r.required("id", entry.entry_id)
        .required("timestampUtc", entry.timestamp_utc)
        .required("title", entry.title)
        .required("artist", entry.artist)
        .required("album", entry.album)
        .required("durationSecs", entry.duration_secs)
        .required("deck", entry.deck)
        .required("path", entry.path)
        .required("playedAtUnixSecs", played_at);
  }
};

struct PlayoutLogQueryArgs {
  std::optional<std::uint64_t> limit;
  std::optional<std::string> query, start_date, end_date, station_id;
  void read(ArgsReader& r) {
    r.optional("limit", limit)
        .optional("query", query)
        .optional("startDate", start_date)
        .optional("endDate", end_date)
        .optional("stationId", station_id);
  }
};

struct ExportArgs {
  std::optional<std::string> start_date, end_date, station_id;
  void read(ArgsReader& r) {
    r.optional("startDate", start_date).optional("endDate", end_date).optional("stationId", station_id);
  }
};

struct StationArgs {
  std::optional<std::string> station_id;
  void read(ArgsReader& r) { r.optional("stationId", station_id); }
};

// Unlike PlayoutLogQueryArgs, the range query requires both bounds and the limit, so no default
// stands in for any of them.
struct LogRangeArgs {
  std::string from_utc, to_utc;
  std::uint64_t limit = 0;
  void read(ArgsReader& r) { r.required("fromUtc", from_utc).required("toUtc", to_utc).required("limit", limit); }
};

// Replaces an absent limit and nothing else: a call without the key asks for 200 entries, one with
// 500 asks for 500, and an explicit 0 is passed on as 0.
constexpr std::uint64_t kDefaultPlayoutLogLimit = 200;

// Success is answered with the word "started", where most other actions here answer null, so a
// caller that compares the text depends on it. A refused start answers its error instead.
Answer start_recording(CommandContext& ctx, StartArgs a) {
  auto started = ctx.recordings->start_program(std::move(a.program_id), std::move(a.title), std::move(a.host_name),
                                               std::move(a.subtitle), std::move(a.artwork_url));
  if (!started) return fail(started);
  return "started";
}

Answer append_entry(CommandContext& ctx, AppendArgs a) {
  // The clamp comes before the cast because a value above the signed maximum would turn negative.
  // 1700000000 passes unchanged, while 9223372036854775808 is stored as 9223372036854775807.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  a.entry.played_at_unix_secs = static_cast<std::int64_t>(std::min(a.played_at, kMax));
  return null_or_error(ctx.playout_log->append(a.entry));
}

}  // namespace

// The lambdas and functions registered here use ctx.recordings and ctx.playout_log without a null
// check, so both must be set before a command runs.
void register_recording_commands(CommandRegistry& registry) {
  registry.add("start_program_recording", with_args<StartArgs>(start_recording));
  registry.add("stop_program_recording", [](CommandContext& ctx, const Args&) -> Answer {
    auto path = ctx.recordings->stop_program();
    // A stop that yields no path is not an error: the page gets null and has to expect it.
    if (!path) return nullptr;
    // A native path is raw bytes on Linux and need not be valid UTF-8, which a JSON string must
    // be; the lossy conversion keeps the answer valid, though an odd file name may then not match
    // the one on disk.
    return support::utf8_lossy(path->native());
  });
  registry.add("get_master_recorder_status",
               [](CommandContext& ctx, const Args&) -> Answer { return ctx.recordings->status().to_json(); });
  registry.add("append_playout_log", with_args<AppendArgs>(append_entry));
  registry.add("get_playout_log",
               with_args<PlayoutLogQueryArgs>([](CommandContext& ctx, PlayoutLogQueryArgs a) -> Answer {
                 return app::to_json(ctx.playout_log->query_entries(a.limit.value_or(kDefaultPlayoutLogLimit), a.query,
                                                                    a.start_date, a.end_date));
               }));
  registry.add("clear_playout_log", with_args<StationArgs>([](CommandContext& ctx, StationArgs) -> Answer {
                 return null_or_error(ctx.playout_log->clear());
               }));
  registry.add("export_playout_log_csv", with_args<ExportArgs>([](CommandContext& ctx, ExportArgs a) -> Answer {
                 return ctx.playout_log->export_csv_filtered(a.start_date, a.end_date);
               }));
  registry.add("get_playout_log_range", with_args<LogRangeArgs>([](CommandContext& ctx, LogRangeArgs a) -> Answer {
                 return app::to_json(ctx.playout_log->get_range(a.from_utc, a.to_utc, a.limit));
               }));
}

}  // namespace app_lib::lib::commands
