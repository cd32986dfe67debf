/*
 * Runs choose_on_air over a table: a lone playing deck wins wherever the crossfader stands, and
 * with both playing A holds up to and including 0.5, while anything above, or NaN, gives B.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/on_air.h"

using namespace app_lib::app;

// The rule the broadcast's stream title and the now-playing announcement follow.
TEST(OnAir, OnlyPlayingDecksAndTheCrossfaderDecide) {
  struct {
    bool a, b;
    float xf;
    OnAirDeck expect;
  } cases[] = {
      {false, false, 0.0f, OnAirDeck::None}, {true, false, 0.9f, OnAirDeck::A},   {false, true, 0.1f, OnAirDeck::B},
      {true, true, 0.5f, OnAirDeck::A},      {true, true, 0.5001f, OnAirDeck::B}, {true, true, NAN, OnAirDeck::B},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_on_air(c.a, c.b, c.xf), c.expect) << c.a << c.b << c.xf;
}
