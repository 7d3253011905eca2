#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

namespace tessaromedia::test {

// A start on the module's 32-bit millisecond clock from which a run crosses the clock's wrap.
struct WrapStart {
  const char* what;
  uint32_t startMs;
};

// Expects `run` (start ms -> what the run shows) to show from each of `starts` what it showed from
// a start away from the wrap (`away`): only time differences may count.
template <typename Run, typename Shown>
void ExpectTheSameAcrossTheWrap(const Run& run, const Shown& away,
                                std::initializer_list<WrapStart> starts) {
  for (const WrapStart& start : starts) {
    SCOPED_TRACE(start.what);
    EXPECT_EQ(run(start.startMs), away);
  }
}

}  // namespace tessaromedia::test
