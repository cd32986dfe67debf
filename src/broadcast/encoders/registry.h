// Chooses the one shared encoder of a pipeline by the configured encoder kind for the
// engine's sample rate; a type that names no kind is refused by its text. An MP3 bit
// rate is clamped to 32..320 kb/s and then taken to a rate MP3 has at the engine's rate
// (logged when that differs from the configured one); quality is limited to what LAME
// takes.
//
//   auto enc = make_encoder(cfg.encoder, 48000);   // expected<unique_ptr<Encoder>, std::string>
//
// Thread contract: any thread.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "broadcast/config.h"
#include "broadcast/encoder.h"

namespace app_lib::broadcast::encoders {

std::expected<std::unique_ptr<broadcast::Encoder>, std::string> make_encoder(const broadcast::BroadcastEncoderCfg& cfg,
                                                                             std::uint32_t sample_rate);

}  // namespace app_lib::broadcast::encoders
