// Shared helpers of the library tests: the common temporary home and tool runner,
// direct SQL on a library file (as another program would see it), and tagged fixtures.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "../common/files.h"
#include "../common/run_tool.h"
#include "../common/temp_home.h"

namespace velko_test {

namespace fs = std::filesystem;

// Runs SQL on the file through a connection of its own; returns the first
// column of every row, or "ERROR: message".
inline std::vector<std::string> sql(const fs::path& db_path, const std::string& statement) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) return {"ERROR: open"};
  char* err = nullptr;
  auto cb = [](void* out, int n, char** values, char**) -> int {
    static_cast<std::vector<std::string>*>(out)->push_back(n && values[0] ? values[0] : "NULL");
    return 0;
  };
  if (sqlite3_exec(db, statement.c_str(), cb, &rows, &err) != SQLITE_OK) {
    rows = {std::string("ERROR: ") + (err ? err : "")};
    sqlite3_free(err);
  }
  sqlite3_close(db);
  return rows;
}

// Runs ffmpeg quietly with the given arguments, failing the test when it fails.
void ffmpeg(const std::vector<std::string>& args);

}  // namespace velko_test

namespace velko_test {

// Small generated inputs: pictures and tagged audio files made by ffmpeg.
struct Fixtures {
  explicit Fixtures(const fs::path& dir);
  fs::path dir;
  fs::path png, jpeg;

  // A one-second 440 Hz sine in the format of `ext` with title, artist, album,
  // genre and year, and the PNG as attached picture where ffmpeg can write one.
  fs::path tagged(const std::string& name, const std::string& ext, bool with_cover = true);
};

std::string sha_of(const fs::path& path);

// Runs a short Python program with mutagen on the file (argv[1]); answers its output.
std::string mutagen(const std::string& program, const fs::path& file);

}  // namespace velko_test
