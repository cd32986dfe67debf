// Background writes where the latest change wins: one writer thread per instance,
// values posted per key; a newer value for a key replaces an older one not yet
// written, and values of one key are written in the order they were posted, so the
// stored value is always the last one posted.
//
//   LatestWriter settings_writer("velko-settings-writer",
//       [db](const std::string& key, const std::string& text) { db->set_setting(key, text); });
//   settings_writer.post("dsp_master", chain_text);   // returns at once, never waits for a write
//   settings_writer.flush();                          // on close: every posted value is written
//
// A write that throws is logged and dropped. When the writer thread cannot start,
// post() writes on the caller's thread instead, so nothing posted is lost.
// Thread contract: post() and flush() from any thread except the write function
// itself (flush there would wait for itself); not from a real-time callback (post
// takes a short mutex). The destructor flushes and joins.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace app_lib::support {

class LatestWriter {
 public:
  using Write = std::function<void(const std::string& key, const std::string& value)>;

  LatestWriter(std::string thread_name, Write write);
  ~LatestWriter();
  LatestWriter(const LatestWriter&) = delete;
  LatestWriter& operator=(const LatestWriter&) = delete;

  void post(std::string key, std::string value);
  // Waits until every value posted before this call (or a newer one for its key) is written.
  void flush();

 private:
  void run();
  void write_logged(const std::string& key, const std::string& value);

  Write write_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::map<std::string, std::string> pending_;
  bool writing_ = false;
  bool stopping_ = false;
  bool threaded_ = false;
  std::mutex inline_mutex_;  // orders inline writes when no thread could start
  std::thread thread_;
};

}  // namespace app_lib::support
