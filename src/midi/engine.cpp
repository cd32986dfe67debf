/*
 * Keeps MIDI mappings and port names in memory, stores both as one JSON setting, and runs the
 * "learn" wait for a single incoming event. Changes to mappings go to memory first, then through
 * persist_mappings, and are undone if saving fails. Learning uses a LearnChannel shared by the
 * engine, which sends or closes, and a thread, which waits and emits the result to the app. The
 * database, app handle, mappings, ports and learn state have a mutex each.
 */
#include "midi/engine.h"

#include <algorithm>
#include <condition_variable>

#include "db/write_result.h"
#include "support/json_record.h"
#include "support/log.h"
#include "support/named_thread.h"

namespace app_lib::midi {

namespace {
constexpr support::ModulePath kLog{__FILE__};
}

// A one-message channel: the learn slot holds it as the sending end; closing it is
// dropping the sender, which ends the waiting thread at once.
class LearnChannel {
 public:
  // Takes the first event only: returns false once one is held or the channel is closed.
  bool send(const MidiEvent& event) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || event_) return false;
      event_ = event;
    }
    wake_.notify_all();
    return true;
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_all();
  }
  // The message, or nothing on time-out or when the sender was dropped.
  std::optional<MidiEvent> receive(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so an event sent before the thread got here is not
    // missed, and a spurious wake does not end the wait.
    wake_.wait_for(lock, timeout, [this] { return closed_ || event_.has_value(); });
    // An event sent before close() is still returned, since closing does not clear it.
    return event_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<MidiEvent> event_;
  bool closed_ = false;
};

// The counter is shared with the learn threads, which hold their own reference and so need no
// pointer to the engine.
MidiEngine::MidiEngine(std::chrono::milliseconds learn_timeout)
    : learn_timeout_(learn_timeout), learners_running_(std::make_shared<std::atomic<int>>(0)) {}

MidiEngine::~MidiEngine() {
  // Joins the learn thread; destroying a std::thread that is still joinable would terminate the
  // program.
  stop_learn();
}

void MidiEngine::set_db(std::shared_ptr<SettingsStore> db) {
  std::lock_guard lock(db_mutex_);
  db_ = std::move(db);
}

void MidiEngine::set_app_handle(std::shared_ptr<support::AppHandle> app) {
  std::lock_guard lock(app_mutex_);
  app_ = std::move(app);
}

void MidiEngine::load_mappings(const std::shared_ptr<SettingsStore>& db) {
  // The store is kept even when it holds no state yet or unreadable text, so later changes can be
  // saved; in those cases the current mappings stay.
  set_db(db);
  if (!db) return;
  auto text = db->get_setting(kMidiStateKey);
  if (!text) return;
  auto state = support::read_json_text<MidiState>(*text);
  if (!state) return;
  {
    std::lock_guard lock(mappings_mutex_);
    mappings_ = std::move(state->mappings);
    support::log_info(kLog, "[midi] restored {} mappings from DB", mappings_.size());
  }
  // Runs after the mappings lock is released. open_port only changes memory, so restoring does not
  // write back to the database.
  for (const auto& port : state->open_ports) (void)open_port(port);
}

// Callers must not hold the mappings or ports mutex, as both are taken here and neither is
// recursive.
std::expected<void, std::string> MidiEngine::persist_mappings() {
  // Held from the snapshot to the end of the write. Otherwise two savers could write in the
  // opposite order to their snapshots and leave the older state stored.
  std::lock_guard db_lock(db_mutex_);
  // Mappings exist to be kept: without a database a change is refused, not kept in memory only.
  if (!db_) return db::database_not_ready();
  MidiState state;
  {
    std::lock_guard lock(mappings_mutex_);
    state.mappings = mappings_;
  }
  {
    std::lock_guard lock(ports_mutex_);
    state.open_ports = ports_;
  }
  std::string text;
  try {
    text = support::dump_json_text(state.to_json());
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("Failed to save MIDI mappings: {}", e.what()));
  }
  auto written = db_->set_setting(kMidiStateKey, text);
  if (!written) return std::unexpected(fmt::format("Failed to save MIDI mappings: {}", written.error()));
  return {};
}

std::expected<MidiMapping, std::string> MidiEngine::add_mapping(MidiSource source, MidiTarget target) {
  MidiMapping mapping = MidiMapping::make(source, std::move(target));
  {
    std::lock_guard lock(mappings_mutex_);
    // Added before saving because persist_mappings takes its snapshot from this list. The lock is
    // not held during the save, so the rollback finds the entry by id, not by position.
    mappings_.push_back(mapping);
  }
  auto saved = persist_mappings();
  if (!saved) {
    std::lock_guard lock(mappings_mutex_);
    std::erase_if(mappings_, [&](const MidiMapping& m) { return m.id == mapping.id; });
    return std::unexpected(saved.error());
  }
  return mapping;
}

