/*
 * Runs the program at VELKO_CMD_PATH as a child process, with pipes on its standard input and
 * output, and lets a test send lines and wait for answers. Output is taken in by read_more, which
 * drain, wait_for and quit all call; no thread reads in the background, so lines_ grows only
 * during those calls. A descriptor set to -1 counts as closed, and the methods then skip it.
 */
#include "raw_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace velko_regression {

namespace fs = std::filesystem;

namespace {

// Parsing runs without exceptions, so text that isn't JSON is kept as a line with neither event
// nor id_text set. A string "event" takes precedence over "id". The id is stored as dumped JSON: 7
// becomes 7, while a string id keeps its quotes.
ParsedLine parse_line(std::string text) {
  ParsedLine line;
  line.json = Json::parse(text, nullptr, false);
  if (line.json.is_object()) {
    if (auto e = line.json.find("event"); e != line.json.end() && e->is_string()) line.event = e->get<std::string>();
    else if (auto id = line.json.find("id"); id != line.json.end()) line.id_text = id->dump();
  }
  line.text = std::move(text);
  return line;
}

}  // namespace

RawHarness::RawHarness(const fs::path& root, const fs::path& stderr_log) {
  int in[2], out[2];
  if (pipe(in) != 0) return;
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  const char* inherited = std::getenv("PATH");
  // The bin folder under root comes first, so programs placed there are found before the system's.
  const std::string path = (root / "bin").string() + ":" + (inherited ? inherited : "/usr/bin:/bin");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    int err = open(stderr_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (err >= 0) dup2(err, 2);
    // Were the child to keep the write end of its own input, it would never see that input end.
    close(in[1]);
    close(out[0]);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("PATH", path.c_str(), 1);
    execl(VELKO_CMD_PATH, VELKO_CMD_PATH, nullptr);
    // Reached only if execl fails; _exit leaves without running the exit handlers copied from the
    // parent.
    _exit(127);
  }
  close(in[0]);
  // The parent must drop its copy of the write end, or reading would never report the end of the
  // child's output.
  close(out[1]);
  to_ = in[1];
  from_ = out[0];
  if (pid_ < 0) {
    close(to_);
    close(from_);
    to_ = from_ = -1;
  }
}

RawHarness::~RawHarness() {
  if (to_ >= 0) close(to_);
  if (from_ >= 0) close(from_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Waiting after the kill reaps the child, so no zombie stays behind.
    waitpid(pid_, nullptr, 0);
  }
}

void RawHarness::send(const std::string& line) {
  std::string text = line + "\n";
  for (std::size_t done = 0; to_ >= 0 && done < text.size();) {
    // A pipe may take only part of the text, so the loop continues from what was written.
    ssize_t n = write(to_, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void RawHarness::drain() {
  while (from_ >= 0) {
    pollfd p{from_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    read_more(std::chrono::milliseconds(0));
  }
}

// True means the output is still open, even if nothing arrived in time; false means it ended or
// failed. A partial line waits in pending_: "a\nb" yields the line "a" and keeps "b".
bool RawHarness::read_more(std::chrono::milliseconds timeout) {
  if (from_ < 0) return false;
  pollfd p{from_, POLLIN, 0};
  // Clamped because a negative timeout would make poll wait forever.
  int ready = poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, timeout.count())));
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char buf[65536];
  ssize_t n = read(from_, buf, sizeof buf);
  if (n <= 0) {
    close(from_);
    from_ = -1;
    return false;
  }
  pending_.append(buf, static_cast<std::size_t>(n));
  for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
    lines_.push_back(parse_line(pending_.substr(0, nl)));
    pending_.erase(0, nl + 1);
  }
  return true;
}

// Returns an index into lines_, so a caller can resume after an earlier match through `from`.
// Lines already received are tested before any waiting.
std::optional<std::size_t> RawHarness::wait_for(const std::function<bool(const ParsedLine&, std::size_t)>& accept,
                                                std::size_t from, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (std::size_t scan = from;;) {
    for (; scan < lines_.size(); ++scan)
      if (accept(lines_[scan], scan)) return scan;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_more(left)) {
      if (scan < lines_.size()) continue;  // the last read brought lines
      return std::nullopt;
    }
  }
}

// Reads on after asking the child to quit, so that a full pipe can't block its exit. Death by
// signal gives 128 plus the signal number, so SIGKILL (9) gives 137; -1 means no child or no exit
// in time.
int RawHarness::quit(std::chrono::milliseconds timeout) {
  send("quit");
  if (to_ >= 0) close(to_);
  to_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (from_ >= 0 && std::chrono::steady_clock::now() < deadline)
    read_more(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  if (pid_ <= 0) return -1;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Clearing the pid keeps the destructor from signalling a process that was already reaped.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;  // the destructor kills it
    // The output has ended, so the process is leaving; poll its exit briefly.
    pollfd none{-1, 0, 0};
    // With no descriptors to watch, this is just a 10 ms sleep.
    poll(&none, 0, 10);
  }
}

}  // namespace velko_regression
