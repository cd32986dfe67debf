/*
 * Draws a random pool entry whose key lies close to the current one on a wheel of twelve numbers.
 * get_next_harmonic_track reads the current key and each entry's key through parse_camelot, which
 * tries a number with a letter first and then the table of key names. Entries that fit are
 * gathered as pointers into the pool, and any_of draws one of them with the thread's own
 * generator.
 */
#include "library/smart/harmonic.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <random>

#include "support/text.h"

namespace app_lib::library::smart {
namespace {

struct KeyName {
  std::string_view name;
  WheelPosition position;
};

// Numbers along the circle of fifths from C; a key shares its number with its parallel key.
constexpr std::array<KeyName, 68> kKeyNames{{
    {"Cm", {1, 'A'}},   {"C minor", {1, 'A'}},  {"C", {1, 'B'}},         {"C major", {1, 'B'}},
    {"Gm", {2, 'A'}},   {"G minor", {2, 'A'}},  {"G", {2, 'B'}},         {"G major", {2, 'B'}},
    {"Dm", {3, 'A'}},   {"D minor", {3, 'A'}},  {"D", {3, 'B'}},         {"D major", {3, 'B'}},
    {"Am", {4, 'A'}},   {"A minor", {4, 'A'}},  {"A", {4, 'B'}},         {"A major", {4, 'B'}},
    {"Em", {5, 'A'}},   {"E minor", {5, 'A'}},  {"E", {5, 'B'}},         {"E major", {5, 'B'}},
    {"Bm", {6, 'A'}},   {"B minor", {6, 'A'}},  {"B", {6, 'B'}},         {"B major", {6, 'B'}},
    {"F#m", {7, 'A'}},  {"Gbm", {7, 'A'}},      {"F# minor", {7, 'A'}},  {"Gb minor", {7, 'A'}},
    {"F#", {7, 'B'}},   {"Gb", {7, 'B'}},       {"F# major", {7, 'B'}},  {"Gb major", {7, 'B'}},
    {"C#m", {8, 'A'}},  {"Dbm", {8, 'A'}},      {"C# minor", {8, 'A'}},  {"Db minor", {8, 'A'}},
    {"C#", {8, 'B'}},   {"Db", {8, 'B'}},       {"C# major", {8, 'B'}},  {"Db major", {8, 'B'}},
    {"G#m", {9, 'A'}},  {"Abm", {9, 'A'}},      {"G# minor", {9, 'A'}},  {"Ab minor", {9, 'A'}},
    {"G#", {9, 'B'}},   {"Ab", {9, 'B'}},       {"G# major", {9, 'B'}},  {"Ab major", {9, 'B'}},
    {"D#m", {10, 'A'}}, {"Ebm", {10, 'A'}},     {"D# minor", {10, 'A'}}, {"Eb minor", {10, 'A'}},
    {"D#", {10, 'B'}},  {"Eb", {10, 'B'}},      {"D# major", {10, 'B'}}, {"Eb major", {10, 'B'}},
    {"A#m", {11, 'A'}}, {"Bbm", {11, 'A'}},     {"A# minor", {11, 'A'}}, {"Bb minor", {11, 'A'}},
    {"A#", {11, 'B'}},  {"Bb", {11, 'B'}},      {"A# major", {11, 'B'}}, {"Bb major", {11, 'B'}},
    {"Fm", {12, 'A'}},  {"F minor", {12, 'A'}}, {"F", {12, 'B'}},        {"F major", {12, 'B'}},
}};

// "8A", "12b", "+3B": a number from 1 to 12 (at most 255 as written) and the letter.
std::optional<WheelPosition> coded(std::string_view s) {
  // s must not be empty; parse_camelot calls this only for two bytes or more.
  std::string_view digits = s.substr(0, s.size() - 1);
  char letter = s.back();
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A name such as "C major" fails here, as its front part is no number, and parse_camelot then
  // looks it up in the table.
  if (ec != std::errc() || end != digits.data() + digits.size() || value > 255) return std::nullopt;
  if (value < 1 || value > 12) return std::nullopt;
  if (letter == 'a') letter = 'A';
  if (letter == 'b') letter = 'B';
  if (letter != 'A' && letter != 'B') return std::nullopt;
  return WheelPosition{static_cast<std::uint8_t>(value), letter};
}

// Each thread has its own generator, seeded at its first draw, so drawing needs no lock.
std::mt19937_64& thread_random() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

const playlists::PlaylistEntry& any_of(const std::vector<const playlists::PlaylistEntry*>& items) {
  // items must not be empty: the upper bound is inclusive, and size() - 1 would wrap to the
  // largest size_t.
  std::uniform_int_distribution<std::size_t> pick(0, items.size() - 1);
  return *items[pick(thread_random())];
}

}  // namespace

// Names must match in exact case, so "Am" gives 4A and "am" gives nothing, while a code may be
// written "8a" or "8A".
std::optional<WheelPosition> parse_camelot(std::string_view text) {
  std::string_view s = support::trim_view(text);
  if (s.size() >= 2) {
    // The key names in the table are plain ASCII, so returning here loses no match.
    if (static_cast<unsigned char>(s.back()) >= 0x80) return std::nullopt;  // last character takes several bytes
    bool sign_only = s.size() == 2 && (s.front() == '+' || s.front() == '-');
    if (!sign_only)
      if (auto p = coded(s)) return p;
  }
  for (const auto& k : kKeyNames)
    if (k.name == s) return k.position;
  return std::nullopt;
}

std::optional<playlists::PlaylistEntry> get_next_harmonic_track(std::string_view current_key,
                                                                const std::vector<playlists::PlaylistEntry>& pool) {
  if (pool.empty()) return std::nullopt;
  std::vector<const playlists::PlaylistEntry*> compatible;
  if (auto current = parse_camelot(current_key)) {
    for (const auto& e : pool) {
      if (!e.musical_key) continue;
      auto p = parse_camelot(*e.musical_key);
      if (!p) continue;
      // The wheel closes, so 12 and 1 are neighbours although their numbers differ by 11. A
      // current key of 12A accepts 11, 12 and 1 with either letter, since the letter is not
      // compared.
      int d = std::abs(static_cast<int>(p->number) - static_cast<int>(current->number));
      if (d == 0 || d == 1 || d == 11) compatible.push_back(&e);
    }
  }
  // The list is also empty when the current key could not be read. The whole pool then takes part,
  // so only an empty pool gives no track.
  if (compatible.empty())
    for (const auto& e : pool) compatible.push_back(&e);
  return any_of(compatible);
}

}  // namespace app_lib::library::smart
