// A soundboard manifest: a JSON file of pads and their sound files, grouped in banks
// ({"banks": [{"id", "name", "pads": [...]}]}) or as one flat list ({"sounds": [...]},
// which becomes the one bank "default" named "Default"). The banks form is tried first.
//
//   auto m = read_manifest_text(text);   // expected<Manifest, std::string>
//   for (const auto& pad : m->pads) ...  // every pad in file order, bank ids filled in
//
// A pad (SoundPadSpec) needs id, title, file, duration and keyboardShortcut; bankId,
// colorHex, category, fadeInMs and fadeOutMs are optional. Either record may also be
// written as an array of its values in that order. Unknown keys are ignored; a key
// given twice anywhere makes the document fit neither form.
// Thread contract: pure functions, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/soundboard_records.h"
#include "support/json_value.h"

namespace app_lib::app {

struct SoundPadSpec {
  std::string id;
  std::string title;
  std::string file;  // relative to the manifest's folder unless absolute
  double duration = 0;
  std::string keyboard_shortcut;
  std::string bank_id;
  std::string color_hex;
  std::string category;
  std::uint32_t fade_in_ms = 0;
  std::uint32_t fade_out_ms = 0;

  static std::expected<SoundPadSpec, std::string> read_json(const support::Json& j);
  // The record a pad of the manifest is listed with (never looping).
  SoundPadInfo info(bool loaded) const;
};

struct BankSpec {
  std::string id;
  std::string name;
  std::vector<SoundPadSpec> pads;

  static std::expected<BankSpec, std::string> read_json(const support::Json& j);
};

// The manifest flattened: its banks with the number of pads each names, and every pad
// in order (a pad of a bank that names no bankId takes the bank's id; a pad of the flat
// form that names none belongs to bank "default").
struct Manifest {
  std::vector<BankInfo> banks;
  std::vector<SoundPadSpec> pads;
};

// The JSON reader's syntax error with its place, or
// "data did not match any variant of untagged enum ManifestFile".
std::expected<Manifest, std::string> read_manifest_text(std::string_view text);

}  // namespace app_lib::app
