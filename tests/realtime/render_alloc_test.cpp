// The render callback never allocates or frees: this binary replaces the global
// operator new and delete with versions that count what the armed thread does, and
// runs the engine's own callback (through the test host) with both decks playing, a
// real broadcast draining the tap and the recorder input fed, at every usual block
// size and at one above the renderer's limit; with every chain edited meanwhile; and
// with every pad voice playing while another thread replaces their sounds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>
#include <vector>

#include "../common/engine_probe.h"
#include "../common/fake_host.h"
#include "../common/temp_home.h"
#include "app/broadcast_control.h"
#include "app/chains.h"
#include "app/live_inputs.h"
#include "app/deck_mixer.h"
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

// The engine over the test host, with the studio monitor on.
std::shared_ptr<app::AudioEngine> engine_over(const std::shared_ptr<FakeHost>& host) {
  auto created = app::AudioEngine::create(host);
  if (!created) {
    ADD_FAILURE() << created.error().text();
    return nullptr;
  }
  (*created)->seams().mixer->set_mon_enabled(true);
  return *created;
}

// Heap calls made by one device block on this thread.
std::uint64_t heap_calls_of_block(FakeHost::Stream& stream, std::vector<float>& device) {
  const std::uint64_t before = g_heap_calls.load();
  t_counting = true;
  stream.pump_into(device);
  t_counting = false;
  return g_heap_calls.load() - before;
}

// An engine over `host` with the studio monitor on and deck A playing a tone.
std::shared_ptr<app::AudioEngine> engine_playing_deck_a(const std::shared_ptr<FakeHost>& host, float level) {
  auto created = app::AudioEngine::create(host);
  EXPECT_TRUE(created) << created.error().text();
  if (!created) return nullptr;
  auto engine = *created;
  engine->seams().mixer->set_mon_enabled(true);
  probe(engine).deck_a->load_buffer(tone(48000 * 30, level));
  probe(engine).deck_a->play();
  return engine;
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
  auto engine = engine_playing_deck_a(host, 0.4f);
  ASSERT_TRUE(engine);
  auto p = probe(engine);
  engine->seams().mixer->set_crossfader(0.5f, 1);
  p.deck_b->load_buffer(tone(48000 * 30, 0.3f));
  p.deck_b->play();

  // A real broadcast: MP3 into a file, the encoder thread draining the tap.
  const std::filesystem::path folder = home.root();
  auto cfg = broadcast::read_broadcast_cfg_json(
      R"({"encoder":{"encoder_type":"mp3","bitrate_kbps":128,"quality":3,"bits_per_sample":16,"bit_depth":16},"outputs":[{"id":"f","output_type":"file",)"
      R"("label":"F","enabled":true,"output_dir":")" +
      folder.string() + R"(","file_path":"show.mp3"}]})");
  ASSERT_TRUE(cfg) << cfg.error();
  ASSERT_TRUE(engine->seams().broadcast->configure(*cfg));
  ASSERT_TRUE(engine->seams().broadcast->start());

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
  EXPECT_TRUE(engine->seams().broadcast->status().running);
  engine->seams().broadcast->stop();
  std::error_code ec;
  EXPECT_GT(std::filesystem::file_size(folder / "show.mp3", ec), 0u);
}

TEST(RenderCallbackHeap, TheMasterChainAllocatesNothingInTheCallback) {
  velko_test::TempHome home(velko_test::TempHome::Env::Set, "velko-rt-chain");
  auto host = FakeHost::studio();
  auto engine = engine_playing_deck_a(host, 0.9f);
  ASSERT_TRUE(engine);
  // Every effect once, so each one's process() runs on the armed thread.
  auto loaded = engine->seams().chains->load_dsp_config(
      R"({"chain":[{"type":"noise_gate"},{"type":"highpass"},{"type":"lowpass"},{"type":"equalizer","band2_gain":6},)"
      R"({"type":"graphic_eq"},{"type":"compressor"},{"type":"stereo_enhancer"},{"type":"limiter","ceiling":-3}]})");
  ASSERT_TRUE(loaded && loaded->empty()) << (loaded ? *loaded : loaded.error());

  auto* stream = host->running();
  ASSERT_NE(stream, nullptr);
  for (std::size_t frames : {64u, 256u, 512u, 1024u, 4096u, 6000u}) {
    std::vector<float> device(2 * frames);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(heap_calls_of_block(*stream, device), 0u) << frames << " frames";
    float peak = 0;
    for (float s : device) peak = std::max(peak, std::abs(s));
    EXPECT_LE(peak, 0.7080f) << "the chain ran: the limiter holds -3 dBFS";
  }
}

