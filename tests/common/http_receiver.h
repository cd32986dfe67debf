// A loopback HTTP server for tests that post somewhere (the now-playing webhook): python3's
// http.server on 127.0.0.1 and a free port, writing one line per POST (the content type, a
// tab, the body) into a file, answering with a given status after an optional delay, and
// counting the answers it has sent (so a test can tell a post is still being held).
//
//   velko_test::HttpReceiver hook(home / "hook", {.status = 204});
//   post_json(hook.url("/np?token=x"), "{}");
//   auto posts = hook.posts();                  // {"application/json\t{}"}
//
// Thread contract: one test thread owns it; the server process goes with the object.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "wait.h"

extern char** environ;

namespace velko_test {

struct HttpReceiverOptions {
  int status = 204;
  double delay_secs = 0;  // before the answer
};

class HttpReceiver {
 public:
  HttpReceiver(const std::filesystem::path& folder, HttpReceiverOptions options = {}) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "receiver.py") << R"(import http.server, sys, time
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        with open(sys.argv[1], 'a') as f:
            f.write(str(self.headers.get('Content-Type')) + '\t' + body.decode() + '\n')
        time.sleep(float(sys.argv[4]))  # the slow receiver a test asks for, not a wait
        try:
            self.send_response(int(sys.argv[3])); self.end_headers()
            with open(sys.argv[5], 'a') as f: f.write('answered\n')
        except OSError:
            pass
    def log_message(self, *a): pass
class S(http.server.ThreadingHTTPServer):
    daemon_threads = True
s = S(('127.0.0.1', 0), H)
with open(sys.argv[2] + '.tmp', 'w') as f: f.write(str(s.server_address[1]))
import os; os.rename(sys.argv[2] + '.tmp', sys.argv[2])
s.serve_forever()
)";
    std::vector<std::string> argv = {"python3",
                                     (folder_ / "receiver.py").string(),
                                     (folder_ / "posts.txt").string(),
                                     (folder_ / "port.txt").string(),
                                     std::to_string(options.status),
                                     std::to_string(options.delay_secs),
                                     (folder_ / "answered.txt").string()};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, args.data(), environ) != 0) pid_ = 0;
    if (pid_)
      wait_until([&] { return static_cast<bool>(std::ifstream(folder_ / "port.txt") >> port_); },
                 std::chrono::seconds(60));
  }
  ~HttpReceiver() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  HttpReceiver(const HttpReceiver&) = delete;
  HttpReceiver& operator=(const HttpReceiver&) = delete;

  bool ok() const { return !port_.empty(); }
  std::string url(const std::string& path_and_query = "/") const {
    return "http://127.0.0.1:" + port_ + path_and_query;
  }
  std::vector<std::string> posts() const {
    std::vector<std::string> out;
    std::ifstream in(folder_ / "posts.txt");
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // How many posts the server has answered so far (a delayed answer counts once sent).
  std::size_t answered() const {
    std::size_t n = 0;
    std::ifstream in(folder_ / "answered.txt");
    for (std::string l; std::getline(in, l);) ++n;
    return n;
  }
  // Waits until at least `n` posts arrived (or a generous deadline passed); the posts.
  std::vector<std::string> await_posts(std::size_t n) const {
    std::vector<std::string> got;
    wait_until([&] { return (got = posts()).size() >= n; }, std::chrono::seconds(60));
    return got;
  }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = 0;
  std::string port_;
};

}  // namespace velko_test
