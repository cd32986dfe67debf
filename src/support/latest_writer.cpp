/*
 * Hands posted values to one writer thread through a map that holds at most one waiting value per
 * key. post fills the map and signals wake_; run writes one entry at a time with the mutex
 * released, and signals idle_ when none is left. Without a thread, post writes inline under its
 * own mutex.
 */
#include "support/latest_writer.h"

#include <exception>

#include "support/log.h"
#include "support/named_thread.h"

namespace app_lib::support {
namespace {
constexpr ModulePath kLog{__FILE__};
}  // namespace

LatestWriter::LatestWriter(std::string thread_name, Write write) : write_(std::move(write)) {
  auto t = spawn_named(thread_name, [this] { run(); });
  if (t) {
    thread_ = std::move(*t);
    threaded_ = true;
  } else {
    log_warn(kLog, "[writer] {} could not start ({}); writing inline", thread_name, t.error());
  }
}

LatestWriter::~LatestWriter() {
  if (!threaded_) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void LatestWriter::post(std::string key, std::string value) {
  if (!threaded_) {
    std::lock_guard lock(inline_mutex_);
    write_logged(key, value);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    pending_[std::move(key)] = std::move(value);
  }
  wake_.notify_one();
}

void LatestWriter::flush() {
  if (!threaded_) return;
  std::unique_lock lock(mutex_);
  // The map is already empty while the last value is being written, so writing_ must be checked
  // too.
  idle_.wait(lock, [&] { return pending_.empty() && !writing_; });
}

void LatestWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) {
      if (stopping_) return;  // everything posted has been written
      continue;
    }
    // Takes the entry with the smallest key out whole. A newer value posted for that key during
    // the write becomes a fresh entry and is written afterwards.
    auto node = pending_.extract(pending_.begin());
    writing_ = true;
    lock.unlock();
    write_logged(node.key(), node.mapped());
    lock.lock();
    writing_ = false;
    if (pending_.empty()) idle_.notify_all();
  }
}

void LatestWriter::write_logged(const std::string& key, const std::string& value) {
  // An exception leaving the thread function would end the process.
  try {
    write_(key, value);
  } catch (const std::exception& e) {
    log_warn(kLog, "[writer] write of {} failed: {}", key, e.what());
  } catch (...) {
    log_warn(kLog, "[writer] write of {} failed", key);
  }
}

}  // namespace app_lib::support
