/*
 * Carries a network stream into a sample ring on a thread of its own. start() checks the address
 * and spawns the thread, which connects, offers the ring's reading end through on_ready, and then
 * decodes, resamples and writes until the stop flag, the end of the stream or repeated read
 * failures. The stop flag is shared between the object and its thread, and the destructor sets it
 * before joining. Logs and the thread name use the address with its secrets hidden.
 */
#include "audio/stream_input.h"

#include <chrono>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavcodec/codec_par.h>
#include <libavutil/frame.h>
}

#include "audio/stream_resampler.h"
#include "media/audio_decoder.h"
#include "media/http_stream.h"
#include "support/log.h"
#include "support/named_thread.h"

namespace app_lib::audio {
namespace {

constexpr support::ModulePath kLog{__FILE__};
constexpr int kProbeBufferBytes = 131072;
constexpr int kMaxFailures = 25;

struct Opened {
  std::unique_ptr<media::MediaReader> reader;
  std::unique_ptr<media::AudioDecoder> decoder;
  int track = -1;
  std::uint32_t rate = 48000;
  std::uint32_t channels = 2;
};

// Each step needs the one before it, and the first failure comes back as text ready for on_failed.
// Nothing is decoded yet.
std::expected<Opened, std::string> connect(const std::string& url, const std::shared_ptr<std::atomic<bool>>& stop) {
  auto body = media::HttpStream::open(url, stop);
  if (!body) return std::unexpected(fmt::format("Stream connection failed: {}", body.error()));
  const media::ProbeHint hint = media::stream_probe_hint(url, (*body)->content_type());
  auto reader = media::MediaReader::open_source(std::move(*body), hint, kProbeBufferBytes);
  if (!reader) return std::unexpected(fmt::format("Stream decode failed: Probe failed: {}", reader.error().text));
  Opened o;
  o.track = (*reader)->default_track();
  if (o.track < 0) return std::unexpected(std::string("Stream decode failed: No audio track found in stream"));
  const AVCodecParameters& params = (*reader)->codec_params(o.track);
  auto decoder = media::make_decoder(params);
  if (!decoder) return std::unexpected(fmt::format("Stream decode failed: Decoder init failed: {}", decoder.error()));
  // A stream that declares no rate or channel count keeps the defaults of 48000 and 2.
  if (params.sample_rate > 0) o.rate = static_cast<std::uint32_t>(params.sample_rate);
  if (params.ch_layout.nb_channels > 0) o.channels = static_cast<std::uint32_t>(params.ch_layout.nb_channels);
  o.reader = std::move(*reader);
  o.decoder = std::move(*decoder);
  return o;
}

// The decode loop: ends at the stop flag, the end of the data or too many failures.
void ingest(Opened& o, const std::string& shown, std::uint32_t engine_rate, MicSlotControl& slot,
            support::SampleProducer& ring, const std::atomic<bool>& stop) {
  support::log_info(kLog, "[stream] Connected to live stream {} ({} Hz, {} ch -> {} Hz engine, 3.5s jitter buffer)",
                    shown, o.rate, o.channels, engine_rate);
  StreamResampler resampler(o.rate, engine_rate);
  std::vector<float> decoded, out;
  out.reserve(4096);
  int failures = 0;
  bool leave = false;
  // Receives each decoded block, brings it to stereo at the engine rate and writes it to the ring,
  // waiting there when the ring is full.
  auto sink = [&](const AVFrame& block) {
    const auto rate = static_cast<std::uint32_t>(block.sample_rate);
    // At least 1, because the sample count is divided by it below.
    const auto channels = static_cast<std::uint32_t>(std::max(block.ch_layout.nb_channels, 1));
    // The block's own rate decides, not the declared one, so a change in mid-stream gets a new
    // resampler.
    if (rate != resampler.src_rate()) resampler = StreamResampler(rate, engine_rate);
    decoded.clear();
    media::append_interleaved_f32(block, decoded);
    // The first resize makes room for the largest possible result, the second cuts it to the count
    // really produced.
    out.resize(resampler.max_output(decoded.size() / channels));
    out.resize(resampler.resample(decoded.data(), decoded.size(), channels, out.data(), out.size()));
    // Read once per block: a change takes effect from the next block, and samples already in the
    // ring keep the gain they were written with.
    const bool muted = slot.muted.load(std::memory_order_relaxed);
    const float gain = slot.gain.load(std::memory_order_relaxed);
    // Samples go in as left and right pairs, and only when both fit, so the ring's reader never
    // finds the sides swapped.
    for (std::size_t i = 0; i + 1 < out.size() && !leave; i += 2) {
      // A full ring slows the reading down instead of dropping audio.
      while (ring.free_space() <= 1 && !stop.load(std::memory_order_relaxed))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (stop.load(std::memory_order_relaxed)) {
        // The break ends only this block; the flag also skips further blocks of the same packet
        // and ends the packet loop.
        leave = true;
        break;
      }
      // Muted audio is written as zeros rather than skipped, so the stream keeps its pace.
      ring.push(muted ? 0.0f : out[i] * gain);
      ring.push(muted ? 0.0f : out[i + 1] * gain);
    }
  };
  while (!leave && !stop.load(std::memory_order_relaxed)) {
    auto packet = o.reader->next_packet();
    if (!packet) {
      const auto kind = packet.error().kind;
      if (kind == media::MediaErrorKind::EndOfStream) {
        support::log_info(kLog, "[stream] Stream reached EOF: {}", shown);
        break;
      }
      // The decoder starts afresh and reading goes on; this does not count as a failure.
      if (kind == media::MediaErrorKind::ResetRequired) {
        o.decoder->reset();
        continue;
      }
      // Counting from zero, 25 failed reads are each followed by a 10 ms pause and the 26th ends
      // the ingest.
      if (++failures > kMaxFailures) {
        support::log_warn(kLog, "[stream] Fatal stream error on {}: {}", shown, packet.error().text);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // A packet of another track still shows that reading works, so the count starts again.
    if ((*packet)->stream_index != o.track) {
      failures = 0;
      continue;
    }
    auto done = o.decoder->decode(**packet, sink);
    if (!done) {
      // A malformed packet loses only its own sound.
      if (done.error().kind == media::MediaErrorKind::Malformed) {
        support::log_debug(kLog, "[stream] Decode error skipped: {}", done.error().text);
        failures = 0;
      } else {
        failures = 1;
      }
      continue;
    }
    failures = 0;
  }
  support::log_info(kLog, "[stream] Live ingest thread terminated for {}", shown);
}

}  // namespace

// Works on what redact_url leaves and rewrites only the query: "?token=abc&x#top" becomes
// "?token=[REDACTED]&[REDACTED]#top".
std::string shown_stream_url(std::string_view url) {
  static constexpr std::string_view kMark = "[REDACTED]";
  std::string credentials_hidden = media::redact_url(url);
  std::string_view rest = credentials_hidden;
  const auto query = rest.find('?');
  if (query == std::string_view::npos) return credentials_hidden;
  const auto fragment = rest.find('#', query);
  std::string out(rest.substr(0, query + 1));
  std::string_view params =
      rest.substr(query + 1, fragment == std::string_view::npos ? rest.npos : fragment - query - 1);
  for (std::size_t at = 0;;) {
    const auto amp = params.find('&', at);
    const std::string_view param = params.substr(at, amp == std::string_view::npos ? params.npos : amp - at);
    // An empty parameter gets no mark but keeps its '&', so "a=1&&b=2" still shows both
    // separators.
    if (!param.empty()) {
      const auto eq = param.find('=');
      if (eq != std::string_view::npos) out += param.substr(0, eq + 1);
      out += kMark;
    }
    if (amp == std::string_view::npos) break;
    out += '&';
    at = amp + 1;
  }
  if (fragment != std::string_view::npos) out += rest.substr(fragment);
  return out;
}

std::string stream_thread_name(const std::string& shown_url) {
  std::size_t n = std::min<std::size_t>(shown_url.size(), 12);
  // Back off to a character boundary (a UTF-8 continuation byte starts 10xxxxxx).
  while (n > 0 && n < shown_url.size() && (static_cast<unsigned char>(shown_url[n]) & 0xC0) == 0x80) --n;
  return "stream-" + shown_url.substr(0, n);
}

// Returns without waiting for the connection. Only a bad address or a thread that cannot start is
// reported here; connection failures reach on_failed later, on the ingest thread.
std::expected<std::unique_ptr<StreamIngest>, std::string> StreamIngest::start(std::string url,
                                                                              std::shared_ptr<MicSlotControl> slot,
                                                                              std::uint32_t engine_rate,
                                                                              ReadyFn on_ready, FailedFn on_failed) {
  const std::string shown = shown_stream_url(url);
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
    return std::unexpected(fmt::format("Invalid stream URL: {}", shown));
  std::unique_ptr<StreamIngest> self(new StreamIngest());
  // The thread gets its own share of the flag and no pointer to the object.
  auto stop = self->stop_;
  auto body = [url = std::move(url), shown, slot = std::move(slot), engine_rate, on_ready = std::move(on_ready),
               on_failed = std::move(on_failed), stop] {
    auto opened = connect(url, stop);
    // Comes before the error check, so a stop during connecting ends quietly, with neither
    // callback called.
    if (stop->load()) return;
    if (!opened) {
      on_failed(opened.error());
      return;
    }
    // The size is fixed in samples: 168000 frames last 3.5 s at 48 kHz, but about 3.8 s at 44.1
    // kHz.
    auto [producer, consumer] = support::make_sample_ring(kStreamRingSamples);
    if (!on_ready(std::move(consumer))) return;
    ingest(*opened, shown, engine_rate, *slot, producer, *stop);
  };
  auto thread = support::spawn_named(stream_thread_name(shown), std::move(body));
  if (!thread)
    return std::unexpected(fmt::format("Stream connection failed: Failed to spawn stream thread: {}", thread.error()));
  self->thread_ = std::move(*thread);
  return self;
}

// The flag must be set before the join, which would otherwise wait for the stream to end. A full
// ring does not hold it up, as that wait checks the flag every 5 ms. Never destroy the object from
// one of its callbacks: they run on the ingest thread, which cannot join itself.
StreamIngest::~StreamIngest() {
  stop_->store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace app_lib::audio
