// Chooses the one shared encoder of a pipeline by the configured encoder type
// (exact, case-sensitive), with its settings clamped to what the codec accepts.
//
//   auto enc = make_encoder(cfg.encoder);   // expected<unique_ptr<Encoder>, std::string>
//
// Thread contract: any thread.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "broadcast/config.h"
#include "broadcast/encoder.h"

namespace app_lib::broadcast::encoders {

std::expected<std::unique_ptr<broadcast::Encoder>, std::string> make_encoder(const broadcast::BroadcastEncoderCfg& cfg);

}  // namespace app_lib::broadcast::encoders
