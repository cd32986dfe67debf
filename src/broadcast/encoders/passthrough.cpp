/*
 * Copies each block's floats out byte for byte, with no header and nothing carried between blocks.
 */
#include "broadcast/encoders/passthrough.h"

#include <bit>
#include <cstring>

namespace app_lib::broadcast::encoders {

broadcast::Bytes PassthroughEncoder::encode(std::span<const float> samples) {
  broadcast::Bytes out(samples.size() * 4);
  static_assert(std::endian::native == std::endian::little, "byte order of the stream is little-endian");
  // An empty span may hold a null pointer, which memcpy must not receive.
  if (!samples.empty()) std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

}  // namespace app_lib::broadcast::encoders
