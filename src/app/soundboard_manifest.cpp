/*
 * Parses a manifest's text into one flat list of pads and a summary of each bank. The parsed tree
 * is first checked for repeated keys, then read as banks and, failing that, as a flat list of
 * sounds. The two field tables give the rules for single records, and the record readers apply
 * them. A document that fits neither form gets one fixed error, so the reason a single record
 * failed is not passed on.
 */
#include "app/soundboard_manifest.h"

#include "support/json_record.h"
#include "support/json_text.h"

namespace app_lib::app {
namespace {

constexpr std::string_view kNoVariant = "data did not match any variant of untagged enum ManifestFile";

// The order of these calls is also the order of values in a pad written as an array, so moving a
// line changes what such a manifest means.
constexpr auto kPadSpecFields = [](auto& p, auto& f) {
  f.required("id", p.id);
  f.required("title", p.title);
  f.required("file", p.file);
  f.required("duration", p.duration);
  f.required("keyboardShortcut", p.keyboard_shortcut);
  f.field("bankId", p.bank_id);
  f.field("colorHex", p.color_hex);
  f.field("category", p.category);
  f.field("fadeInMs", p.fade_in_ms);
  f.field("fadeOutMs", p.fade_out_ms);
};

constexpr auto kBankSpecFields = [](auto& b, auto& f) {
  f.required("id", b.id);
  f.required("name", b.name);
  f.field("pads", b.pads);
};

// Searches depth first, so a repeat inside one pad counts as much as one at the root.
bool any_repeated_key(const support::JsonSourceNode& node) {
  if (!node.duplicates.empty()) return true;
  for (const auto& child : node.children)
    if (any_repeated_key(child)) return true;
  return false;
}

// Null both when the key is missing and when its list cannot be read; the caller treats the two
// alike and tries the next form.
template <class T>
std::optional<std::vector<T>> list_under(const support::Json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end()) return std::nullopt;
  auto list = support::read_json<std::vector<T>>(*it);
  if (!list) return std::nullopt;
  return std::move(*list);
}

}  // namespace

std::expected<SoundPadSpec, std::string> SoundPadSpec::read_json(const support::Json& j) {
  return support::read_record<SoundPadSpec>(j, "struct SoundPadSpec", kPadSpecFields);
}

std::expected<BankSpec, std::string> BankSpec::read_json(const support::Json& j) {
  return support::read_record<BankSpec>(j, "struct BankSpec", kBankSpecFields);
}

// Values are matched to SoundPadInfo by position; the literal false is the loop flag, next to the
// loaded flag.
SoundPadInfo SoundPadSpec::info(bool loaded) const {
  return SoundPadInfo{id,      title,     duration, keyboard_shortcut, false,      loaded,
                      bank_id, color_hex, category, fade_in_ms,        fade_out_ms};
}

std::expected<Manifest, std::string> read_manifest_text(std::string_view text) {
  // Repeated keys are kept here and judged below: anywhere in the document they
  // make it fit neither form.
  auto source = support::JsonSource::parse(text);
  if (!source) return std::unexpected(std::move(source.error()));
  const support::Json& doc = source->value();
  const support::JsonSourceNode* root = source->node(doc);
  if (!doc.is_object() || (root && any_repeated_key(*root))) return std::unexpected(std::string(kNoVariant));

  Manifest m;
  // An empty "banks" list still counts as the banks form: the result is an empty manifest and
  // "sounds" is not looked at.
  if (auto banks = list_under<BankSpec>(doc, "banks")) {
    for (auto& bank : *banks) {
      // A pad counts for the bank that lists it, even when its own bankId names another.
      m.banks.push_back(BankInfo{bank.id, bank.name, bank.pads.size()});
      for (auto& pad : bank.pads) {
        if (pad.bank_id.empty()) pad.bank_id = bank.id;
        m.pads.push_back(std::move(pad));
      }
    }
    return m;
  }
  if (auto sounds = list_under<SoundPadSpec>(doc, "sounds")) {
    m.banks.push_back(BankInfo{"default", "Default", sounds->size()});
    for (auto& pad : *sounds) {
      // Listed with the one bank the flat form has, as the page shows a bank at a time.
      if (pad.bank_id.empty()) pad.bank_id = "default";
      m.pads.push_back(std::move(pad));
    }
    return m;
  }
  return std::unexpected(std::string(kNoVariant));
}

}  // namespace app_lib::app
