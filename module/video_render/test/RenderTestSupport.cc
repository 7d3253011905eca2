/*
 * Computes the colour expected of a flat picture and compares colours channel by channel, ignoring
 * the top byte so that a snapshot's alpha does not matter.
 */
#include "module/video_render/test/RenderTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tessaromedia::test {

uint32_t ShaderColour(int y, int u, int v) {
  const double luma = 1.16438355 * (y / 255.0 - 0.0625);
  const double cb = u / 255.0 - 0.5;
  const double cr = v / 255.0 - 0.5;
  auto channel = [](double value) {
    // Clamping matters for strong colours: (81, 90, 240) gives red 1.001 and green -0.004, which
    // become 255 and 0.
    return static_cast<uint32_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
  };
  return channel(luma + 1.596 * cr) << 16 | channel(luma - 0.391 * cb - 0.813 * cr) << 8 |
         channel(luma + 2.018 * cb);
}

bool NearColour(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    const int difference =
        static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(difference) > tolerance) return false;
  }
  return true;
}

}  // namespace tessaromedia::test
