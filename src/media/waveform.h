// Peak overviews of a track for the page's waveform display.
//
//   auto peaks = generate_waveform("/music/a.flac", 800);   // 800 values in [0, 1]
//
// Drawn over the frames the decks play (without the encoder's delay and padding): a
// first pass counts them from the packets, then a streaming pass holds one decoded
// block at a time; when a packet states no duration the whole file is decoded. Only the
// first channel is looked at; the loudest bucket is scaled to 1.0.
// Thread contract: blocking; worker threads only.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

namespace app_lib::media {

inline constexpr std::size_t kMaxWaveformBuckets = 100000;

std::expected<std::vector<float>, std::string> generate_waveform(const std::string& path, std::size_t num_buckets);

// Divides every peak by the largest when that is above 1e-6 (not-a-number values ignored).
void normalise_peaks(std::vector<float>& peaks);

// Peaks of the first channel of whole decoded audio, buckets of frames/buckets frames.
std::vector<float> peaks_of_samples(const std::vector<float>& samples, std::size_t channels, std::size_t buckets);

}  // namespace app_lib::media
