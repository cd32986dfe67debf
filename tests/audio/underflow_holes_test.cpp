// Underflow notices to holes: the notices of two streams, each stream counted on its own
// counter, as the sound server sends them. The first case is what a null sink sent for
// six 300 ms stalls of one stream's client beside a second, healthy stream (a capture of
// the monitor in a run like it showed six gaps, one per stall); the others are the ways
// one dry spell is told twice, and the ways two holes stay two.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/underflow_holes.h"

using namespace app_lib::audio;

namespace {

enum class Stream { Programme, Pfl };

struct Notice {
  Stream stream;
  std::int64_t index;  // bytes, -1: not given
  std::uint64_t at_us;
};

struct Case {
  const char* name;
  std::vector<Notice> notices;
  std::uint64_t programme_holes;
  std::uint64_t pfl_holes;
};

constexpr Stream P = Stream::Programme;
constexpr Stream F = Stream::Pfl;

const std::vector<Case> kCases = {
    {"six stalls, each told again once the catch-up arrives",
     {{P, 9984, 2'237'000},
      {P, 119608, 2'240'000},
      {P, 230808, 2'813'000},
      {P, 340688, 2'818'000},
      {P, 812152, 4'326'000},
      {P, 921736, 4'330'000},
      {P, 1383976, 5'815'000},
      {P, 1493560, 5'817'000},
      {P, 1964792, 7'327'000},
      {P, 2074376, 7'330'000},
      {P, 2536368, 8'815'000},
      {P, 2645952, 8'818'000}},
     6,
     0},
    {"a rewind replays the stalled stream and it runs dry at the same place",
     {{P, 40000, 1'000'000}, {P, 40000, 1'200'000}, {P, 40000, 1'900'000}},
     1,
     0},
    {"the second stream's holes at the same moments are its own",
     {{P, 9984, 1'000'000},
      {F, 9984, 1'000'000},
      {P, 119608, 1'003'000},
      {F, 20000, 1'001'000},
      {F, 500000, 3'000'000}},
     1,
     2},
    {"holes one buffer and more apart stay apart",
     {{P, 10000, 1'000'000},
      {P, 30000, 1'060'000},
      {P, 50000, 1'200'000},
      {F, 10000, 1'000'000},
      {F, 20000, 1'051'000}},
     3,
     2},
    {"a server that gives no place: the time alone",
     {{P, -1, 1'000'000}, {P, -1, 1'004'000}, {P, -1, 2'000'000}, {F, -1, 2'000'000}},
     2,
     1},
};

TEST(UnderflowHoles, EachCounterCountsTheHolesOfItsOwnStream) {
  for (const auto& c : kCases) {
    auto programme = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto pfl = std::make_shared<std::atomic<std::uint64_t>>(0);
    UnderflowHoles programme_holes(programme), pfl_holes(pfl);
    for (const auto& n : c.notices) (n.stream == P ? programme_holes : pfl_holes).notice(n.index, n.at_us);
    EXPECT_EQ(programme->load(), c.programme_holes) << c.name;
    EXPECT_EQ(pfl->load(), c.pfl_holes) << c.name;
  }
}

TEST(UnderflowHoles, AReopenedStreamAddsItsHolesToTheSameCounter) {
  // A new stream starts its positions from zero again: its first notice is a hole even
  // at the old stream's last place and time.
  auto programme = std::make_shared<std::atomic<std::uint64_t>>(0);
  UnderflowHoles first(programme);
  first.notice(9984, 1'000'000);
  UnderflowHoles second(programme);
  second.notice(9984, 1'000'000);
  second.notice(9984, 1'002'000);
  EXPECT_EQ(programme->load(), 2u);
}

}  // namespace
