// Building and tearing down the back end, shared by the window and velko-cmd,
// so both front doors run the same start-up order and the same close flush.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "lib/command.h"

namespace app_lib::lib {

// Creates the engine and opens the default output device.
// The error is the engine's own text; callers prefix "Failed to initialize audio engine: ".
std::expected<std::shared_ptr<app::AudioEngine>, std::string> create_engine();

// The engine's whole start-up wiring (databases, restore, reporter thread). Its error
// is a failed start: the caller writes it to standard error and ends with 101.
[[nodiscard]] std::expected<void, std::string> wire_engine(app::AudioEngine* engine,
                                                           const std::shared_ptr<support::AppHandle>& app);

// The close-request flush: writes every piece of state to the database synchronously.
void flush_engine(app::AudioEngine* engine);

}  // namespace app_lib::lib
