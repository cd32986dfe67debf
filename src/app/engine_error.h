// Output-device errors: what opening the engine's output stream can answer. text() is
// what the device commands answer, debug() the form the fatal start-up message carries.
//
//   auto engine = AudioEngine::create();
//   if (!engine) fatal(engine.error().debug());        // "DeviceNotFound(\"Out\")"
//
// Thread contract: a value; any thread.
#pragma once

#include <string>

namespace app_lib::app {

struct EngineError {
  enum class Kind { NoOutputDevice, DeviceNotFound, StreamBuild, StreamPlay };
  Kind kind;
  std::string detail;  // device name or the device layer's own text

  std::string text() const;
  std::string debug() const;
};

}  // namespace app_lib::app
