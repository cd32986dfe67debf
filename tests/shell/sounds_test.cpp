// The built-in sounds as the build synthesised them: format, chunk layout and lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/asset_table.h"

namespace fs = std::filesystem;

namespace {

// WAVE numbers are little-endian: the bytes 80 BB 00 00 read as 48000. Each char passes through
// uint8_t first, since a signed char of 80 hex or more would spread its sign bit over the higher
// bytes.
std::uint32_t u32(const std::string& b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
std::uint16_t u16(const std::string& b, std::size_t at) {
  return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

}  // namespace

TEST(BuiltInSounds, SixteenStereoWavesOfTheListedLengths) {
  // Lengths are in bytes of sample data. At 48000 frames a second and four bytes a frame, the
  // 90624 of beep_confirm last 0.472 seconds.
  const std::pair<const char*, std::uint32_t> sounds[] = {
      {"alert_dead_air", 207744}, {"beep_confirm", 90624},   {"busy_tone", 503040},  {"buzzer_error", 140544},
      {"countdown_tick", 167424}, {"ding_bell", 543744},     {"door_bell", 776060},  {"horn_alert", 236544},
      {"impact_boom", 793344},    {"news_sting", 465024},    {"phone_ring", 514944}, {"rimshot_sting", 388224},
      {"riser_sweep", 582144},    {"success_chime", 463104}, {"time_pips", 1079040}, {"whoosh_transition", 447744},
  };
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(VELKO_SOUNDS_DIR)) files += entry.path().extension() == ".wav";
  // Catches a sound in the folder that the list above lacks.
  EXPECT_EQ(files, 16u);

  for (const auto& [name, data_bytes] : sounds) {
    SCOPED_TRACE(name);
    std::ifstream in(fs::path(VELKO_SOUNDS_DIR) / (std::string(name) + ".wav"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string b = s.str();
    // The header is 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk, 8 for the data
    // chunk's head. Stopping here on a mismatch keeps the fixed offsets below within the file.
    ASSERT_EQ(b.size(), 44u + data_bytes);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first eight bytes: 90660 for the 90668-byte beep_confirm.
    EXPECT_EQ(u32(b, 4), b.size() - 8);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), 1u);  // PCM
    EXPECT_EQ(u16(b, 22), 2u);  // stereo
    EXPECT_EQ(u32(b, 24), 48000u);
    EXPECT_EQ(u16(b, 34), 16u);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(u32(b, 40), data_bytes);  // and nothing after it: no further chunk
    // Audible, and never clipped hard.
    int peak = 0;
    // Both channels are scanned alike. Widening to int before abs lets the lowest sample, -32768,
    // count as 32768.
    for (std::size_t i = 44; i + 1 < b.size(); i += 2) peak = std::max(peak, std::abs(int(std::int16_t(u16(b, i)))));
    EXPECT_GT(peak, 8000);
    EXPECT_LT(peak, 32767);
    // The same bytes are served from the embedded assets.
    auto embedded = app_lib::shell::embedded_assets().get(std::string("/sounds/") + name + ".wav");
    ASSERT_TRUE(embedded);
    EXPECT_TRUE(*embedded == b);
  }
}
