/*
 * Checks the printed shape and that a thousand identifiers all differ.
 */
#include "platform/foundation/NSUUID.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace platform {
namespace {

TEST(NSUUID, TextIsAVersion4UuidInUpperCase) {
  const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  // Repeated because unset variant bits would still look right in about one draw out of four.
  for (int i = 0; i < 100; ++i) {
    const std::string text = NSUUID::UUID().UUIDString();
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
  }
}

TEST(NSUUID, EachIdentifierIsNew) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(NSUUID().UUIDString());
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace platform
