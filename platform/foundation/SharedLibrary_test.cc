/*
 * Opens zlib while the program runs and calls one of its functions through a resolved pointer,
 * then checks that a failed open or lookup names the missing library or symbol in its error text.
 */
#include "platform/foundation/SharedLibrary.h"

#include <zlib.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SharedLibrary, CallsAFunctionOfTheOpenedLibrary) {
  std::string error;
  std::optional<SharedLibrary> zlib = SharedLibrary::open("libz.so.1", error);
  ASSERT_TRUE(zlib) << error;
  decltype(&::crc32) checksum = nullptr;
  ASSERT_TRUE(zlib->resolve("crc32", checksum, error)) << error;
  const char text[] = "123456789";
  // The CRC-32 check value of the digits 1 to 9.
  EXPECT_EQ(checksum(0, reinterpret_cast<const Bytef*>(text), 9), 0xCBF43926u);
  // Success leaves the error text as it was, still empty here.
  EXPECT_TRUE(error.empty());
}

TEST(SharedLibrary, FailuresNameWhatIsMissing) {
  std::string error;
  EXPECT_FALSE(SharedLibrary::open("libpalvor-absent.so.1", error));
  EXPECT_NE(error.find("libpalvor-absent.so.1"), std::string::npos) << error;

  std::optional<SharedLibrary> zlib = SharedLibrary::open("libz.so.1", error);
  ASSERT_TRUE(zlib) << error;
  decltype(&::crc32) function = nullptr;
  // Resolved to a real address first, so the null below shows that a failed lookup overwrites the
  // pointer.
  ASSERT_TRUE(zlib->resolve("crc32", function, error)) << error;
  EXPECT_FALSE(zlib->resolve("palvor_absent_function", function, error));
  EXPECT_EQ(function, nullptr);
  EXPECT_NE(error.find("palvor_absent_function"), std::string::npos) << error;
}

}  // namespace
}  // namespace platform