std::expected<void, std::string> MidiEngine::remove_mapping(const std::string& id) {
  std::vector<std::pair<std::size_t, MidiMapping>> removed;
  {
    std::lock_guard lock(mappings_mutex_);
    for (std::size_t i = 0, kept = 0; i < mappings_.size(); ++i) {
      if (mappings_[i].id == id)
        removed.emplace_back(kept, mappings_[i]);
      else
        ++kept;
    }
    std::erase_if(mappings_, [&](const MidiMapping& m) { return m.id == id; });
  }
  auto saved = persist_mappings();
  if (!saved) {
    // Put them back where they stood, so memory keeps matching what is stored.
    std::lock_guard lock(mappings_mutex_);
    std::size_t shift = 0;
    for (auto& [pos, m] : removed) {
      // Each entry already put back moves the next by one: positions 1 and 2 become 1 and 3, which
      // restores [A, X, B, X]. The min guards against a list that became shorter while the lock
      // was free.
      const std::size_t at = std::min(pos + shift++, mappings_.size());
      mappings_.insert(mappings_.begin() + static_cast<std::ptrdiff_t>(at), std::move(m));
    }
    return std::unexpected(saved.error());
  }
  return {};
}

// Records the name; a port already listed counts as success. The list reaches the database with
// the next persist_mappings.
std::expected<void, std::string> MidiEngine::open_port(const std::string& name) {
  {
    std::lock_guard lock(ports_mutex_);
    if (std::find(ports_.begin(), ports_.end(), name) != ports_.end()) return {};
    ports_.push_back(name);
  }
  support::log_warn(kLog, "[midi] MIDI feature not compiled in; port open is a no-op");
  support::log_info(kLog, "[midi] Opened port: {}", name);
  return {};
}

void MidiEngine::close_port(const std::string& name) {
  {
    std::lock_guard lock(ports_mutex_);
    std::erase(ports_, name);
  }
  support::log_info(kLog, "[midi] Closed port: {}", name);
}

std::vector<std::string> MidiEngine::open_ports() const {
  std::lock_guard lock(ports_mutex_);
  return ports_;
}

std::vector<MidiMapping> MidiEngine::mappings() const {
  std::lock_guard lock(mappings_mutex_);
  return mappings_;
}

void MidiEngine::start_learn() {
  auto channel = std::make_shared<LearnChannel>();
  std::shared_ptr<support::AppHandle> app;
  {
    std::lock_guard lock(app_mutex_);
    // Copied under its own lock, which is released before the learn lock is taken, so the two are
    // never held together.
    app = app_;
  }
  std::unique_lock lock(learn_mutex_);
  // Wakes the previous wait, which then ends without a result unless its event had already
  // arrived.
  if (learn_sender_) learn_sender_->close();
  learn_sender_ = channel;
  // The ended waits are joined here, so at most one learn thread lives at a time.
  std::vector<std::thread> ended = std::move(learners_);
  learners_.clear();
  if (app) {
    auto running = learners_running_;
    // Counted before the thread starts, so its own decrement cannot come first; a failed start
    // takes the count back below.
    ++*running;
    auto thread = support::spawn_named("velko-midi-learn", [channel, app, running, timeout = learn_timeout_] {
      if (auto event = channel->receive(timeout)) app->emit("midi_learn_result", event->to_json());
      --*running;
    });
    if (thread) {
      learners_.push_back(std::move(*thread));
    } else {
      --*running;
      learn_sender_.reset();  // the request is dropped
    }
  }
  lock.unlock();
  // Joined after unlocking, so deliver_learn_event is not blocked while an old thread is still
  // emitting its result.
  for (auto& t : ended) t.join();
}

// Same order as in start_learn: close, take the threads out under the lock, then join without it.
// A wait that is still pending ends at once instead of running to its time-out.
void MidiEngine::stop_learn() {
  std::unique_lock lock(learn_mutex_);
  if (learn_sender_) learn_sender_->close();
  learn_sender_.reset();
  std::vector<std::thread> ended = std::move(learners_);
  learners_.clear();
  lock.unlock();
  for (auto& t : ended) t.join();
}

// Returns false when no request is standing. An accepted event empties the slot, so later ones are
// refused until start_learn is called again.
bool MidiEngine::deliver_learn_event(const MidiEvent& event) {
  std::lock_guard lock(learn_mutex_);
  if (!learn_sender_) return false;
  bool sent = learn_sender_->send(event);
  if (sent) learn_sender_.reset();  // one message per request
  return sent;
}

int MidiEngine::learn_threads_running() const {
  return learners_running_->load();
}

}  // namespace app_lib::midi
