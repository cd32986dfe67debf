/*
 * Ties each output kind to the function that builds it and, for some kinds, to a check of its
 * settings. The builders replace absent settings with defaults and move the finished config into a
 * new output; those for encoded outputs also return the secrets to be kept out of texts. The
 * checks return a message for a setting they refuse and nothing otherwise. `output_recipe` finds
 * the entry by using the kind as an index, so the table's order matters.
 */
#include "broadcast/output_recipes.h"

#include <array>
#include <cstddef>
#include <random>

#include <fmt/format.h>

#include "broadcast/build.h"
#include "broadcast/outputs/file_recorder/output.h"
#include "broadcast/outputs/flac_recorder/output.h"
#include "broadcast/outputs/hls/output.h"
#include "broadcast/outputs/icecast/output.h"
#include "broadcast/outputs/local_device/output.h"
#include "broadcast/outputs/rtp/output.h"
#include "broadcast/outputs/shoutcast/output.h"
#include "broadcast/outputs/srt/output.h"
#include "broadcast/outputs/util.h"
#include "broadcast/outputs/wav_recorder/output.h"
#include "support/text.h"

namespace app_lib::broadcast {

namespace {

using support::trim;

void push_secret(std::vector<std::string>& secrets, const std::string& s) {
  if (!s.empty()) secrets.push_back(s);
}

std::string stream_content_type(const OutputSetup& s) {
  // The output's own codec, when set, wins over the shared encoder's.
  const EncoderType& codec = s.output.codec ? *s.output.codec : s.cfg.encoder.encoder_type;
  // Whatever is not Opus gets the MPEG type, including a codec text that names no kind, as it
  // compares unequal to Opus.
  return codec == EncoderKind::Opus ? "audio/ogg" : "audio/mpeg";
}

EncodedBuild make_icecast(const OutputSetup& s) {
  const auto& o = s.output;
  outputs::icecast::IcecastConfig c;
  c.host = o.host.value_or(outputs::util::local_host_name());
  c.port = o.port.value_or(8000);
  c.mount = o.mount.value_or("/stream.mp3");
  c.username = o.username;
  c.password = o.password.value_or("");
  // A content type that is set is used as written, even if empty; the codec decides only when it
  // is absent.
  c.content_type = o.content_type ? *o.content_type : stream_content_type(s);
  c.stream_name = o.stream_name.value_or("velko");
  c.description = o.stream_description.value_or("");
  c.genre = o.stream_genre.value_or("misc");
  c.bitrate = s.stream_bitrate;
  c.is_public = o.stream_public.value_or(false);
  c.sample_rate = s.sample_rate;
  c.channels = s.channels;
  EncodedBuild b;
  // The password has to be copied out before the next line moves the config away.
  push_secret(b.secrets, c.password);
  b.sink = std::make_unique<outputs::icecast::IcecastOutput>(std::move(c));
  return b;
}

EncodedBuild make_shoutcast(const OutputSetup& s) {
  const auto& o = s.output;
  outputs::shoutcast::ShoutcastConfig c;
  c.host = o.host.value_or(outputs::util::local_host_name());
  c.port = o.port.value_or(8000);
  c.mount = o.mount.value_or("1");
  c.username = o.username;
  // A default password is recorded as a secret just like a configured one, since `push_secret`
  // sees the final value.
  c.password = o.password ? *o.password : default_shoutcast_password();
  c.stream_name = o.stream_name ? trim(*o.stream_name) : std::string();
  // A missing or blank genre leaves the config's own default in place.
  if (o.stream_genre && !trim(*o.stream_genre).empty()) c.genre = trim(*o.stream_genre);
  c.bitrate = s.stream_bitrate;
  c.is_public = o.stream_public.value_or(false);
  EncodedBuild b;
  push_secret(b.secrets, c.password);
  b.sink = std::make_unique<outputs::shoutcast::ShoutcastOutput>(std::move(c));
  return b;
}

EncodedBuild make_file(const OutputSetup& s) {
  const auto& o = s.output;
  auto path = resolve_recording_path(o.output_dir, o.file_path.value_or("broadcast.mp3"), "broadcast", "mp3");
  // The empty braces are the list of secrets: a file has no password to hide.
  return {std::make_unique<outputs::file_recorder::FileRecorder>(path), {}};
}

std::unique_ptr<PcmSink> make_wav_recorder(const OutputSetup& s) {
  const auto& o = s.output;
  auto path = resolve_recording_path(o.output_dir, o.file_path.value_or("recording.wav"), "recording", "wav");
  // The recorder gets two channels whatever `s.channels` says. The fallback of 16 bits must stay
  // the same as in `wav_problem`, which judges the depth used here.
  return std::make_unique<outputs::wav_recorder::WavRecorder>(path, s.sample_rate, o.wav_bit_depth.value_or(16), 2);
}

std::unique_ptr<PcmSink> make_flac_recorder(const OutputSetup& s) {
  const auto& o = s.output;
  auto path = resolve_recording_path(o.output_dir, o.file_path.value_or("recording.flac"), "recording", "flac");
  // The sample width comes from the shared encoder's settings, not from the output's as for WAV.
  return std::make_unique<outputs::flac_recorder::FlacRecorder>(path, s.sample_rate, s.cfg.encoder.bits_per_sample, 2);
}

EncodedBuild make_srt(const OutputSetup& s) {
  const auto& o = s.output;
  outputs::srt::SrtConfig c;
  c.host = o.srt_host.value_or("127.0.0.1");
  c.port = o.srt_port.value_or(9000);
  c.latency_ms = o.srt_latency_ms.value_or(120);
  c.passphrase = o.srt_passphrase.value_or("");
  // Only the exact text "caller" selects caller mode; an absent or different text leaves it false.
  c.caller = o.srt_mode && *o.srt_mode == "caller";
  EncodedBuild b;
  push_secret(b.secrets, c.passphrase);
  b.sink = std::make_unique<outputs::srt::SrtOutput>(std::move(c));
  return b;
}

EncodedBuild make_rtp(const OutputSetup& s) {
  const auto& o = s.output;
  outputs::rtp::RtpConfig c;
  c.host = o.rtp_host.value_or("127.0.0.1");
  c.port = o.rtp_port.value_or(5004);
  c.payload_type = o.rtp_payload_type.value_or(outputs::rtp::kPayloadMpa);
  // RTP timestamps count in this clock: Opus uses 48000, MPEG audio 90000 whatever its sample
  // rate. A 24 ms MP3 frame therefore spans 0.024 * 90000 = 2160 ticks.
  c.clock_rate = s.cfg.encoder.encoder_type == EncoderKind::Opus ? 48000 : 90000;
  c.bitrate = s.stream_bitrate;
  // Seeded once per thread and then reused, so each stream built draws a new random identifier,
  // which makes it unlikely that two streams share one.
  thread_local std::mt19937 rng{std::random_device{}()};
  c.ssrc = static_cast<std::uint32_t>(rng());
  return {std::make_unique<outputs::rtp::RtpOutput>(std::move(c)), {}};
}

EncodedBuild make_hls(const OutputSetup& s) {
  const auto& o = s.output;
  outputs::hls::HlsConfig c;
  c.output_dir = o.output_dir.value_or("hls_output");
  c.base_url = o.base_url.value_or("");
  c.extension = o.file_extension.value_or("mp3");
  c.max_segments = o.max_segments.value_or(5);
  c.segment_secs = o.segment_secs.value_or(6);
  c.bitrate = s.stream_bitrate;
  return {std::make_unique<outputs::hls::HlsOutput>(std::move(c)), {}};
}

std::unique_ptr<PcmSink> make_local_device(const OutputSetup& s) {
  return std::make_unique<outputs::local_device::LocalDeviceOutput>(nullptr, s.output.device_name, s.sample_rate, 2);
}

// An absent mount passes, because the builders fill in a default; one made of spaces alone is
// refused.
std::optional<std::string> mount_problem(const BroadcastOutputCfg& o, const EncoderType&) {
  // A blank mount would stream to the server's root, which no listener asks for.
  if (o.mount && trim(*o.mount).empty()) return std::string("the mount must not be empty");
  return std::nullopt;
}

std::optional<std::string> srt_problem(const BroadcastOutputCfg& o, const EncoderType&) {
  // Only an explicit 0 is refused here; without a port `make_srt` uses 9000.
  if (o.srt_port && *o.srt_port == 0) return std::string("srt_port must be 1 to 65535, not 0");
  return outputs::srt::passphrase_problem(o.srt_passphrase.value_or(""));
}

std::optional<std::string> hls_problem(const BroadcastOutputCfg& o, const EncoderType& codec) {
  // Segments are cut by size at the stream's bit rate: 0 seconds would make one per packet.
  if (o.segment_secs && *o.segment_secs == 0) return std::string("segment_secs must be at least 1, not 0");
  // The same fallback as in `make_hls`, so that the check sees the extension the segments will
  // get. It is tested by itself first, then against the codec.
  const std::string extension = o.file_extension.value_or("mp3");
  if (auto bad = outputs::hls::extension_problem(extension)) return bad;
  return outputs::hls::codec_extension_problem(extension, codec);
}

std::optional<std::string> wav_problem(const BroadcastOutputCfg& o, const EncoderType&) {
  const auto bits = o.wav_bit_depth.value_or(16);
  if (outputs::wav_recorder::supports_bit_depth(bits)) return std::nullopt;
  return fmt::format("wav_bit_depth must be 16, 24 or 32, not {}", bits);
}

// In the order of OutputKind.
constexpr std::array<OutputRecipe, kOutputKindNames.size()> kRecipes{{
    {OutputKind::Icecast, make_icecast, true, mount_problem},
    {OutputKind::Shoutcast, make_shoutcast, true, mount_problem},
    {OutputKind::File, make_file},
    {OutputKind::WavRecorder, make_wav_recorder, false, wav_problem},
    {OutputKind::FlacRecorder, make_flac_recorder},
    {OutputKind::Srt, make_srt, false, srt_problem},
    {OutputKind::Rtp, make_rtp},
    {OutputKind::Hls, make_hls, false, hls_problem},
    {OutputKind::LocalDevice, make_local_device},
}};

// Runs at compile time: swapping two rows, or adding a kind in the middle of the enum without
// moving the rows, stops the build instead of handing out the wrong builder.
constexpr bool in_kind_order() {
  for (std::size_t i = 0; i < kRecipes.size(); ++i)
    if (kRecipes[i].kind != static_cast<OutputKind>(i)) return false;
  return true;
}
static_assert(in_kind_order(), "one recipe per output kind, in the kind's order");

}  // namespace

const OutputRecipe& output_recipe(OutputKind kind) {
  // The index is not range-checked, so `kind` must be a declared enumerator; a configured text
  // that names no kind has to be dealt with before this call. The reference points into a static
  // table and stays valid for the whole run.
  return kRecipes[static_cast<std::size_t>(kind)];
}

}  // namespace app_lib::broadcast
