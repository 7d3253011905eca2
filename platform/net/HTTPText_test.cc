/*
 * Checks the HTTP text rules on literal inputs: media types, form encoding in both directions and
 * the file name suggested for a download.
 */
#include "platform/net/HTTPText.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::httptext;

TEST(HTTPText, MediaTypeIgnoresParametersAndCase) {
  EXPECT_EQ(mediaType("text/html"), "text/html");
  EXPECT_EQ(mediaType(" Text/HTML ; charset=UTF-8"), "text/html");
  EXPECT_EQ(mediaType(""), "");
}

TEST(HTTPText, FormEncodingRoundTrips) {
  std::vector<std::pair<std::string, std::string>> fields = {
      {"a b", "1+1=2&3"}, {"path", "/x?y"}, {"empty", ""}, {"中", "%zz"}};
  std::string body = formURLEncoded(fields);
  // Non-ASCII text is escaped byte by byte, so one three-byte character becomes "%E4%B8%AD", and
  // the "%" of "%zz" becomes "%25" so that parsing gives back the same text.
  EXPECT_EQ(body, "a%20b=1%2B1%3D2%263&path=/x?y&empty=&%E4%B8%AD=%25zz");
  EXPECT_EQ(parseFormURLEncoded(body), fields);
  // Browsers write a space as "+"; a stray "%" stays as it is.
  std::vector<std::pair<std::string, std::string>> loose = {{"k", "a b"}, {"v", "100%"}, {"n", ""}};
  // The empty pair between "&&" is dropped, while "n" without "=" is kept with an empty value.
  EXPECT_EQ(parseFormURLEncoded("k=a+b&v=100%&&n"), loose);
}

TEST(HTTPText, SuggestedFilenameIsAlwaysAPlainName) {
  // `what` labels the row in a failure message; an empty `disposition` makes the URL the source of
  // the name.
  struct Case {
    const char* what;
    const char* disposition;
    const char* url;
    const char* expected;
  };
  const Case cases[] = {
      {"from the URL path", "", "http://h:1/palvor/voice/a.wav?x=1", "a.wav"},
      {"escaped in the URL", "", "http://h/v/b%20c.wav", "b c.wav"},
      {"escaped slash in the URL", "", "http://h/v/..%2F..%2Fetc.wav", "etc.wav"},
      {"quoted header name", R"(attachment; filename="r.wav")", "http://h/x", "r.wav"},
      {"bare header name", "attachment; filename=r2.wav", "http://h/x", "r2.wav"},
      {"header path climbs out", R"(attachment; filename="../../x.wav")", "http://h/x", "x.wav"},
      {"header dot-dot only", R"(attachment; filename="..")", "http://h/x", "Unknown"},
      {"no path", "", "http://h", "Unknown"},
      {"trailing slash", "", "http://h/dir/", "Unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(suggestedFilename(c.disposition, c.url), c.expected);
  }
}

}  // namespace
