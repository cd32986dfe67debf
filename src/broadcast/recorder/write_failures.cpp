/*
 * Keeps a shared total of refused blocks that only grows here, and a run length that the closing
 * warning reports and resets.
 */
#include "broadcast/recorder/write_failures.h"

#include "support/log.h"

namespace app_lib::broadcast::recorder {
namespace {
constexpr support::ModulePath kLog{__FILE__};
}

void WriteFailures::failed(const std::string& cause) {
  lost_blocks_.fetch_add(1);
  ++run_;
  // Causes A, A, B give two error lines, then one closing warning for 3 blocks that names B.
  if (cause_ == cause) return;
  // The first failure of a run, or a new cause within it.
  support::log_error(kLog, "[recorder] The {} is losing blocks: {}", what_, cause);
  cause_ = cause;
  error_.set(cause);
}

void WriteFailures::succeeded() {
  if (run_ == 0) return;
  end();
}

void WriteFailures::end() {
  if (run_ == 0) return;
  support::log_warn(kLog, "[recorder] The {} lost {} block(s): {}", what_, run_, cause_);
  run_ = 0;
  cause_.clear();
  error_.set(std::nullopt);
}

}  // namespace app_lib::broadcast::recorder
