/*
 * Checks which addresses the detector reports, their ranges in UTF-16 units and the URLs to open,
 * over a table of texts and over a limited range.
 */
#include "platform/uikit/NSDataDetector.h"

#include <gtest/gtest.h>

namespace {

struct LinkCase {
  std::string text;
  std::vector<std::pair<NSRange, std::string>> links;
};

TEST(NSDataDetector, FindsWebLinksInUtf16Units) {
  // In the second text the link starts at 4 and has 17 units, 7 for the scheme and 10 for the
  // rest; the final dot stays outside.
  const std::vector<LinkCase> cases = {
      {"no links here", {}},
      {"see http://a.cn/x?y=1.", {{NSMakeRange(4, 17), "http://a.cn/x?y=1"}}},
      {"HTTPS://A.cn", {{NSMakeRange(0, 12), "https://A.cn"}}},
      {"去www.baidu.com看", {{NSMakeRange(1, 13), "http://www.baidu.com"}}},
      // A character outside ASCII ends the address; the emoji counts two units.
      {"😀http://x.cn，好", {{NSMakeRange(2, 11), "http://x.cn"}}},
      {"(http://x.cn/a(b)) and http://y.cn)",
       {{NSMakeRange(1, 16), "http://x.cn/a(b)"}, {NSMakeRange(23, 11), "http://y.cn"}}},
      // A scheme inside a word, a bare scheme and other schemes are no links.
      {"xhttp://a.cn http:// ftp://a.cn mailto:a@b.cn", {}},
  };
  auto detector = NSDataDetector::dataDetectorWithTypes(NSTextCheckingTypeLink);
  for (const LinkCase& c : cases) {
    // The range is longer than every text here, so each case also relies on clamping.
    auto found = detector->matchesInString(c.text, NSMakeRange(0, 1000));
    // Stops the test on a wrong count, before the loop could index past the expected links.
    ASSERT_EQ(found.size(), c.links.size()) << c.text;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].range, c.links[i].first) << c.text;
      EXPECT_EQ(found[i].URL, c.links[i].second) << c.text;
    }
  }
}

TEST(NSDataDetector, SearchesOnlyTheRangeAndOnlyForLinks) {
  auto detector = NSDataDetector::dataDetectorWithTypes(NSTextCheckingTypeLink);
  // The first link and the space take 12 units, so the search begins at the second link. Ten units
  // end one short of its last letter, hence "b.c".
  auto found = detector->matchesInString("http://a.cn http://b.cn", NSMakeRange(12, 10));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].range, NSMakeRange(12, 10));
  EXPECT_EQ(found[0].URL, "http://b.c");
  // With no type bit set, even a text that is a link gives no result.
  EXPECT_TRUE(NSDataDetector(0).matchesInString("http://a.cn", NSMakeRange(0, 11)).empty());
}

}  // namespace
