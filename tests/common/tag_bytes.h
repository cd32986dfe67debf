// Tags written byte by byte, as writers other than TagLib lay them out, for tests that
// append them to an audio file.
//
//   std::string ape = velko_test::ape_v2_tag({{"Title", "T"}, {"Artist", std::string("A\0B", 3)}}, true);
//   velko_test::write_file(mp3, velko_test::read_file(mp3) + ape + velko_test::id3v1_tag("Old"));
//
// Thread contract: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velko_test {

inline std::string le32(std::uint32_t v) {
  return {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
}

// An APEv2 tag (version 2000): UTF-8 text items (several values of one item separated by a
// zero byte), then the 32-byte footer "APETAGEX"; with `header`, the same block before the
// items too, flagged as the header. The size field counts the items and the footer.
inline std::string ape_v2_tag(const std::vector<std::pair<std::string, std::string>>& items, bool header) {
  constexpr std::uint32_t kHasHeader = 1u << 31, kIsHeader = 1u << 29;
  std::string body;
  for (const auto& [key, value] : items) body += le32(std::uint32_t(value.size())) + le32(0) + key + '\0' + value;
  auto block = [&](std::uint32_t flags) {
    return "APETAGEX" + le32(2000) + le32(std::uint32_t(body.size() + 32)) + le32(std::uint32_t(items.size())) +
           le32(flags) + std::string(8, '\0');
  };
  if (!header) return body + block(0);
  return block(kHasHeader | kIsHeader) + body + block(kHasHeader);
}

// A 128-byte ID3v1 tag with only a title (genre byte 255: none).
inline std::string id3v1_tag(const std::string& title) {
  std::string tag = "TAG" + title.substr(0, 30);
  tag.resize(127, '\0');
  return tag + char(0xff);
}

}  // namespace velko_test
