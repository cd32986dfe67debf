// The render callback never allocates or frees: this binary replaces the global
// operator new and delete with versions that count what the armed thread does, and
// runs the engine's own callback (through the test host) with both decks playing, a
// real broadcast draining the tap and the recorder input fed, at every usual block
// size and at one above the renderer's limit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>
#include <vector>

#include "../common/engine_probe.h"
#include "../common/fake_host.h"
#include "../common/temp_home.h"
#include "app/engine.h"
#include "broadcast/config.h"
#include "support/frame_channel.h"

namespace {

// Only the thread that armed itself is counted: the encoder, the output worker and
// gtest allocate as they please meanwhile.
thread_local bool t_counting = false;
std::atomic<std::uint64_t> g_heap_calls{0};

[[gnu::noinline]] void* counted_new(std::size_t n, std::size_t align = 0) {
  if (t_counting) g_heap_calls.fetch_add(1, std::memory_order_relaxed);
  void* p = align ? std::aligned_alloc(align, (n + align - 1) / align * align) : std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

// Every form of delete ends in the one unsized operator delete, and neither end is
// inlined, so the compiler sees operator new paired with operator delete.
[[gnu::noinline]] void* operator new(std::size_t n) {
  return counted_new(n);
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
[[gnu::noinline]] void* operator new(std::size_t n, std::align_val_t a) {
  return counted_new(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return operator new(n, a);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p && t_counting) g_heap_calls.fetch_add(1, std::memory_order_relaxed);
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
void operator delete(void* p, std::align_val_t) noexcept {
  operator delete(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  operator delete(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  operator delete(p);
}
// The nothrow forms too: a sanitizer's runtime provides its own, which would hand out
// memory this file's delete then frees as if it came from malloc (and would go uncounted).
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return operator new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
  return operator new(n, t);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return operator new(n, a);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept {
  return operator new(n, a, t);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  operator delete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  operator delete(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  operator delete(p);
}

using namespace app_lib;
using velko_test::FakeHost;
using velko_test::probe;

namespace {

audio::DeckBuffer tone(std::size_t frames, float level) {
  std::vector<float> s(2 * frames);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = level * static_cast<float>((i % 200) / 100.0 - 1.0);
  return audio::DeckBuffer::from_samples("/music/tone.wav", std::move(s), 48000);
}

// Heap calls made by one device block on this thread.
std::uint64_t heap_calls_of_block(FakeHost::Stream& stream, std::vector<float>& device) {
  const std::uint64_t before = g_heap_calls.load();
  t_counting = true;
  stream.pump_into(device);
  t_counting = false;
  return g_heap_calls.load() - before;
}

}  // namespace

TEST(RenderCallbackHeap, TheCountingOperatorsSeeAnAllocationOnTheArmedThread) {
  // The check below is only worth something if an allocation would show.
  const std::uint64_t before = g_heap_calls.load();
  t_counting = true;
  auto* p = new std::vector<float>(16);
  delete p;
  t_counting = false;
  EXPECT_EQ(g_heap_calls.load() - before, 4u);  // the vector, its storage, and both frees
}

TEST(RenderCallbackHeap, NoBlockAllocatesWithBothDecksTheBroadcastAndTheRecorder) {
  velko_test::TempHome home(velko_test::TempHome::Env::Set, "velko-rt-alloc");
  auto host = FakeHost::studio();
  auto created = app::AudioEngine::create(host);
  ASSERT_TRUE(created) << created.error().text();
  auto engine = *created;
  auto p = probe(engine);
  engine->set_mon_enabled(true);
  engine->set_crossfader(0.5f, 1);
  p.deck_a->load_buffer(tone(48000 * 30, 0.4f));
  p.deck_b->load_buffer(tone(48000 * 30, 0.3f));
  p.deck_a->play();
  p.deck_b->play();

  // A real broadcast: MP3 into a file, the encoder thread draining the tap.
  const std::filesystem::path folder = home.root();
  auto cfg = broadcast::read_broadcast_cfg_json(
      R"({"encoder":{"encoder_type":"mp3","bitrate_kbps":128,"quality":3,"bits_per_sample":16,"bit_depth":16},"outputs":[{"id":"f","output_type":"file",)"
      R"("label":"F","enabled":true,"output_dir":")" +
      folder.string() + R"(","file_path":"show.mp3"}]})");
  ASSERT_TRUE(cfg) << cfg.error();
  engine->configure_broadcast(*cfg);
  ASSERT_TRUE(engine->start_broadcast());

  // The recorder's input, drained by a thread of the test.
  auto recorder = std::make_shared<support::FrameChannel>(64, 16384);
  {
    std::lock_guard lock(p.recorder_input->mutex);
    p.recorder_input->frames = recorder;
  }
  p.recorder_input->active.store(true);
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> recorded{0};
  std::thread drain([&] {
    support::Frame f;
    while (!stop.load())
      if (recorder->pop_wait(f, std::chrono::milliseconds(5))) ++recorded;
  });

  auto* stream = host->running();
  ASSERT_NE(stream, nullptr);
  for (std::size_t frames : {64u, 128u, 256u, 441u, 480u, 512u, 1000u, 1024u, 2048u, 4096u, 6000u}) {
    std::vector<float> device(2 * frames);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(heap_calls_of_block(*stream, device), 0u) << frames << " frames";
  }
  EXPECT_EQ(p.oversized_blocks->load(), 20u);  // the 6000-frame blocks, each rendered in two pieces

  stop = true;
  drain.join();
  EXPECT_GT(recorded.load(), 0u);
  EXPECT_GT(p.deck_a->position.load(), 0u);
  EXPECT_TRUE(engine->broadcast_status().running);
  engine->stop_broadcast();
  std::error_code ec;
  EXPECT_GT(std::filesystem::file_size(folder / "show.mp3", ec), 0u);
}
