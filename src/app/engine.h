// The composition root: makes every subsystem, runs the start-up wiring, hands each
// command family the seams it needs (seams.h), and flushes and stops everything at the
// end. It has no operation of its own beyond that: the command handlers call the
// subsystems, and the subsystems themselves live behind the private parts
// (engine_parts.h, included only by the root's own .cpp files).
//
//   auto engine = AudioEngine::create();             // opens the default output device
//   if (!engine) fatal(engine.error().debug());
//   auto wired = (*engine)->set_app_handle(app);     // start-up wiring: databases, restore, reporter
//   lib::CommandContext ctx(*engine, app.get());     // the seams, for the dispatcher
//   (*engine)->seams().mixer->set_crossfader(0.3f, 1);
//   (*engine)->flush_all();                          // the close request
//
// Thread contract: every method may be called from any non-real-time thread; each
// seam's header states its own. The render callback never sees the engine: it holds
// copies of the shared parts (RenderLinks) and only try-locks them. The lock order
// across subsystems is in engine_parts.h. The destructor stops and joins every thread
// the engine started before anything goes.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/engine_error.h"
#include "app/seams.h"

namespace app_lib::audio {
class AudioHost;
}

namespace app_lib::support {
class AppHandle;
class BackgroundWorker;
}  // namespace app_lib::support

namespace app_lib::app {

class EngineStorage;

class AudioEngine {
 public:
  // Builds the engine and opens the output stream on the host's default output device.
  static std::expected<std::shared_ptr<AudioEngine>, EngineError> create();
  static std::expected<std::shared_ptr<AudioEngine>, EngineError> create(std::shared_ptr<audio::AudioHost> host);
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // ---- application handle and start-up wiring (engine_wiring.cpp) -------------
  // Stores the handle events go through (nothing else of the start-up wiring); null
  // silences every event.
  void attach_app_handle(std::shared_ptr<support::AppHandle> app);
  // The whole start-up wiring: data folder, databases, restore, reporter thread. Its
  // error is a failed start ("Failed to spawn reporter thread: …"), which the front
  // door ends like any other; a database that cannot open is not one (logged, and the
  // studio runs without it).
  [[nodiscard]] std::expected<void, std::string> set_app_handle(const std::shared_ptr<support::AppHandle>& app);
  // The close-request flush (close_flush.h): queue, processing chains, broadcast
  // configuration and session, synchronously.
  void flush_all();

  // The narrow interfaces the command families call; valid while the engine lives.
  const Seams& seams() const { return seams_; }

 private:
  explicit AudioEngine(std::shared_ptr<audio::AudioHost> host);

  struct Parts;  // engine_parts.h
  std::unique_ptr<Parts> parts_;
  Seams seams_;

  // Tests reach the shared parts through the seams and these (tests/common/engine_probe.h).
  friend class EngineProbe;
  struct TestParts {
    EngineStorage& storage;
    support::BackgroundWorker& worker;
    std::function<void(std::uint64_t)> reporter_tick;
  };
  TestParts test_parts();
};

}  // namespace app_lib::app
