// The one open of the program: regular files only, never a hang on a FIFO, never a
// device, never a path holding a NUL.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../common/files.h"
#include "../common/temp_home.h"
#include "support/regular_file.h"

using namespace app_lib::support;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// The error text, empty on success.
template <class T>
std::string error_of(const std::expected<T, std::string>& r) {
  return r ? std::string() : r.error();
}

class RegularFile : public ::testing::Test {
 protected:
  velko_test::TempHome home{velko_test::TempHome::Env::Keep, "velko-regular"};
  fs::path file = home.root() / "a.mp3";
  fs::path fifo = home.root() / "pipe.mp3";

  void SetUp() override {
    ASSERT_TRUE(velko_test::write_file(file, "bytes"));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  }
};

}  // namespace

// Each mode on each kind of path: a FIFO without a writer (or reader) would block a plain
// open for ever, so every answer here arriving at all is part of the test.
TEST_F(RegularFile, OnlyRegularFilesOpenInEveryMode) {
  fs::create_symlink("/dev/zero", home.root() / "zero.mp3");
  struct Case {
    std::string path;
    const char* error;  // nullptr: opens
  } cases[] = {
      {file.string(), nullptr},
      {fifo.string(), "Not a regular file"},
      {"/dev/zero", "Not a regular file"},
      {"/dev/urandom", "Not a regular file"},
      {"/dev/null", "Not a regular file"},
      {(home.root() / "zero.mp3").string(), "Not a regular file"},  // a link is judged by what it names
      {home.root().string(), "Is a directory"},
      {file.string() + "\0.txt"s, "File path must not contain a NUL character"},
      {fifo.string() + "\0.txt"s, "File path must not contain a NUL character"},
  };
  for (FileMode mode : {FileMode::Read, FileMode::Update, FileMode::Create, FileMode::Append, FileMode::CreateUpdate}) {
    for (const auto& c : cases) {
      auto fd = open_regular_file(c.path, mode);
      if (c.error) {
        ASSERT_FALSE(fd) << c.path << " mode " << static_cast<int>(mode);
        EXPECT_EQ(fd.error(), c.error) << c.path << " mode " << static_cast<int>(mode);
      } else {
        ASSERT_TRUE(fd) << c.path << ": " << fd.error();
        EXPECT_GE(fd->get(), 0);
      }
    }
  }
  auto missing = open_regular_file((home.root() / "missing.mp3").string(), FileMode::Read);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(RegularFile, WritersCreateEmptyOrAppendOnlyWhatTheyMayOpen) {
  // Creating a file that is missing, emptying one, appending to one.
  fs::path fresh = home.root() / "new.wav";
  auto created = open_regular_stream(fresh.string(), FileMode::Create);
  ASSERT_TRUE(created) << created.error();
  std::fputs("one", *created);
  std::fclose(*created);
  auto appended = open_regular_stream(fresh.string(), FileMode::Append);
  ASSERT_TRUE(appended) << appended.error();
  std::fputs("two", *appended);
  std::fclose(*appended);
  EXPECT_EQ(velko_test::read_file(fresh), "onetwo");
  auto emptied = open_regular_stream(fresh.string(), FileMode::CreateUpdate);
  ASSERT_TRUE(emptied);
  std::fclose(*emptied);
  EXPECT_EQ(fs::file_size(fresh), 0u);

  // A refused path is left as it was: the name given before the NUL keeps its bytes.
  EXPECT_FALSE(open_regular_stream(file.string() + "\0.txt"s, FileMode::Create));
  EXPECT_EQ(velko_test::read_file(file), "bytes");
  EXPECT_FALSE(open_regular_stream(fifo.string(), FileMode::Create));
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(RegularFile, ReadsAWholeFileAndRefusesTheRest) {
  EXPECT_EQ(read_regular_file(file.string()).value_or(""), "bytes");
  EXPECT_EQ(error_of(read_regular_file(fifo.string())), "Not a regular file");
  EXPECT_EQ(error_of(read_regular_file("/dev/zero")), "Not a regular file");
  EXPECT_EQ(error_of(read_regular_file("/dev/urandom")), "Not a regular file");
}

TEST(RefuseNulInPath, OnlyANulIsRefused) {
  EXPECT_TRUE(refuse_nul_in_path("/music/a b\t\xC3\xA9.mp3"));
  EXPECT_TRUE(refuse_nul_in_path(""));
  for (std::string path : {"\0"s, "/music/a.mp3\0.txt"s, "\0/music"s, "/music/\0"s})
    EXPECT_EQ(error_of(refuse_nul_in_path(path)), "File path must not contain a NUL character");
}
