/*
 * Writes pad and bank records as JSON for the page, and turns a stored pad row into the same pad
 * record. Each field table ties a JSON key to a member, and write_record walks it.
 */
#include "app/soundboard_records.h"

#include "support/json_record.h"

namespace app_lib::app {
namespace {

// A member added to SoundPadInfo stays out of the JSON until it has a line here.
constexpr auto kPadFields = [](auto& p, auto& f) {
  f.field("id", p.id);
  f.field("title", p.title);
  f.field("duration", p.duration);
  f.field("keyboardShortcut", p.keyboard_shortcut);
  f.field("isLooping", p.is_looping);
  f.field("isLoaded", p.is_loaded);
  f.field("bankId", p.bank_id);
  f.field("colorHex", p.color_hex);
  f.field("category", p.category);
  f.field("fadeInMs", p.fade_in_ms);
  f.field("fadeOutMs", p.fade_out_ms);
};

constexpr auto kBankFields = [](auto& b, auto& f) {
  f.field("id", b.id);
  f.field("name", b.name);
  f.field("padCount", b.pad_count);
};

}  // namespace

support::Json SoundPadInfo::to_json() const {
  return support::write_record(*this, kPadFields);
}

support::Json BankInfo::to_json() const {
  return support::write_record(*this, kBankFields);
}

// Values are matched by position, so this list must follow SoundPadInfo's member order. A stored
// fade of 4294967297 ms comes out as 1.
SoundPadInfo pad_info_of(const db::DbCartPad& pad, bool loaded) {
  return SoundPadInfo{pad.id,
                      pad.title,
                      pad.duration_secs,
                      pad.keyboard_shortcut,
                      pad.is_loop,
                      loaded,
                      pad.bank_id,
                      pad.color_hex,
                      pad.category,
                      static_cast<std::uint32_t>(pad.fade_in_ms),
                      static_cast<std::uint32_t>(pad.fade_out_ms)};
}

}  // namespace app_lib::app
