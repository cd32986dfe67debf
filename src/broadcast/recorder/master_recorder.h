// The master recorder: writes the programme mix to disk on one thread of its own, for a
// program recording (one file per show, started and stopped by the operator, tagged
// when it ends) and for the 24/7 compliance logger (compliance.h) side by side.
//
//   MasterRecorder rec({.frames = channel, .sample_rate = [] { return 48000u; }, .tag = tagger});
//   auto path = rec.start_program(session);   // the open file's path, or why it could not open
//   rec.configure_compliance(config);         // queued; the thread applies it
//   std::optional<fs::path> done = rec.stop_program();   // finished and tagged, or nothing
//   support::Json j = rec.get_status(folder).to_json();
//
// The render callback offers each mixed block to `frames` without waiting while the
// active flag is set; a full channel drops the block. Commands are taken before blocks.
// While nothing records, the thread sleeps on its command queue and reads no blocks.
// Thread contract: every method on any non-real-time thread. start_program and
// stop_program wait for the thread, at most 5 s each; the others never wait for it
// (a full command queue of 32 makes a send wait for room).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "broadcast/compliance_config.h"
#include "broadcast/recorder/compliance.h"
#include "broadcast/recorder/recorder_status.h"
#include "broadcast/recorder/write_failures.h"
#include "support/frame_channel.h"
#include "support/task_queue.h"

namespace app_lib::broadcast::recorder {

struct ProgramRecordSession {
  std::string program_id;  // carried, not used for naming or tags
  std::string title;
  std::string folder;
  std::string format;  // "mp3", "wav" or "flac", any letter case
  std::optional<std::string> host_name;
  std::optional<std::string> subtitle;
  std::optional<std::string> artwork_url;
  std::uint32_t bitrate_kbps = 192;
};

// Tags a finished program file. It runs on the recorder's tag lane, beside the recorder
// thread, so that rewriting a long file never holds up the blocks of the compliance log
// (nor those of a following recording). Its outcome is the tagger's own business.
using ProgramTagger = std::function<void(const std::filesystem::path&, const ProgramRecordSession&)>;

struct RecorderLinks {
  // Where the render callback leaves the mix; shared with it.
  std::shared_ptr<support::FrameChannel> frames;
  // Set while either recording runs (the render callback offers blocks only then);
  // shared with the callback. A fresh flag when none is given.
  std::shared_ptr<std::atomic<bool>> active;
  // The rate and width the next blocks will carry (the output stream's), for files
  // opened before their first block.
  std::function<std::uint32_t()> sample_rate = [] { return 48000u; };
  std::uint16_t channels = 2;
  ProgramTagger tag;
  RecorderEnvironment env;
};

class MasterRecorder {
 public:
  explicit MasterRecorder(RecorderLinks links);
  ~MasterRecorder();
  MasterRecorder(const MasterRecorder&) = delete;
  MasterRecorder& operator=(const MasterRecorder&) = delete;

  // Finishes a running recording first, then opens the new file; answers its final
  // path once it is open, or "Failed to start program recording: {}", or
  // "Failed to send StartProgram: {}" when the thread is not running.
  std::expected<std::filesystem::path, std::string> start_program(ProgramRecordSession session);
  // The finished file's path; nothing when none ran, finishing failed or the thread
  // did not answer within 5 s (it still finishes and tags the file).
  std::optional<std::filesystem::path> stop_program();
  // "Failed to send ConfigureCompliance: {}" when the thread is not running.
  std::expected<void, std::string> configure_compliance(ComplianceLoggerConfig config);
  MasterRecorderStatus get_status(const std::filesystem::path& folder) const;

  // The flag the render callback reads before it offers a block.
  std::shared_ptr<std::atomic<bool>> active_flag() const { return cells_.recorder_active; }

 private:
  using StartReply = std::promise<std::expected<std::filesystem::path, std::string>>;
  using StopReply = std::promise<std::optional<std::filesystem::path>>;
  struct StartProgram {
    ProgramRecordSession session;
    std::shared_ptr<StartReply> reply;
  };
  struct StopProgram {
    std::shared_ptr<StopReply> reply;
  };
  struct ConfigureCompliance {
    ComplianceLoggerConfig config;
  };
  using Command = std::variant<StartProgram, StopProgram, ConfigureCompliance>;

  struct Program {
    std::unique_ptr<StreamFileWriter> writer;
    ProgramRecordSession session;
  };

  std::expected<void, std::string> send(Command command);
  void run();
  void handle(Command& command);
  void handle_block(const support::Frame& block);
  std::expected<std::filesystem::path, std::string> open_program(const ProgramRecordSession& session,
                                                                 std::uint32_t rate, std::uint16_t channels);
  // Finishes the running recording and queues its tagging; `reply` (when given) gets
  // the final path once the file is tagged, or nothing at once when there was no file.
  void finish_program(bool log_failure, std::shared_ptr<StopReply> reply = nullptr);

  RecorderLinks links_;
  RecorderCells cells_;

  // The command queue (capacity 32).
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Command> commands_;
  bool closing_ = false;
  bool running_ = false;

  // The thread's own state.
  std::optional<Program> program_;
  WriteFailures program_failures_{"program recording", cells_.program_lost_blocks, cells_.program_error};
  ComplianceLogger compliance_{cells_, links_.env};

  // Goes after the thread (declared before it): the last tags are written, then it ends.
  support::TaskQueue tags_{"velko-recorder-tags", 1};
  std::thread thread_;
};

}  // namespace app_lib::broadcast::recorder
