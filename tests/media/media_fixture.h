// Test media made on the fly with ffmpeg, in a private temporary folder that
// also serves as HOME and the XDG folders while the tests run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace decode_test {

// The shared temporary folder of this test binary (created on first use; a
// velko_test::TempHome, so also HOME and the XDG folders while the tests run).
const std::filesystem::path& media_dir();

// Makes (once) a file of a 1 kHz sine at half scale on every channel with ffmpeg;
// extra are the output options (codec, channels, rate). Answers its path.
std::string make_tone(const std::string& name, const std::vector<std::string>& extra, double seconds = 1.0,
                      int rate = 44100, int channels = 2);

// Makes (once) a file from an ffmpeg aevalsrc expression ("left|right").
std::string make_from_expression(const std::string& name, const std::string& expression,
                                 const std::vector<std::string>& extra, double seconds = 1.0, int rate = 44100);

// Writes bytes to a file in the media folder; answers its path.
std::string write_file(const std::string& name, const std::string& bytes);

// A copy of a file cut to the given fraction of its size.
std::string truncated_copy(const std::string& path, const std::string& name, double fraction);

double rms(const std::vector<float>& interleaved, std::uint32_t channels, std::uint32_t channel);

}  // namespace decode_test
