/*
 * Pins how text becomes a Deck: the exact text "A" gives deck A, and the other strings tried, even
 * an empty one, fall to deck B without an error. JSON that is not a string fails with the string
 * reader's own message.
 */
#include <gtest/gtest.h>

#include "support/deck.h"

using namespace app_lib::support;

TEST(DeckNaming, OnlyCapitalAIsDeckAAndEachDeckWritesItsName) {
  EXPECT_EQ(deck_from_text("A"), Deck::A);
  for (const char* text : {"B", "a", "A ", "", "deckA"}) EXPECT_EQ(deck_from_text(text), Deck::B) << text;
  EXPECT_EQ(deck_name(Deck::A), "A");
  EXPECT_EQ(deck_name(Deck::B), "B");
  EXPECT_EQ(deck_index(Deck::A), 0u);
  EXPECT_EQ(deck_index(Deck::B), 1u);
}

TEST(DeckNaming, ReadFromJsonAsItsTextWithTheStringsRefusal) {
  EXPECT_EQ(read_json<Deck>(Json("A")).value(), Deck::A);
  EXPECT_EQ(read_json<Deck>(Json("b")).value(), Deck::B);
  for (const Json& bad : {Json(1), Json(nullptr), Json::array()})
    EXPECT_EQ(read_json<Deck>(bad).error(), read_json<std::string>(bad).error()) << bad.dump();
}
