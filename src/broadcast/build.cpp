/*
 * Checks each enabled output against the recipe of its kind and hangs the sink that recipe makes
 * on a pipeline built around one encoder. build_pipeline makes the encoder first, because
 * add_output_to_pipeline compares codecs and takes channels and bit rate from the pipeline. The
 * first refusal ends the build and comes back as text. Recording names are worked out separately,
 * by filling placeholders and then probing the disk for a free name.
 */
#include "broadcast/build.h"

#include <filesystem>
#include <mutex>
#include <variant>

#include <fmt/format.h>

#include "broadcast/encoders/registry.h"
#include "broadcast/output_recipes.h"
#include "support/text.h"

namespace app_lib::broadcast {

namespace fs = std::filesystem;
using support::trim;

namespace {

// Guards g_shoutcast_password; the getter returns a copy made under the lock, so callers hold no
// reference into it.
std::mutex g_password_mutex;
std::string g_shoutcast_password = "quillbox";

// Looks at the link itself, so a dangling symlink counts as taken; a path whose status cannot be
// read counts as absent.
bool exists_somehow(const fs::path& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

// strftime returns 0 when the result does not fit, which gives an empty string; the longest format
// used here needs 19 characters.
std::string format_tm(const std::tm& t, const char* fmt_text) {
  char buf[64];
  auto n = std::strftime(buf, sizeof buf, fmt_text, &t);
  return std::string(buf, n);
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty: it would match at every position and the loop
// would not end.
void replace_all(std::string& s, std::string_view what, std::string_view with) {
  for (std::size_t pos = 0; (pos = s.find(what, pos)) != std::string::npos; pos += with.size())
    s.replace(pos, what.size(), with);
}

}  // namespace

std::string default_shoutcast_password() {
  std::lock_guard lock(g_password_mutex);
  return g_shoutcast_password;
}

void set_default_shoutcast_password(std::string password) {
  std::lock_guard lock(g_password_mutex);
  g_shoutcast_password = std::move(password);
}

// Tries the plain name, then the name with the time stamp, then a counter after the stamp: with
// show.mp3 taken it tries show_<stamp>.mp3, then show_<stamp>_1.mp3. The time is passed in, so one
// call uses the same moment for the placeholders and the suffix. Nothing is created here; the
// result is only a path.
std::string resolve_recording_path_at(const std::optional<std::string>& folder, const std::string& name,
                                      const std::string& default_stem, const std::string& default_extension,
                                      const std::tm& t) {
  const std::string stamp = format_tm(t, "%Y-%m-%d_%H-%M-%S");
  std::string n = trim(name);
  if (n.empty()) n = default_stem + "." + default_extension;
  replace_all(n, "{timestamp}", stamp);
  replace_all(n, "{datetime}", stamp);
  replace_all(n, "{date}", format_tm(t, "%Y-%m-%d"));
  replace_all(n, "{time}", format_tm(t, "%H-%M-%S"));
  // An absolute name replaces the folder, as operator/ of std::filesystem does; a blank folder
  // leaves the name relative to the working directory.
  fs::path path = (folder && !trim(*folder).empty()) ? fs::path(*folder) / n : fs::path(n);
  if (!exists_somehow(path)) return path.string();
  const fs::path parent = path.parent_path();
  const std::string stem = path.stem().empty() ? default_stem : path.stem().string();
  // The leading dot is cut because the format strings below put their own before the extension.
  const std::string ext = path.has_extension() ? path.extension().string().substr(1) : default_extension;
  fs::path stamped = parent / fmt::format("{}_{}.{}", stem, stamp, ext);
  if (!exists_somehow(stamped)) return stamped.string();
  for (std::int32_t i = 1;; ++i) {
    fs::path counted = parent / fmt::format("{}_{}_{}.{}", stem, stamp, i, ext);
    // The INT32_MAX test ends the search before ++i could overflow.
    if (!exists_somehow(counted) || i == INT32_MAX) return counted.string();
  }
}

std::string resolve_recording_path(const std::optional<std::string>& folder, const std::string& name,
                                   const std::string& default_stem, const std::string& default_extension) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return resolve_recording_path_at(folder, name, default_stem, default_extension, local);
}

bool takes_encoded(const OutputType& type) {
  const auto kind = type.kind();
  return kind && std::holds_alternative<MakeEncoded>(output_recipe(*kind).make);
}

namespace {
// What the output's stream carries: its own codec when it names one.
const EncoderType& stream_codec(const BroadcastOutputCfg& o, const EncoderType& encoder) {
  // An empty codec text counts as not set, the same reading add_output_to_pipeline uses when it
  // compares codecs.
  return o.codec && !o.codec->text().empty() ? *o.codec : encoder;
}
}  // namespace

Status check_output_settings(const BroadcastOutputCfg& o, const BroadcastCfg& cfg) {
  const auto kind = o.output_type.kind();
  // An unknown kind passes here because there is no recipe to ask; add_output_to_pipeline refuses
  // it before it calls this check.
  if (!kind) return {};
  const auto problem = output_recipe(*kind).settings_problem;
  // A recipe without a settings check accepts whatever the output holds.
  if (!problem) return {};
  if (auto bad = problem(o, stream_codec(o, cfg.encoder.encoder_type)))
    return std::unexpected(fmt::format("Output '{}': {}", o.label, *bad));
  return {};
}

// Disabled outputs are checked as well, unlike in build_pipeline, which skips them.
Status check_broadcast_settings(const BroadcastCfg& cfg) {
  for (const auto& o : cfg.outputs)
    if (auto r = check_output_settings(o, cfg); !r) return r;
  return {};
}

Status add_output_to_pipeline(BroadcastPipeline& pipeline, const BroadcastOutputCfg& o, const BroadcastCfg& cfg,
                              std::uint32_t sample_rate) {
  // Only a port given as 0 is refused; an absent one passes on to the recipe.
  if (o.port && *o.port == 0) return std::unexpected(fmt::format("Invalid port 0 for output '{}'", o.label));
  const auto kind = o.output_type.kind();
  if (!kind) return std::unexpected(fmt::format("unknown output type: {}", o.output_type.text()));
  if (auto r = check_output_settings(o, cfg); !r) return r;
  const OutputRecipe& recipe = output_recipe(*kind);
  // One encoder feeds every encoded output: an output asking for another codec would
  // be announced as one thing and fed another, and no listener could play it.
  if (std::holds_alternative<MakeEncoded>(recipe.make) && o.codec && !o.codec->text().empty() &&
      o.codec->text() != pipeline.encoder().name())
    return std::unexpected(fmt::format("Output '{}' is set to {}, but the broadcast encodes {}", o.label,
                                       o.codec->text(), pipeline.encoder().name()));
  // A host given as blank can never connect; say so now instead of failing in the worker.
  if (recipe.needs_host && o.host && trim(*o.host).empty())
    return std::unexpected(fmt::format("Output '{}' has an empty host", o.label));

  // Servers are told what the stream carries: the encoder's own bit rate when it fixes
  // one (MP3), else the configured stream bit rate; the engine's rate; the pipeline's channels.
  const OutputSetup setup{
      o, cfg, sample_rate, pipeline.channels(),
      pipeline.encoder().stream_bitrate_kbps().value_or(o.stream_bitrate_kbps.value_or(cfg.encoder.bitrate_kbps))};
  // The recipe's variant decides the route: a PCM maker's result goes in with a status of its own,
  // while an encoded maker yields a sink plus the secrets that belong to it.
  if (const auto* make = std::get_if<MakePcm>(&recipe.make))
    return pipeline.add_pcm_output_full(o.id, o.label, *kind, (*make)(setup));
  auto built = std::get<MakeEncoded>(recipe.make)(setup);
  pipeline.add_encoded_output_full(o.id, o.label, *kind, std::move(built.secrets), std::move(built.sink));
  return {};
}

std::expected<std::unique_ptr<BroadcastPipeline>, std::string> build_pipeline(const BroadcastCfg& cfg,
                                                                              std::uint32_t sample_rate) {
  auto encoder = encoders::make_encoder(cfg.encoder, sample_rate);
  if (!encoder) return std::unexpected(encoder.error());
  // The pipeline takes over the encoder and is fixed at two channels, which the recipes then see
  // through pipeline.channels().
  auto pipeline = std::make_unique<BroadcastPipeline>(std::move(*encoder), sample_rate, 2);
  for (const auto& o : cfg.outputs) {
    if (!o.enabled) continue;
    // One bad output fails the whole build, and the outputs already added go away with the
    // pipeline.
    if (auto r = add_output_to_pipeline(*pipeline, o, cfg, sample_rate); !r) return std::unexpected(r.error());
  }
  // Counted after the loop, so an empty list and a list with every output disabled give the same
  // error.
  if (pipeline->encoded_output_count() == 0 && pipeline->pcm_output_count() == 0)
    return std::unexpected(std::string(
        "No broadcast outputs are enabled. Please configure and enable at least one broadcast output in Broadcast "
        "Settings."));
  return pipeline;
}

}  // namespace app_lib::broadcast
