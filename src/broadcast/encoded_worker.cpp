#include "broadcast/encoded_worker.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "broadcast/title_sender.h"
#include "support/log.h"

namespace app_lib::broadcast {

namespace {

constexpr support::ModulePath kLog{__FILE__};
using std::chrono::milliseconds;

class Worker {
 public:
  explicit Worker(EncodedWorkerArgs a)
      : a_(std::move(a)),
        backoff_(a_.timing.first_backoff),
        titles_(a_.label, a_.secrets, a_.output->title_announcer()) {}

  void run() {
    auto first = a_.queue.recv();
    if (!first) {
      a_.health->set_state(OutputState::Stopped);
      return;
    }
    if (auto* p = std::get_if<SharedPacket>(&*first)) keep_if_first(*p);
    a_.health->set_state(OutputState::Starting);
    if (!start_attempts()) return;
    if (first_waiting_) {
      first_waiting_ = false;
      if (!deliver(initial_) && !reconnect()) return;
    }
    main_loop();
  }

 private:
  std::string redact(const std::string& text) const { return redact_secrets(text, a_.secrets); }

  void finish_stopped() { a_.health->set_state(OutputState::Stopped); }

  // True when the worker must end: asked to stop, or its queue closed. While the output
  // is down nothing queued would be delivered, so a closed queue ends it at once,
  // whatever it still holds.
  bool stop_requested() {
    if (a_.health->state() == OutputState::Stopped || a_.queue.sender_gone()) {
      finish_stopped();
      return true;
    }
    EncodedMessage discarded;
    auto polled = a_.queue.poll(&discarded);
    if (polled == PollResult::Closed) {
      finish_stopped();
      return true;
    }
    // Packets that arrive while the output is down are dropped, but the now-playing
    // text is kept: it is announced as soon as the output is on air. So is the stream's
    // first packet: it carries what a listener's decoder needs to begin (an Ogg stream's
    // header pages), and without it nobody could ever play the stream.
    if (polled == PollResult::Message) {
      if (auto* meta = std::get_if<MetadataUpdate>(&discarded)) title_ = std::move(*meta);
      if (auto* packet = std::get_if<SharedPacket>(&discarded)) keep_if_first(*packet);
    }
    return false;
  }

  void keep_if_first(const SharedPacket& packet) {
    if (initial_ || !packet || packet->empty()) return;
    initial_ = packet;
    first_waiting_ = true;
  }

  // The current title, once the output is on air again (a server forgets it with the
  // source connection).
  void announce_current_title() {
    if (title_) announce(*title_);
  }

  void announce(const MetadataUpdate& meta) {
    if (titles_.active()) {
      titles_.send(meta);
      return;
    }
    if (auto r = a_.output->update_metadata(meta.title, meta.artist); !r)
      support::log_warn(kLog, "[output/{}] metadata update failed: {}", a_.label, redact(r.error()));
  }

  // Waits in slices, woken at once by a closed queue; false when a stop was requested.
  bool wait(milliseconds backoff) {
    for (milliseconds elapsed{0}; elapsed < backoff; elapsed += a_.timing.slice) {
      if (stop_requested()) return false;
      if (a_.queue.wait_closed_for(std::min(backoff - elapsed, a_.timing.slice))) {
        finish_stopped();
        return false;
      }
    }
    return true;
  }

  // A start that a stop cuts short (an SRT caller still connecting) ends at once.
  Status start_output() { return a_.output->start_until(a_.queue.closed_token()); }

  // After a failed start: true (and the worker stopped) when the stop was the cause;
  // a start given up for a stop is no failure of the output's.
  bool cancelled() {
    if (!a_.queue.sender_gone()) return false;
    finish_stopped();
    return true;
  }

  void grow_backoff() { backoff_ = std::min(backoff_ * 2, a_.timing.max_backoff); }

  void discard_queue() {
    while (a_.queue.poll() == PollResult::Message) {
    }
  }

  bool start_attempts() {
    unsigned attempts = 0;
    while (true) {
      if (stop_requested()) return false;
      auto r = start_output();
      if (r) break;
      if (cancelled()) return false;
      ++attempts;
      auto text = redact(r.error());
      {
        std::lock_guard lock(a_.health->mutex);
        auto& h = a_.health->health;
        h.retry_count = attempts;
        h.last_error = text;
        h.state = attempts < kStartAttempts ? OutputState::Reconnecting : OutputState::Failed;
      }
      if (attempts >= kStartAttempts) {
        support::log_error(kLog, "[output/{}] start failed after {} attempts: {}", a_.label, kStartAttempts, text);
        discard_queue();
        return false;
      }
      support::log_warn(kLog, "[output/{}] start attempt {} failed: {} (retrying in {})", a_.label, attempts, text,
                        format_backoff(backoff_));
      if (!wait(backoff_)) return false;
      grow_backoff();
    }
    {
      std::lock_guard lock(a_.health->mutex);
      auto& h = a_.health->health;
      h.state = OutputState::OnAir;
      h.last_error.reset();
      h.retry_count = attempts;
      a_.health->connected = true;
    }
    support::log_info(kLog, "[output/{}] started on air", a_.label);
    announce_current_title();
    return true;
  }

