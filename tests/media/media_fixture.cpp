/*
 * Makes audio files for the tests by running ffmpeg and writes, shortens or measures audio data.
 * make_tone builds a sine expression and passes it to make_from_expression, which returns an
 * existing file of that name unchanged, so a name must stand for one set of arguments within a
 * run. truncated_copy ends in write_file, which overwrites instead.
 */
#include "media_fixture.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "../common/run_tool.h"
#include "../common/temp_home.h"

namespace decode_test {

namespace fs = std::filesystem;

const fs::path& media_dir() {
  static const velko_test::TempHome home(velko_test::TempHome::Env::Set, "velko-decode");
  return home.root();
}

std::string make_tone(const std::string& name, const std::vector<std::string>& extra, double seconds, int rate,
                      int channels) {
  std::string expr;
  // One term per channel, joined by "|": two channels give "0.5*sin(...)|0.5*sin(...)", and
  // aevalsrc takes the channel count from the terms.
  for (int c = 0; c < channels; ++c) expr += (c ? "|" : "") + std::string("0.5*sin(2*PI*1000*t)");
  return make_from_expression(name, expr, extra, seconds, rate);
}

std::string make_from_expression(const std::string& name, const std::string& expr,
                                 const std::vector<std::string>& extra, double seconds, int rate) {
  fs::path out = media_dir() / name;
  if (fs::exists(out)) return out.string();
  std::vector<std::string> argv = {
      "ffmpeg",    "-nostdin", "-y",
      "-loglevel", "error",    "-f",
      "lavfi",     "-i",       "aevalsrc=" + expr + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(out.string());
  if (velko_test::run_tool(argv, {.quiet = true}).status != 0)
    throw std::runtime_error("ffmpeg could not make " + name);
  return out.string();
}

std::string write_file(const std::string& name, const std::string& bytes) {
  fs::path out = media_dir() / name;
  std::ofstream(out, std::ios::binary) << bytes;
  return out.string();
}

std::string truncated_copy(const std::string& path, const std::string& name, double fraction) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The product is rounded down, so 1001 bytes at 0.5 become 500; a fraction above 1 would append
  // zero bytes.
  bytes.resize(static_cast<std::size_t>(bytes.size() * fraction));
  return write_file(name, bytes);
}

double rms(const std::vector<float>& interleaved, std::uint32_t channels, std::uint32_t channel) {
  double sum = 0;
  std::size_t n = 0;
  // Starts at the wanted channel and steps one frame at a time, so channels must not be 0.
  for (std::size_t i = channel; i < interleaved.size(); i += channels, ++n)
    sum += double(interleaved[i]) * interleaved[i];
  return n ? std::sqrt(sum / n) : 0.0;
}

}  // namespace decode_test
