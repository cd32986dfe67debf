// Another program holding a read transaction on a database (as a backup job or a
// database browser does): python3's sqlite3 module in a process of its own, which
// begins a transaction, reads, and holds it until it is let go.
//
//   velko_test::HeldReader reader(db_file);
//   ASSERT_TRUE(reader.holding()) << reader.error();
//   ...                                  // the studio writes beside it
//   reader.release();                    // commits and ends; the destructor does it too
//   HeldReader writer(db_file, "BEGIN IMMEDIATE", "INSERT INTO t VALUES (1)");  // a writer mid-transaction
//
// Thread contract: one test thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "run_tool.h"
#include "wait.h"

namespace velko_test {

class HeldReader {
 public:
  // `begin` "BEGIN EXCLUSIVE": a writer that holds the write lock instead; `then` a
  // statement it runs in its transaction before it holds (a write, committed on release).
  explicit HeldReader(const std::filesystem::path& db, const char* begin = "BEGIN", const char* then = "") {
    static constexpr const char* kScript =
        "import sqlite3, sys\n"
        "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=0)\n"
        "c.execute(sys.argv[2])\n"
        "c.execute('SELECT count(*) FROM sqlite_master').fetchone()\n"
        "if sys.argv[3]: c.execute(sys.argv[3])\n"
        "print('held', flush=True)\n"
        "sys.stdin.read()\n"
        "c.execute('COMMIT')\n";
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::string path = db.string();
    char* argv[] = {const_cast<char*>("python3"),
                    const_cast<char*>("-c"),
                    const_cast<char*>(kScript),
                    path.data(),
                    const_cast<char*>(begin),
                    const_cast<char*>(then),
                    nullptr};
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    // Its first line says whether it holds the transaction (or what failed).
    const auto until = std::chrono::steady_clock::now() + scaled_deadline(std::chrono::seconds(60));
    while (pid_ > 0 && said_.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd fd{out[0], POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      said_.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
  }
  HeldReader(const HeldReader&) = delete;
  HeldReader& operator=(const HeldReader&) = delete;
  ~HeldReader() { release(); }

  bool holding() const { return said_ == "held\n"; }
  // What it said instead of holding (python's error).
  const std::string& error() const { return said_; }

  // Ends the transaction and the process; true when it ended well.
  bool release() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
    if (pid_ <= 0) return false;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  std::string said_;
};

}  // namespace velko_test
