// What the render benchmarks share: global operator new and delete that count heap
// calls (included by exactly one file of each benchmark binary), and the renderer's
// shared parts made standalone, without an engine.
//
//   #include "render_support.h"                 // once per benchmark binary
//   RenderLinks links = standalone_links();
//   const auto before = heap_calls();  ... ;  heap_calls() - before   // per block: must stay 0
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "audio/render.h"

namespace {
std::atomic<std::uint64_t> g_heap_calls{0};
std::uint64_t heap_calls() {
  return g_heap_calls.load(std::memory_order_relaxed);
}
}  // namespace

// Every form of delete ends in the one unsized operator delete. Neither end is inlined,
// so the compiler sees operator new paired with operator delete, never malloc with
// operator delete or operator new with free.
[[gnu::noinline]] void* operator new(std::size_t n) {
  g_heap_calls.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace {
// Every part a renderer reaches, fresh: decks empty and stopped, no tap, no recorder.
app_lib::audio::RenderLinks standalone_links() {
  using namespace app_lib::audio;
  auto counter = [] { return std::make_shared<std::atomic<std::uint64_t>>(0); };
  RenderLinks links;
  links.graph = std::make_shared<GraphSlot>();
  links.deck_a = DeckControl::create();
  links.deck_b = DeckControl::create();
  links.meters = std::make_shared<MeterSlot>();
  links.monitor_muted = std::make_shared<std::atomic<bool>>(false);
  links.broadcast_running = std::make_shared<std::atomic<bool>>(false);
  links.broadcast_tap = std::make_shared<TapSlot>();
  links.recorder_input = std::make_shared<RecorderInput>();
  for (Counter* c : {&links.tap_warning, &links.dropped_broadcast_frames, &links.last_callback_time_us,
                     &links.overrun_count, &links.max_callback_time_us, &links.oversized_blocks})
    *c = counter();
  return links;
}
}  // namespace
