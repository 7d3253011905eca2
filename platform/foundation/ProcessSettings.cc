#include "platform/foundation/ProcessSettings.h"

#include <malloc.h>

#include <cstdlib>

namespace platform {

void applyApplicationProcessSettings() {
  // glibc maps blocks above a threshold of its own, hands memory freed at a heap's top back to the
  // system and keeps a heap per thread, so the next block of that size faults every page in anew:
  // a video call's start makes its encoder twice, megabytes each. One heap for all threads,
  // blocks up to 32 MB from it and up to 64 MB kept free at its top.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // Mesa's software rasteriser leaves AVX-512 out: its shaders built for it draw slower than with
  // AVX2 alone, to the same pixels; elsewhere a no-op. Only where the environment names none, so
  // that a run can choose its own; the program's children inherit it.
  setenv("GALLIUM_OVERRIDE_CPU_CAPS", "avx", /*overwrite=*/0);
}

}  // namespace platform