TEST(RenderCallbackHeap, EditsOfEveryChainNeitherAllocateInTheCallbackNorLeaveABlockUnprocessed) {
  velko_test::TempHome home(velko_test::TempHome::Env::Set, "velko-rt-edits");
  auto host = FakeHost::studio();
  auto engine = engine_playing_deck_a(host, 0.9f);
  ASSERT_TRUE(engine);
  engine->seams().mixer->set_crossfader(0.0f, 1);
  // A long chain, so that building it takes a while: the old way built it under the
  // lock the callback needed.
  std::string master = R"({"chain":[{"type":"highpass"},{"type":"equalizer","band2_gain":6},{"type":"compressor"},)";
  for (int i = 0; i < 12; ++i) master += R"({"type":"graphic_eq","band1_gain":1},)";
  master += R"({"type":"limiter","ceiling":-3}]})";
  ASSERT_TRUE(engine->seams().chains->load_dsp_config(master));
  for (std::size_t slot = 0; slot < 8; ++slot)
    ASSERT_TRUE(engine->seams().chains->load_mic_dsp_preset(slot, "broadcast_voice"));

  // Edits of every kind, as fast as they come: parameters, whole loads, effects added
  // and removed, slot presets and bypasses. The limiter stays last at -3 dBFS.
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> edits{0};
  std::thread editor([&] {
    for (std::uint64_t n = 0; !stop.load(); ++n, edits.fetch_add(1)) {
      const std::size_t slot = n % 8;
      switch (n % 6) {
        case 0:
          (void)engine->seams().chains->dsp_set_param(1, "band2_gain", static_cast<float>(n % 12));
          break;
        case 1:
          (void)engine->seams().chains->load_dsp_config(master);
          break;
        case 2:
          (void)engine->seams().chains->dsp_set_param(15, "release_ms", n % 2 ? 20.0f : 80.0f);
          break;
        case 3:
          (void)engine->seams().chains->mic_dsp_set_param(slot, 1, "freq", 60.0f + static_cast<float>(n % 40));
          break;
        case 4:
          (void)engine->seams().chains->load_mic_dsp_preset(slot, n % 2 ? "podcast" : "broadcast_voice");
          break;
        case 5:
          engine->seams().chains->set_mic_dsp_enabled(slot, n % 2 == 0);
          break;
      }
    }
  });

  auto* stream = host->running();
  ASSERT_NE(stream, nullptr);
  std::vector<float> device(2 * 256);
  for (int i = 0; i < 40; ++i) (void)heap_calls_of_block(*stream, device);  // past the gain ramp
  std::size_t unlimited = 0;
  // At least 4000 blocks, and on until 2000 edits have been made meanwhile.
  for (std::size_t i = 0; i < 4000 || (edits.load() < 2000 && i < 50'000'000); ++i) {
    ASSERT_EQ(heap_calls_of_block(*stream, device), 0u) << "block " << i;
    float peak = 0;
    for (float s : device) peak = std::max(peak, std::abs(s));
    unlimited += peak > 0.7080f;
  }
  stop = true;
  editor.join();
  EXPECT_EQ(unlimited, 0u) << "blocks past the limiter's -3 dBFS during " << edits.load() << " edits";
  EXPECT_GE(edits.load(), 2000u);
}

