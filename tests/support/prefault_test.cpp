// Mapping a buffer's pages beside the writer never changes what the writer put there,
// and the huge-page hint leaves the contents alone too.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/huge_pages.h"
#include "support/prefault.h"

using app_lib::support::advise_huge_pages;
using app_lib::support::BackgroundPrefault;

TEST(BackgroundPrefault, WritesRacingTheHelperAllStay) {
  // Big enough that the helper is still mapping pages while the front is written.
  constexpr std::size_t kSamples = std::size_t{48} << 20 >> 2;
  std::vector<float> out;
  out.reserve(kSamples);
  advise_huge_pages(out.data(), out.capacity() * sizeof(float));
  {
    BackgroundPrefault prefault(out.data(), kSamples * sizeof(float));
    for (std::size_t i = 0; i < kSamples; ++i) out.push_back(static_cast<float>(i % 9973) - 4000.0f);
  }
  for (std::size_t i = 0; i < kSamples; ++i) {
    ASSERT_EQ(out[i], static_cast<float>(i % 9973) - 4000.0f) << "sample " << i;
  }
}

TEST(BackgroundPrefault, StopsEarlyAndToleratesOddRanges) {
  std::vector<std::uint8_t> small(100, 7);
  { BackgroundPrefault none(small.data() + 1, 10); }  // no whole page inside: nothing to do
  { BackgroundPrefault none(nullptr, 1 << 20); }
  std::vector<float> big(std::size_t{64} << 20 >> 2, 1.5f);
  { BackgroundPrefault stopped(big.data(), big.size() * sizeof(float)); }  // destroyed at once
  for (float v : big) ASSERT_EQ(v, 1.5f);
  advise_huge_pages(small.data(), small.size());
  for (auto v : small) EXPECT_EQ(v, 7);
}
