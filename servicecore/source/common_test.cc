/*
 * Checks the time, path and thread helpers against fixed values, or against the parts a helper
 * returns with its result. The tests share no state, so they can run in any order.
 */
#include "servicecore/source/common.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

TEST(CommonHelpers, TimeStampIsFourteenDigitsOfLocalTime) {
  std::tm local{};
  local.tm_year = 2015 - 1900;
  // `tm` counts months from 0 and years from 1900, so 10 is November and prints as 11.
  local.tm_mon = 10;
  local.tm_mday = 24;
  local.tm_hour = 10;
  local.tm_min = 15;
  local.tm_sec = 40;
  char out[15];
  FormatTimeStamp(local, out);
  EXPECT_STREQ(out, "20151124101540");

  GetTimeStamp(out);
  EXPECT_EQ(std::strlen(out), 14u);
}

TEST(CommonHelpers, MillisecondsAgreeWithTheirParts) {
  int32_t seconds = 0;
  // A real microsecond part is never -1, so a helper that left it unfilled fails the range check
  // below.
  int32_t microseconds = -1;
  const int64_t ms = GetCurrentMilliseconds(&seconds, &microseconds);
  EXPECT_EQ(ms, static_cast<int64_t>(seconds) * 1000 + microseconds / 1000);
  EXPECT_GE(microseconds, 0);
  EXPECT_LT(microseconds, 1000000);
}

TEST(CommonHelpers, CopyBaseFileNameAlwaysTerminates) {
  struct Case {
    const char* path;
    int length;
    const char* expected;
  };
  const Case cases[] = {
      {"/src/servicecore/common.cc", 64, "common.cc"},
      {"common.cc", 64, "common.cc"},
      {"/a/b/", 64, ""},
      {"/a/abcdef", 6, "abcde"},  // as long as the room: cut, not left open
      {"/a/abcdef", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char out[64];
    // With no zero byte in the buffer beforehand, a missing terminator cannot pass by luck.
    std::memset(out, 'X', sizeof out);
    EXPECT_EQ(CopyBaseFileName(out, c.path, c.length), out);
    EXPECT_STREQ(out, c.expected);
  }
}

TEST(CommonHelpers, CreateYYThreadRunsTheStartFunctionWithItsArgument) {
  std::atomic<int> value{0};
  auto start = [](void* argument) -> void* {
    static_cast<std::atomic<int>*>(argument)->store(42);
    return argument;
  };
  pthread_t thread = CreateYYThread(&value, start, 0);
  ASSERT_NE(thread, 0u);
  void* result = nullptr;
  // The thread writes through the address of `value`, so it must be joined before that local goes
  // away.
  ASSERT_EQ(pthread_join(thread, &result), 0);
  EXPECT_EQ(result, &value);
  EXPECT_EQ(value.load(), 42);
}

}  // namespace
