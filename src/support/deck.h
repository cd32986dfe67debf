// The two decks: the one type a deck travels as, from the command that names it through
// the app subsystems and the audio decks to the playlist engine. A deck is text only at
// the edges: a command's "deck" is read once (exactly "A" is deck A, any other text deck
// B, as the page has always been answered), and a record writes its name.
//
//   support::Deck deck = support::deck_from_text(text);   // "A" -> A; "B", "a", "" -> B
//   event["deck"] = support::deck_name(deck);             // "A" or "B"
//   load_stops_[support::deck_index(deck)]                // A 0, B 1, for per-deck arrays
//
// Thread contract: values and pure functions, any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "support/json_value.h"

namespace app_lib::support {

enum class Deck : unsigned char { A, B };

inline constexpr Deck kDecks[] = {Deck::A, Deck::B};

constexpr Deck deck_from_text(std::string_view text) {
  return text == "A" ? Deck::A : Deck::B;
}

constexpr std::string_view deck_name(Deck deck) {
  return deck == Deck::A ? "A" : "B";
}

constexpr std::size_t deck_index(Deck deck) {
  return deck == Deck::A ? 0 : 1;
}

// A deck read from JSON is its text read as above; anything but a string is refused as
// a string would be.
template <>
struct JsonReader<Deck> {
  static std::expected<Deck, std::string> read(const Json& j) {
    auto text = read_json<std::string>(j);
    if (!text) return std::unexpected(std::move(text.error()));
    return deck_from_text(*text);
  }
};

}  // namespace app_lib::support
