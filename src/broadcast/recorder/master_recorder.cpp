/*
 * Turns queued commands and mixed audio blocks into recording files on one worker thread. Callers
 * put a command in the queue through `send`; a start or stop carries a promise, and its caller
 * waits on the matching future. The loop in `run` passes commands to `handle` and blocks to
 * `handle_block`, which feeds the program file and the compliance logger. `mutex_` guards the
 * queue and its two flags, while the open program belongs to the worker alone and needs no lock.
 * Progress reaches `get_status` through the cells, and a finished file goes to the tag lane, which
 * answers the stop.
 */
#include "broadcast/recorder/master_recorder.h"

#include <chrono>

#include <fmt/format.h>

#include "broadcast/recorder/file_names.h"
#include "support/log.h"
#include "support/named_thread.h"
#include "support/utf8.h"

namespace app_lib::broadcast::recorder {
namespace {

namespace fs = std::filesystem;
constexpr support::ModulePath kLog{__FILE__};
constexpr std::size_t kCommandCapacity = 32;
constexpr auto kReplyWait = std::chrono::seconds(5);
// How long the thread waits for a block before it looks at its commands again.
constexpr auto kBlockWait = std::chrono::milliseconds(20);

}  // namespace

MasterRecorder::MasterRecorder(RecorderLinks links) : links_(std::move(links)) {
  // The caller's flag replaces the one the cells made for themselves, so `recompute_active` and
  // the render callback share one atomic. This has to come before the thread starts, because the
  // pointer itself is read without a lock.
  if (links_.active) cells_.recorder_active = links_.active;
  // A flag handed in already set would keep `run` from sleeping before anything records.
  cells_.recorder_active->store(false);
  compliance_.set_layout(links_.sample_rate(), links_.channels);
  auto t = support::spawn_named("velko-master-recorder", [this] { run(); });
  if (!t) {
    support::log_error(kLog, "[recorder] Failed to start the recorder thread: {}", t.error());
    return;
  }
  std::lock_guard lock(mutex_);
  // Set only once a thread exists: after a failed spawn it stays false, and `send` fails at once
  // instead of filling a queue that nobody empties.
  running_ = true;
  thread_ = std::move(*t);
}

MasterRecorder::~MasterRecorder() {
  {
    std::lock_guard lock(mutex_);
    // Changed under the mutex, so a waiter that has just tested its predicate cannot miss the
    // notification that follows.
    closing_ = true;
  }
  changed_.notify_all();
  // Not joinable when the spawn failed. Otherwise the join lasts until `run` has written its
  // remaining blocks and closed both recordings.
  if (thread_.joinable()) thread_.join();
}

std::expected<void, std::string> MasterRecorder::send(Command command) {
  const char* name = std::holds_alternative<StartProgram>(command)  ? "StartProgram"
                     : std::holds_alternative<StopProgram>(command) ? "StopProgram"
                                                                    : "ConfigureCompliance";
  std::unique_lock lock(mutex_);
  // With 32 commands queued, the next sender sleeps here until `run` takes one out. Shutdown also
  // ends the wait, so the flags are tested again afterwards.
  changed_.wait(lock, [&] { return closing_ || !running_ || commands_.size() < kCommandCapacity; });
  if (closing_ || !running_)
    return std::unexpected(fmt::format("Failed to send {}: the recorder thread is not running", name));
  commands_.push_back(std::move(command));
  lock.unlock();
  // Waiting senders and the worker share this condition variable. Waking only one could pick
  // another sender and leave the worker asleep.
  changed_.notify_all();
  return {};
}

std::expected<fs::path, std::string> MasterRecorder::start_program(ProgramRecordSession session) {
  // Shared with the queued command, so the promise outlives a caller that has stopped waiting and
  // the worker can still fulfil it.
  auto reply = std::make_shared<StartReply>();
  auto answer = reply->get_future();
  if (auto sent = send(StartProgram{std::move(session), reply}); !sent) return std::unexpected(sent.error());
  // Running out of time ends only the wait. The command is not withdrawn, so the recording can
  // still start later.
  if (answer.wait_for(kReplyWait) != std::future_status::ready)
    return std::unexpected(std::string("Failed to start program recording: the recorder did not answer in time"));
  return answer.get();
}

std::optional<fs::path> MasterRecorder::stop_program() {
  auto reply = std::make_shared<StopReply>();
  auto answer = reply->get_future();
  if (!send(StopProgram{reply})) return std::nullopt;
  if (answer.wait_for(kReplyWait) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

std::expected<void, std::string> MasterRecorder::configure_compliance(ComplianceLoggerConfig config) {
  return send(ConfigureCompliance{std::move(config)});
}

MasterRecorderStatus MasterRecorder::get_status(const fs::path& folder) const {
  // The disk query is made on the caller's thread, outside the recorder's loop.
  return read_status(cells_, links_.env.disk_free(folder));
}

void MasterRecorder::run() {
  support::Frame block;
  for (;;) {
    std::optional<Command> command;
    {
      std::unique_lock lock(mutex_);
      // While nothing records, no block can come: sleep until a command does.
      if (!cells_.recorder_active->load()) {
        if (links_.frames)
          while (links_.frames->try_pop(block)) {
          }  // blocks from before the last stop belong to no recording
        changed_.wait(lock, [&] { return closing_ || !commands_.empty(); });
      }
      // Tested before the queue: at shutdown, queued commands are not carried out but answered
      // with a failure below.
      if (closing_) break;
      if (!commands_.empty()) {
        command = std::move(commands_.front());
        commands_.pop_front();
      }
    }
    if (command) {
      changed_.notify_all();  // room for a waiting sender
      handle(*command);
      // Back to the queue first: several waiting commands are all handled before the next block is
      // read.
      continue;
    }
    // Waits without holding `mutex_`, so senders can queue meanwhile. `changed_` does not end this
    // wait; its 20 ms limit is what gets a new command noticed when no blocks arrive.
    if (links_.frames && links_.frames->pop_wait(block, kBlockWait)) handle_block(block);
  }
  // The end: blocks already handed over are written, whatever runs is finished, and
  // commands still queued get their failure.
  if (links_.frames && cells_.recorder_active->load())
    while (links_.frames->try_pop(block)) handle_block(block);
  finish_program(false);
  compliance_.close();
  // `closing_` is already set, so `send` adds nothing more, and these are the last replies owed. A
  // ConfigureCompliance has no promise and is simply dropped.
  std::lock_guard lock(mutex_);
  for (auto& c : commands_) {
    if (auto* start = std::get_if<StartProgram>(&c))
      start->reply->set_value(
          std::unexpected(std::string("Failed to send StartProgram: the recorder thread is not running")));
    else if (auto* stop = std::get_if<StopProgram>(&c))
      stop->reply->set_value(std::nullopt);
  }
  commands_.clear();
  running_ = false;
}

std::expected<fs::path, std::string> MasterRecorder::open_program(const ProgramRecordSession& s, std::uint32_t rate,
                                                                  std::uint16_t channels) {
  // Checked first, so an unknown format fails before any folder or file is created.
  auto format = parse_recording_format(s.format);
  if (!format) return std::unexpected(format.error());
  // The stamp counts in seconds, so two starts with one title in the same second give the same
  // name; the writer then picks a numbered one.
  const auto name = fmt::format("{}_{}.{}", sanitize_slug(s.title), local_stamp(links_.env.wall(), "%Y%m%d_%H%M%S"),
                                format_extension(*format));
  auto w = StreamFileWriter::create(fs::path(s.folder) / name, *format, rate, channels, s.bitrate_kbps);
  if (!w) return std::unexpected(w.error());
  // Asked from the writer, not built from `name`, because the writer may have chosen a numbered
  // name.
  const auto path = (*w)->final_path();
  program_ = Program{std::move(*w), s};
  cells_.program_title.set(s.title);
  cells_.program_path.set(support::utf8_lossy(path.native()));
  cells_.program_samples.store(0);
  cells_.program_bytes.store(0);
  cells_.program_lost_blocks.store(0);
  // Sample values per second, not frames: 48000 Hz in stereo gives 96000.
  cells_.program_values_per_sec.store(rate * channels);
  // Set after the counters and texts, so a reader who sees an idle recorder become active finds
  // the new recording's values.
  cells_.program_active.store(true);
  cells_.recompute_active();
  support::log_info(kLog, "[recorder] Started program recording: {}", support::utf8_lossy(path.native()));
  return path;
}

void MasterRecorder::finish_program(bool log_failure, std::shared_ptr<StopReply> reply) {
  if (!program_) {
    if (reply) reply->set_value(std::nullopt);
    return;
  }
  // Taken out before finalizing, so `program_` is empty whether or not that succeeds. The active
  // flag, title and path are left to the callers, which overwrite or clear them.
  Program p = std::move(*program_);
  program_.reset();
  program_failures_.end();
  auto done = StreamFileWriter::finalize(std::move(p.writer));
  if (!done) {
    if (log_failure) support::log_error(kLog, "[recorder] Failed to finalize program recording: {}", done.error());
    if (reply) reply->set_value(std::nullopt);
    return;
  }
  // The task holds its own copies because the recorder may have opened another program by the time
  // it runs. The reply follows the tagger, so the path a stop returns is that of a file the tagger
  // is done with.
  tags_.post([tag = links_.tag, path = *done, session = std::move(p.session), reply = std::move(reply)] {
    if (tag) tag(path, session);
    if (reply) reply->set_value(path);
  });
}

void MasterRecorder::handle(Command& command) {
  if (auto* start = std::get_if<StartProgram>(&command)) {
    // The old recording ends before the new one is tried, so it is finished even if the new file
    // cannot be opened.
    finish_program(false);
    auto opened = open_program(start->session, links_.sample_rate(), links_.channels);
    if (!opened) {
      support::log_error(kLog, "[recorder] Failed to start program recording: {}", opened.error());
      // The finished recording (if any) is no longer running.
      cells_.program_active.store(false);
      cells_.program_title.set(std::nullopt);
      cells_.program_path.set(std::nullopt);
      cells_.recompute_active();
      start->reply->set_value(std::unexpected(fmt::format("Failed to start program recording: {}", opened.error())));
      return;
    }
    start->reply->set_value(*opened);
  } else if (auto* stop = std::get_if<StopProgram>(&command)) {
    // What was mixed before the stop belongs to the show: a backlog left by a slow disk
    // is written first, not dropped (only the blocks there now, so this ends).
    if (links_.frames && program_) {
      support::Frame block;
      // The count is taken once: with 7 blocks waiting, at most 7 are written here, even if the
      // callback keeps adding more.
      for (std::size_t n = links_.frames->size(); n > 0 && links_.frames->try_pop(block); --n) handle_block(block);
    }
    // The status shows the recording stopped before the stop is answered: the answer
    // comes from the tag lane, which may run before this thread goes on.
    cells_.program_active.store(false);
    cells_.program_title.set(std::nullopt);
    cells_.program_path.set(std::nullopt);
    cells_.recompute_active();
    finish_program(true, stop->reply);
  } else if (auto* configure = std::get_if<ConfigureCompliance>(&command)) {
    // A segment opened now takes the stream's current rate.
    compliance_.set_layout(links_.sample_rate(), links_.channels);
    compliance_.configure(configure->config);
  }
}

void MasterRecorder::handle_block(const support::Frame& block) {
  if (program_) {
    auto& w = *program_->writer;
    // A stream at another rate or width (a new output device) continues in a new file,
    // so that no file plays at the wrong speed.
    if (block.sample_rate != w.sample_rate() || block.channels != w.channels()) {
      // A copy, because `finish_program` moves the session into the tag task and empties
      // `program_`.
      ProgramRecordSession session = program_->session;
      finish_program(true);
      auto opened = open_program(session, block.sample_rate, block.channels);
      if (!opened) {
        support::log_error(kLog, "[recorder] Failed to start program recording: {}", opened.error());
        cells_.program_active.store(false);
        cells_.recompute_active();
      }
    }
    // Tested again because a failed reopening leaves no program. Later blocks then go only to the
    // compliance log until the next start command.
    if (program_) {
      if (auto r = program_->writer->write_samples(block.samples); r) {
        // Counted only after a successful write, so elapsed time leaves out lost blocks.
        cells_.program_samples.fetch_add(block.samples.size());
        cells_.program_bytes.store(program_->writer->bytes_written());
        program_failures_.succeeded();
      } else {
        program_failures_.failed(r.error());
      }
    }
  }
  // Runs whatever happened to the program file, so a failure there does not cost the compliance
  // log its block.
  compliance_.write(block);
}

}  // namespace app_lib::broadcast::recorder
