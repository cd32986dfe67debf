#include <fcntl.h>

#include <iostream>
#include <string_view>

#include "lib/harness.h"
#include "support/stderr_log.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    std::string_view arg = argv[1];
    bool help = argc == 2 && (arg == "--help" || arg == "-h");
    // Anything else on the command line is a mistake: say how the program is used.
    (help ? std::cout : std::cerr) << app_lib::lib::harness_usage();
    if (!help) std::cerr << "velko-cmd: unexpected argument '" << arg << "'\n";
    return help ? 0 : 2;
  }
  // Diagnostics go to standard error at the level VELKO_LOG names (stdout is the answer stream).
  app_lib::support::attach_stderr_log();
  // A pipe of 64 KiB takes a long answer (a search of 200 tracks) in two or more turns,
  // each waiting for the reader to wake: room for a whole answer lets it go in one.
  // Not a pipe, or a system that refuses: the default stays.
  (void)::fcntl(1, F_SETPIPE_SZ, 1 << 20);
  // The streams keep buffers of their own instead of going through C stdio, which cut
  // every long line into three writes (its 4 KiB buffer, whole blocks, the rest): a line
  // now leaves in one write (writev of what is buffered and the line). Nothing in this
  // program writes to standard output through C stdio. Standard input is untied from
  // output: reading a request would flush the output from the reading thread, outside
  // the lock of the thread that writes answers and events (without stdio's own lock,
  // the same buffered line could go out twice).
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  // run_harness flushes the state and joins every engine thread before it returns, so
  // the process ends the ordinary way.
  return app_lib::lib::run_harness(std::cin, std::cout);
}
