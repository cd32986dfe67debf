// Turning a broadcast configuration into a pipeline: the shared encoder, every enabled
// output with its absent settings filled in (each kind as its recipe in
// output_recipes.h makes it), and the file names of the recorders.
//
//   auto p = build_pipeline(cfg, engine_rate);          // unstarted, or the error text
//   add_output_to_pipeline(**p, cfg.outputs[0], cfg, engine_rate);   // one more output
//
// Settings no output could use (check_output_settings) are refused here, naming the
// output, and so is an encoded output whose codec is not the one the pipeline's encoder
// makes: every encoded output gets the same bytes. Thread contract: the caller's thread; no state of its own
// apart from the default Shoutcast password setting, which is guarded.
#pragma once

#include <ctime>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "broadcast/config.h"
#include "broadcast/pipeline.h"

namespace app_lib::broadcast {

std::expected<std::unique_ptr<BroadcastPipeline>, std::string> build_pipeline(const BroadcastCfg& cfg,
                                                                              std::uint32_t sample_rate);

Status add_output_to_pipeline(BroadcastPipeline& pipeline, const BroadcastOutputCfg& output, const BroadcastCfg& cfg,
                              std::uint32_t sample_rate);

// Whether outputs of this type take the shared encoder's packets (false for a type that
// names no kind).
bool takes_encoded(const OutputType& type);

// The settings of an output that no pipeline could ever use (an SRT passphrase outside
// 10 to 79 characters or SRT port 0, HLS segment_secs 0 or a segment extension that is
// not 1 to 8 letters or digits or does not fit the stream's codec, a WAV bit depth
// other than 16, 24 or 32, a blank mount), refused with a text naming the output and
// the field, never the passphrase. The stream's codec is the output's own `codec` when
// given, else the configuration's encoder.
Status check_output_settings(const BroadcastOutputCfg& output, const BroadcastCfg& cfg);

// Every output's settings, in list order (the first refusal).
Status check_broadcast_settings(const BroadcastCfg& cfg);

// The recorder's file: placeholders {timestamp}, {datetime}, {date}, {time} filled from
// the local clock, joined to the folder, and made unique with a timestamp (and a
// counter) when the file exists.
std::string resolve_recording_path(const std::optional<std::string>& folder, const std::string& name,
                                   const std::string& default_stem, const std::string& default_extension);
std::string resolve_recording_path_at(const std::optional<std::string>& folder, const std::string& name,
                                      const std::string& default_stem, const std::string& default_extension,
                                      const std::tm& local_time);

// The source password a Shoutcast output uses when its record names none.
std::string default_shoutcast_password();
void set_default_shoutcast_password(std::string password);

}  // namespace app_lib::broadcast