TEST(RenderCallbackHeap, NoBlockAllocatesWithThirtyTwoPadsWhileTheirSoundsAreReplaced) {
  velko_test::TempHome home(velko_test::TempHome::Env::Set, "velko-rt-pads");
  auto host = FakeHost::studio();
  auto engine = engine_over(host);
  ASSERT_TRUE(engine);
  auto p = probe(engine);
  auto sound = [](std::size_t frames) {
    return audio::PadSound::of(std::make_shared<const std::vector<float>>(2 * frames, 0.01f));
  };
  for (std::size_t i = 0; i < audio::kMaxPads; ++i) {
    p.pad_voices->players[i].install(sound(300 + 97 * i), i % 2 == 0, 1.0f);
    p.pad_voices->players[i].trigger();
  }
  // Another thread keeps giving the voices new sounds: the old ones must never be
  // released on the callback's thread.
  std::atomic<bool> stop{false};
  std::thread loader([&] {
    for (std::size_t round = 0; !stop.load(); ++round) {
      auto& voice = p.pad_voices->players[round % audio::kMaxPads];
      voice.install(sound(200 + round % 1000), true, 1.0f);
      voice.trigger();
    }
  });
  auto* stream = host->running();
  ASSERT_NE(stream, nullptr);
  for (std::size_t frames : {64u, 256u, 512u, 1024u, 4096u}) {
    std::vector<float> device(2 * frames);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(heap_calls_of_block(*stream, device), 0u) << frames << " frames";
  }
  stop = true;
  loader.join();
}

TEST(RenderCallbackHeap, LiveInputsCaptureSlotsPreFadeListenAndItsPreviewAllocateNothing) {
  velko_test::TempHome home(velko_test::TempHome::Env::Set, "velko-rt-inputs");
  auto host = FakeHost::studio();
  host->list.devices.push_back(FakeHost::input("Line", 1));
  auto slow = FakeHost::input("Slow");  // takes only 44.1 kHz: its capture resamples
  slow.input_ranges = std::vector<audio::ConfigRange>{{2, 44100, 44100, {}, audio::SampleFormat::F32}};
  host->list.devices.push_back(slow);
  auto engine = engine_playing_deck_a(host, 0.5f);
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->seams().inputs->open_mic(0, std::string("Mic")));
  ASSERT_TRUE(engine->seams().inputs->open_mic(1, std::string("Line")));
  ASSERT_TRUE(engine->seams().inputs->open_mic(2, std::string("Slow")));
  ASSERT_TRUE(engine->seams().chains->add_mic_dsp_processor(0, "compressor"));
  ASSERT_TRUE(engine->seams().inputs->select_pfl_device("Out B"));
  engine->seams().inputs->set_pfl(app_lib::support::Deck::A, true);
  engine->seams().inputs->set_pfl_split_cue(true);
  // A segue preview on the cue too, its incoming track starting inside the blocks below.
  (void)probe(engine).inputs.pfl->preview.install(
      audio::CueSegue{tone(48000 * 30, 0.2f).samples, 48000, tone(48000 * 30, 0.1f).samples, 3000});
  // The PFL stream is the newest: the programme is found by its device.
  FakeHost::Stream *pfl = nullptr, *stream = nullptr;
  for (auto* s : host->streams) {
    if (s->key == "out:Out B") pfl = s;
    if (s->key == "out:Out A" && s->playing) stream = s;
  }
  ASSERT_NE(pfl, nullptr);
  ASSERT_NE(stream, nullptr);
  std::vector<FakeHost::InputStream*> inputs = {host->input_of("in:Mic"), host->input_of("in:Line"),
                                                host->input_of("in:Slow")};
  for (auto* in : inputs) ASSERT_NE(in, nullptr);
  for (std::size_t frames : {64u, 480u, 1024u, 2048u}) {
    std::vector<float> device(2 * frames), cue(2 * frames);
    std::vector<std::vector<float>> captured;
    // A square wave at 6 kHz, which the rumble filter lets through.
    for (auto* in : inputs) {
      auto& block = captured.emplace_back(frames * in->config.channels);
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = (i / in->config.channels / 4) % 2 ? 0.25f : -0.25f;
    }
    for (int i = 0; i < 20; ++i) {
      const std::uint64_t before = g_heap_calls.load();
      t_counting = true;
      for (std::size_t k = 0; k < inputs.size(); ++k) inputs[k]->feed(captured[k]);
      stream->pump_into(device);
      pfl->pump_into(cue);
      t_counting = false;
      ASSERT_EQ(g_heap_calls.load() - before, 0u) << frames << " frames";
    }
    EXPECT_GT(engine->seams().mixer->meter_snapshot().values[18], 0.0f) << "mic1 was heard";
    EXPECT_GT(std::abs(cue[2 * (frames - 1)]), 0.0f) << "the cue was heard";
  }
}
