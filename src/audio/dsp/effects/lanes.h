// Up to four channels of a frame side by side in one vector register, so the effects
// work the channels of a frame at once (each lane keeps the exact arithmetic of one
// channel), and the base-2 logarithm and power the compressor needs per sample,
// inlined for four lanes.
//
//   for_each_lane_group(channels, [&](std::size_t first, auto lanes) {
//     constexpr std::size_t n = decltype(lanes)::value;       // 1 to 4 channels in this group
//     for (float* s = block + first; frames--; s += channels) store_lanes<n>(s, 0.5f * load_lanes<n>(s));
//   });
//
// log2_lanes takes positive normal numbers (its callers floor their input); its
// results and exp2_lanes' are within a few units in the last place of the exact ones.
// Thread contract: pure functions, real-time safe.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace app_lib::audio::dsp::effects {

using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
inline constexpr std::size_t kLanes = 4;

template <std::size_t N>
inline F4 load_lanes(const float* s) {
  static_assert(N >= 1 && N <= kLanes);
  if constexpr (N == 1)
    return F4{s[0], 0.0f, 0.0f, 0.0f};
  else if constexpr (N == 2)
    return F4{s[0], s[1], 0.0f, 0.0f};
  else if constexpr (N == 3)
    return F4{s[0], s[1], s[2], 0.0f};
  else
    return F4{s[0], s[1], s[2], s[3]};
}

template <std::size_t N>
inline void store_lanes(float* s, F4 v) {
  for (std::size_t i = 0; i < N; ++i) s[i] = v[i];
}

// Calls fn(first channel, std::integral_constant<std::size_t, lanes>) for each group
// of up to four consecutive channels, so each group's loop knows its width.
template <class Fn>
inline void for_each_lane_group(std::size_t channels, Fn&& fn) {
  std::size_t first = 0;
  for (; first + kLanes <= channels; first += kLanes) fn(first, std::integral_constant<std::size_t, 4>{});
  switch (channels - first) {
    case 1:
      fn(first, std::integral_constant<std::size_t, 1>{});
      break;
    case 2:
      fn(first, std::integral_constant<std::size_t, 2>{});
      break;
    case 3:
      fn(first, std::integral_constant<std::size_t, 3>{});
      break;
    default:
      break;
  }
}

inline F4 splat(float v) {
  return F4{v, v, v, v};
}

// Lane by lane a > b ? a : b (one instruction on x86-64, which the compiler does not
// find from the comparison by itself).
inline F4 max_lanes(F4 a, F4 b) {
#if defined(__SSE__)
  return __builtin_ia32_maxps(a, b);
#else
  return a > b ? a : b;
#endif
}

// log2(x) for positive normal x: exponent plus log2 of the mantissa reduced to
// [√½, √2), by the odd series of atanh (error below 1e-8 of the result there).
inline F4 log2_lanes(F4 x) {
  const I4 bits = std::bit_cast<I4>(x);
  I4 exponent = ((bits >> 23) & 0xff) - 127;
  F4 m = std::bit_cast<F4>((bits & 0x007fffff) | 0x3f800000);  // [1, 2)
  const I4 high = m > 1.41421356f;                             // -1 where true
  m = high ? m * 0.5f : m;
  exponent -= high;
  const F4 t = (m - 1.0f) / (m + 1.0f);
  const F4 t2 = t * t;
  constexpr float kTwoOverLn2 = 2.8853900817779268f;
  const F4 series = t * (1.0f + t2 * (1.0f / 3 + t2 * (1.0f / 5 + t2 * (1.0f / 7 + t2 * (1.0f / 9)))));
  return __builtin_convertvector(exponent, F4) + kTwoOverLn2 * series;
}

// 2^y for -126 <= y < 127 (the normal powers): the nearest whole power times
// e^(f·ln 2) for the remaining |f| <= ½ by its Taylor series to degree 7.
inline F4 exp2_lanes(F4 y) {
  const F4 half = y >= 0.0f ? splat(0.5f) : splat(-0.5f);
  const I4 n = __builtin_convertvector(y + half, I4);  // rounded to the nearest whole number
  const F4 z = (y - __builtin_convertvector(n, F4)) * 0.69314718f;
  const F4 poly =
      1.0f + z * (1.0f + z * (0.5f + z * (1.0f / 6 +
                                          z * (1.0f / 24 + z * (1.0f / 120 + z * (1.0f / 720 + z * (1.0f / 5040)))))));
  return poly * std::bit_cast<F4>((n + 127) << 23);
}

}  // namespace app_lib::audio::dsp::effects
