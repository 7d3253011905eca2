/*
 * Compares hex digests with fixed values for empty, ASCII and UTF-8 input, and checks input with
 * an embedded zero byte.
 */
#include "platform/foundation/MD5.h"

#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(MD5, KnownDigests) {
  EXPECT_EQ(MD5::hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(MD5::hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(MD5::hex("The quick brown fox jumps over the lazy dog"),
            "9e107d9d372bb6826bd81d3542a419d6");
  EXPECT_EQ(MD5::hex("聊天时间到了"), "cd6de2ad7187dbeb565f4faa21e72327");
  EXPECT_EQ(MD5::hex(std::string("a\0b", 3)), MD5::hex(std::string("a\0b", 3)));
  // Hashing that stopped at the zero byte would make these two equal.
  EXPECT_NE(MD5::hex(std::string("a\0b", 3)), MD5::hex("a"));
}

}  // namespace
}  // namespace platform
