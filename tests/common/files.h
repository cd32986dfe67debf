// Whole files as text, for tests that read back what a program wrote.
//
//   std::string bytes = velko_test::read_file(home / "probe.json");   // "" when it cannot be read
//   velko_test::write_file(home / "notes.txt", "text");
//
// Thread contract: any thread.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velko_test {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return out.good();
}

}  // namespace velko_test
