// The cart wall's records for the page: a pad as the soundboard holds it and a bank
// with its pad count (camelCase keys, in the order written below).
//
//   SoundPadInfo pad = pad_info_of(row, true);
//   pad.to_json();   // {"id":"pad1","title":"Dead Air","duration":1.08,...}
//
// Thread contract: plain values.
#pragma once

#include <cstdint>
#include <string>

#include "db/cart.h"
#include "support/json_value.h"

namespace app_lib::app {

struct SoundPadInfo {
  std::string id;
  std::string title;
  double duration = 0;  // as the pad's source record gives it, not measured
  std::string keyboard_shortcut;
  bool is_looping = false;  // the loop flag when the pad was loaded
  bool is_loaded = false;
  std::string bank_id;
  std::string color_hex;
  std::string category;
  std::uint32_t fade_in_ms = 0;
  std::uint32_t fade_out_ms = 0;

  bool operator==(const SoundPadInfo&) const = default;
  support::Json to_json() const;
};

struct BankInfo {
  std::string id;
  std::string name;
  std::uint64_t pad_count = 0;

  bool operator==(const BankInfo&) const = default;
  support::Json to_json() const;
};

// The record of a stored pad; the fade times keep their low 32 bits.
SoundPadInfo pad_info_of(const db::DbCartPad& pad, bool loaded);

}  // namespace app_lib::app