  // Sends one non-empty packet; false after a failed send (the output is stopped).
  bool deliver(const SharedPacket& packet) {
    if (!initial_) initial_ = packet;
    auto r = a_.output->send_encoded(*packet);
    if (r) {
      bytes_ += packet->size();
      std::lock_guard lock(a_.health->mutex);
      auto& h = a_.health->health;
      h.bytes_sent = bytes_;
      if (h.state == OutputState::Degraded || h.state == OutputState::Reconnecting) h.state = OutputState::OnAir;
      return true;
    }
    auto text = redact(r.error());
    {
      std::lock_guard lock(a_.health->mutex);
      a_.health->health.last_error = text;
      a_.health->health.state = OutputState::Reconnecting;
      a_.health->connected = false;
    }
    support::log_warn(kLog, "[output/{}] send error: {} — initiating reconnect loop", a_.label, text);
    a_.output->stop();
    return false;
  }

  // Back on air (true) or ended (false).
  bool reconnect() {
    backoff_ = a_.timing.first_backoff;
    for (unsigned attempt = 1;; ++attempt) {
      if (!wait(backoff_)) return false;
      if (stop_requested()) return false;
      grow_backoff();
      bool ok = false;
      auto r = start_output();
      if (!r && cancelled()) return false;
      if (!r) {
        auto text = redact(r.error());
        {
          std::lock_guard lock(a_.health->mutex);
          a_.health->health.last_error = text;
          a_.health->health.retry_count += 1;
        }
        if (attempt < kReconnectAttempts)
          support::log_warn(kLog, "[output/{}] reconnect attempt {} failed (retrying in {})", a_.label, attempt,
                            format_backoff(backoff_));
      } else if (initial_) {
        auto s = a_.output->send_encoded(*initial_);
        if (!s) {
          auto text = redact(s.error());
          support::log_warn(kLog, "[output/{}] failed sending initial headers on reconnect: {}", a_.label, text);
          a_.output->stop();
          std::lock_guard lock(a_.health->mutex);
          a_.health->health.last_error = text;
          a_.health->health.state = OutputState::Reconnecting;
        } else {
          ok = true;
        }
      } else {
        ok = true;
      }
      if (ok) {
        {
          std::lock_guard lock(a_.health->mutex);
          auto& h = a_.health->health;
          h.state = OutputState::OnAir;
          h.last_error.reset();
          h.retry_count += attempt;
          h.reconnect_count += 1;
          a_.health->connected = true;
        }
        support::log_info(kLog, "[output/{}] reconnected successfully on attempt {}", a_.label, attempt);
        announce_current_title();
        return true;
      }
      if (attempt >= kReconnectAttempts) {
        a_.health->set_state(OutputState::Failed);
        support::log_error(kLog, "[output/{}] output failed permanently after {} reconnect attempts", a_.label,
                           kReconnectAttempts);
        discard_queue();
        return false;
      }
    }
  }

  void main_loop() {
    while (true) {
      auto m = a_.queue.recv();
      if (!m) {
        a_.output->stop();
        finish_stopped();
        support::log_info(kLog, "[output/{}] stopped after sending {} bytes", a_.label, bytes_);
        return;
      }
      if (auto* meta = std::get_if<MetadataUpdate>(&*m)) {
        title_ = std::move(*meta);
        announce(*title_);
        continue;
      }
      const auto& packet = std::get<SharedPacket>(*m);
      if (!packet || packet->empty()) continue;
      if (!deliver(packet) && !reconnect()) return;
    }
  }

  EncodedWorkerArgs a_;
  milliseconds backoff_;
  std::uint64_t bytes_ = 0;
  SharedPacket initial_;                 // the stream's first packet, sent again after each reconnection
  bool first_waiting_ = false;           // it came while the output was down and is not yet sent
  std::optional<MetadataUpdate> title_;  // the latest now-playing text
  TitleSender titles_;                   // declared last: its lane ends before the output goes
};

}  // namespace

std::string format_backoff(milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{}s", d.count() / 1000);
  if (d.count() < 1000) return fmt::format("{}ms", d.count());
  return fmt::format("{}s", static_cast<double>(d.count()) / 1000.0);
}

void run_encoded_worker(EncodedWorkerArgs args) {
  Worker(std::move(args)).run();
}

}  // namespace app_lib::broadcast
