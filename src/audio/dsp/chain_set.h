// The engine's nine processing chains as the render callback reaches them: the master
// chain over the device block and one chain per live-input slot over that slot's
// stereo block. The slots are made once and never replaced.
//
//   ChainSet chains;                                  // nine empty, enabled chains
//   chains.init_for_stream(48000, 2);                 // every opening of the output stream
//   chains.master->process(device_block);             // the render callback
//
// Thread contract: the members are shared parts fixed at construction; each chain
// is its own store (chain_store.h). init_for_stream runs on a non-real-time thread and
// edits one chain at a time.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "audio/dsp/chain_store.h"

namespace app_lib::audio::dsp {

inline constexpr std::size_t kSlotChains = 8;
// A slot's block is always interleaved stereo, whatever the device's layout.
inline constexpr std::uint8_t kSlotChannels = 2;

struct ChainSet {
  std::shared_ptr<ChainStore> master = std::make_shared<ChainStore>();
  std::array<std::shared_ptr<ChainStore>, kSlotChains> slots = make_slots();

  // The master chain follows the stream's channel count; the slot chains stay stereo.
  void init_for_stream(std::uint32_t rate, std::uint16_t channels) const {
    const auto master_channels = static_cast<std::uint8_t>(std::min<std::uint16_t>(channels, 255));
    master->edit([&](DSPChain& chain) { chain.init(rate, master_channels); });
    for (const auto& slot : slots) slot->edit([&](DSPChain& chain) { chain.init(rate, kSlotChannels); });
  }

 private:
  static std::array<std::shared_ptr<ChainStore>, kSlotChains> make_slots() {
    std::array<std::shared_ptr<ChainStore>, kSlotChains> out;
    for (auto& s : out) s = std::make_shared<ChainStore>();
    return out;
  }
};

}  // namespace app_lib::audio::dsp
