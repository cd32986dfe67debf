#include "media/engine_rate_decode.h"

#include <algorithm>
#include <new>
#include <optional>

#include "media/decoder.h"
#include "media/resampler.h"
#include "support/huge_pages.h"
#include "support/log.h"
#include "support/prefault.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace app_lib::media {

namespace {
constexpr support::ModulePath kLog{__FILE__};
}  // namespace

std::expected<std::vector<float>, std::string> decode_at_engine_rate(const std::string& path, std::uint32_t engine_rate,
                                                                     std::stop_token stop) {
  if (engine_rate == 0) {
    // Not a rate to convert to: the whole-track road gives the answer and its text.
    auto decoded = decode_audio_file(path, stop);
    if (!decoded) return std::unexpected(decoded.error());
    return to_engine_rate(*decoded, engine_rate, stop);
  }
  std::vector<float> out;
  std::vector<float> block_samples;  // one block as floats, and a partial frame carried over
  std::optional<EngineRateConverter> conv;
  TrackFormat format;
  std::uint64_t source_samples = 0;
  bool straight = false;  // stereo at the engine rate: blocks go to the output as they are
  const float* advised = nullptr;
  // Whenever the output moves (once up front, again only if the track outgrows its stated length).
  const auto advise = [&] {
    if (out.data() == advised) return;
    advised = out.data();
    support::advise_huge_pages(out.data(), out.capacity() * sizeof(float));
  };
  // The output's pages are mapped beside the decode while it fills them; stopped before
  // the list could move (a track longer than its stated length), and before it is freed.
  std::optional<support::BackgroundPrefault> prefault;
  const auto before_growth = [&](const AVFrame& block) {
    if (!prefault) return;
    const std::size_t most =
        2 * (conv->target_frames(static_cast<std::uint64_t>(std::max(block.nb_samples, 0)) + 4) + 2);
    if (out.capacity() - out.size() < most) prefault.reset();
  };
  try {
    auto done = decode_audio_blocks(
        path, stop,
        [&](const TrackFormat& f) {
          format = f;
          conv.emplace(f.sample_rate, engine_rate, f.channels);
          straight = f.sample_rate == engine_rate && f.channels == 2;
          out.reserve(2 * conv->target_frames(f.reserve_samples / f.channels));
          advise();
          // Only what the stated length will fill: the margin past it stays unmapped.
          const std::size_t filled = std::min<std::size_t>(out.capacity(), 2 * conv->target_frames(f.stated_frames));
          if (filled * sizeof(float) >= support::kPrefaultMinBytes)
            prefault.emplace(out.data(), filled * sizeof(float));
        },
        [&](const AVFrame& block) {
          before_growth(block);
          if (straight && block.ch_layout.nb_channels == 2 && block_samples.empty()) {
            const std::size_t before = out.size();
            append_interleaved_f32(block, out);
            source_samples += out.size() - before;
            advise();
            return;
          }
          const std::size_t before = block_samples.size();
          append_interleaved_f32(block, block_samples);
          source_samples += block_samples.size() - before;
          const std::size_t frames = block_samples.size() / format.channels;
          conv->push(block_samples.data(), frames, out);
          block_samples.erase(block_samples.begin(),
                              block_samples.begin() + static_cast<std::ptrdiff_t>(frames * format.channels));
          advise();
        });
    if (!done) return std::unexpected(done.error());
    prefault.reset();  // finish may still grow the list
    conv->finish(out);
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory_text(path));
  }
  // Whole frames: a trailing partial frame is not part of the track's length.
  const std::uint64_t source_frames = source_samples / format.channels;
  support::log_info(kLog, "[decoder] '{}' — {}ch, {} Hz, {:.2f}s ({} samples)", path, format.channels,
                    format.sample_rate, static_cast<double>(source_frames) / format.sample_rate, source_samples);
  support::log_trace(kLog, "[resampler] {} Hz → {} Hz: {} → {} frames (fast broadcast Hermite)", format.sample_rate,
                     engine_rate, source_frames, out.size() / 2);
  return out;
}

}  // namespace app_lib::media
