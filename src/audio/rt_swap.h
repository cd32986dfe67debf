// A value the render callback uses and other threads replace whole. A writer prepares
// the next value off the real-time thread and publishes it with one pointer exchange;
// the callback takes it at its next read and leaves the value it let go in a retired
// place, which the next publish (or reclaim) frees. So the callback never allocates,
// frees, locks or waits for a writer, and never sees a value half made.
//
//   RtSwap<Sound> cell(std::make_unique<Sound>());
//   cell.publish(std::make_unique<Sound>(...));        // any non-real-time thread
//   if (auto live = cell.read()) play(*live);           // the render callback
//
// Thread contract: publish(), reclaim() and the destructor run on non-real-time
// threads (publishes are ordered by the cell's own mutex, which the callback never
// takes); the destructor runs when no reader can come any more. read() is wait-free,
// allocation-free and never enters the kernel. One reader at a time: a reader that
// comes while another is inside gets an empty, refused handle (its caller decides what
// a block without the value becomes). A published value is never touched by a
// writer again; the reader may change it (a chain's filter memories).
//
// Why the retired place cannot hold a value back: a publish first leaves its value
// pending, then frees the retired one. A read that finds the retired place still full
// keeps the current value for that read; the publish that left the pending value
// empties the place right after, so the next read takes it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace app_lib::audio {

template <class T>
class RtSwap {
 public:
  explicit RtSwap(std::unique_ptr<T> first = nullptr) : current_(first.release()) {}
  ~RtSwap() {
    delete current_;
    delete pending_.load(std::memory_order_acquire);
    delete retired_.load(std::memory_order_acquire);
  }
  RtSwap(const RtSwap&) = delete;
  RtSwap& operator=(const RtSwap&) = delete;

  // Non-real-time: `next` becomes the value of the next read. A value published before
  // that the reader never took is freed here, and so is the one the reader let go.
  void publish(std::unique_ptr<T> next) {
    std::lock_guard lock(writer_);
    delete pending_.exchange(next.release(), std::memory_order_acq_rel);
    delete retired_.exchange(nullptr, std::memory_order_acq_rel);
  }

  // Non-real-time: frees the value the reader let go, if any.
  void reclaim() {
    std::lock_guard lock(writer_);
    delete retired_.exchange(nullptr, std::memory_order_acq_rel);
  }

  // The reader's hold on the current value; empty when another reader is inside.
  class Reader {
   public:
    Reader() = default;
    Reader(Reader&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)), value_(other.value_) {}
    Reader& operator=(Reader&&) = delete;
    ~Reader() {
      if (cell_) cell_->busy_.store(false, std::memory_order_release);
    }
    T* get() const noexcept { return value_; }
    // The value leaves the cell, which is empty until the next publish; the reader now
    // owns it and must hand it to a non-real-time thread to free (it never frees it).
    T* release() noexcept {
      if (cell_ && cell_->current_ == value_) cell_->current_ = nullptr;
      return std::exchange(value_, nullptr);
    }
    T* operator->() const noexcept { return value_; }
    T& operator*() const noexcept { return *value_; }
    explicit operator bool() const noexcept { return value_ != nullptr; }
    // Empty because another reader was inside (not because the cell holds nothing).
    bool refused() const noexcept { return cell_ == nullptr; }

   private:
    friend class RtSwap;
    Reader(RtSwap* cell, T* value) : cell_(cell), value_(value) {}
    RtSwap* cell_ = nullptr;
    T* value_ = nullptr;
  };

  // Real-time: the current value, after taking the newest published one when there is
  // one. `on_switch(next, previous)` runs once per switch, before `next` is used
  // (previous is null when there was none); it must be real-time safe.
  template <class OnSwitch>
  Reader read(OnSwitch&& on_switch) noexcept {
    if (busy_.exchange(true, std::memory_order_acquire)) return Reader();
    if (pending_.load(std::memory_order_relaxed) != nullptr && retired_.load(std::memory_order_acquire) == nullptr) {
      if (T* next = pending_.exchange(nullptr, std::memory_order_acq_rel)) {
        on_switch(*next, static_cast<T*>(current_));
        if (current_) retired_.store(current_, std::memory_order_release);
        current_ = next;
      }
    }
    return Reader(this, current_);
  }
  Reader read() noexcept {
    return read([](T&, T*) noexcept {});
  }

 private:
  std::mutex writer_;
  std::atomic<T*> pending_{nullptr};
  std::atomic<T*> retired_{nullptr};
  std::atomic<bool> busy_{false};
  T* current_ = nullptr;  // the reader's, behind busy_
};

}  // namespace app_lib::audio
