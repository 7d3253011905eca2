/*
 * Checks StringFormat through stringWithFormat. One test covers the "%@" description of JSON and
 * plain C++ values, the other runs a table of C conversions with their modifiers, coercions and
 * malformed formats. The table entries hold results already formatted while the array is built, so
 * the loop at the end only compares strings.
 */
#include "platform/foundation/StringFormat.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace platform {
namespace {

using nlohmann::json;

TEST(StringFormat, ObjectDescriptions) {
  const json userId = 12345;
  const json score = 1.5;
  const json tenth = 0.1;
  const json whole = 3.0;
  const json flag = true;
  // Default construction makes a JSON null, which is a value and prints "<null>"; nullptr further
  // down is nil and prints "(null)".
  const json null;
  const json text = "文";
  // The braces make an array, since the elements are not pairs with a string key.
  const json list = {1, 2};
  EXPECT_EQ(StringFormat::stringWithFormat("%@", userId), "12345");
  EXPECT_EQ(StringFormat::stringWithFormat("%@", score), "1.5");
  EXPECT_EQ(StringFormat::stringWithFormat("%@", tenth), "0.1");
  // A float that is whole loses its fraction: the shortest digits that read back as 3.0 are "3".
  EXPECT_EQ(StringFormat::stringWithFormat("%@", whole), "3");
  EXPECT_EQ(StringFormat::stringWithFormat("%@", flag), "1");
  EXPECT_EQ(StringFormat::stringWithFormat("%@", null), "<null>");
  EXPECT_EQ(StringFormat::stringWithFormat("%@", nullptr), "(null)");
  EXPECT_EQ(StringFormat::stringWithFormat("分数：%@", text), "分数：文");
  EXPECT_EQ(StringFormat::stringWithFormat("%@", list), "[1,2]");
  EXPECT_EQ(StringFormat::stringWithFormat("%@", std::string("abc")), "abc");
  EXPECT_EQ(StringFormat::stringWithFormat("%@", 7), "7");
  EXPECT_EQ(StringFormat::stringWithFormat("%@", 2.25), "2.25");
}

TEST(StringFormat, CConversions) {
  // `what` is a label for failure messages and may differ from the format used, as in "%03d of
  // 1000".
  struct Case {
    const char* what;
    std::string result;
    std::string expected;
  };
  // 2.5 and 2.25 are exact in binary, so they are true ties and round to the even digit: "2" under
  // %.0f and "2.2" under "%.*f" with precision 1. The bar after "%-4i" makes the trailing spaces
  // visible. "%ld" and "%d" get the same 2^32 + 5, to show that the modifier alone decides whether
  // the high bits survive. The entry with no arguments relies on missing ones reading as nil: 0
  // for %d, "(null)" for the other two.
  const Case cases[] = {
      {"%d", StringFormat::stringWithFormat("%d", 42), "42"},
      {"%03d", StringFormat::stringWithFormat("%03d", 7), "007"},
      {"%03d of 1000", StringFormat::stringWithFormat("%03d", 1000), "1000"},
      {"%d keeps 32 bits", StringFormat::stringWithFormat("%d", (int64_t{1} << 32) + 5), "5"},
      {"%ld keeps 64", StringFormat::stringWithFormat("%ld", (int64_t{1} << 32) + 5), "4294967301"},
      {"%lld", StringFormat::stringWithFormat("%lld", int64_t{-9000000000}), "-9000000000"},
      {"%02ld", StringFormat::stringWithFormat("%02ld:%02ld", 5, 9), "05:09"},
      {"%0.2d", StringFormat::stringWithFormat("%0.2d", 3), "03"},
      {"%u of -1", StringFormat::stringWithFormat("%u", -1), "4294967295"},
      {"%llu", StringFormat::stringWithFormat("%llu", uint64_t{18446744073709551615u}),
       "18446744073709551615"},
      {"%x", StringFormat::stringWithFormat("%x", 255), "ff"},
      {"%02X", StringFormat::stringWithFormat("%02X", 10), "0A"},
      {"%-4i", StringFormat::stringWithFormat("%-4i|", 7), "7   |"},
      {"%c", StringFormat::stringWithFormat("%c", 65), "A"},
      {"%f", StringFormat::stringWithFormat("%f", 0.5), "0.500000"},
      {"%.2f", StringFormat::stringWithFormat("%.2f", 3.14159), "3.14"},
      {"%.0f", StringFormat::stringWithFormat("%.0f", 2.5), "2"},
      {"%.*f", StringFormat::stringWithFormat("%.*f", 1, 2.25), "2.2"},
      {"%s", StringFormat::stringWithFormat("<%s>", "abc"), "<abc>"},
      {"%5s", StringFormat::stringWithFormat("%5s", "ab"), "   ab"},
      {"%s of nil", StringFormat::stringWithFormat("%s", nullptr), "(null)"},
      {"%s of a number", StringFormat::stringWithFormat("%s", 12), "12"},
      {"%%", StringFormat::stringWithFormat("100%%"), "100%"},
      {"%d of a text", StringFormat::stringWithFormat("%d", "abc"), "0"},
      {"%d of a real", StringFormat::stringWithFormat("%d", 9.99), "9"},
      {"missing arguments", StringFormat::stringWithFormat("%d %@ %s"), "0 (null) (null)"},
      {"unknown conversion kept", StringFormat::stringWithFormat("%k %d", 1), "%k 1"},
      {"trailing percent kept", StringFormat::stringWithFormat("50%"), "50%"},
      {"message id", StringFormat::stringWithFormat("%@|%d", std::string("link7"), 31), "link7|31"},
      {"voice file",
       StringFormat::stringWithFormat("tmp%@%03d.amr", std::string("20160301120000"), 1),
       "tmp20160301120000001.amr"},
  };
  for (const Case& c : cases) {
    // Adds the label to a failure, and EXPECT_EQ lets the remaining cases run after one fails.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, c.expected);
  }
}

}  // namespace
}  // namespace platform
