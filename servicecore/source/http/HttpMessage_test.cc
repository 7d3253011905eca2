/*
 * Pins the exact text HttpRequest::Encode writes and what HttpResponse::Parse makes of literal
 * replies. The request tests fill an HttpRequest through its setters, then compare the encoded
 * text or a result code, or read a stored value back through Value. Exact comparisons pass a fixed
 * tm to Encode, so they do not depend on the clock. The reply tests hand Parse a pointer and a
 * byte count, so a reply may hold zero bytes.
 */
#include "servicecore/source/http/HttpMessage.h"

#include <gtest/gtest.h>

#include <string>

#include "servicecore/source/http/HttpRequest.h"
#include "servicecore/source/http/HttpResponse.h"

// The request's text (header order, defaults, the marker body, trimming, refused control bytes)
// and the reply parser (status table, blank line, header names in any case, the 1024-byte header
// block, bodies shorter than their length).

namespace {

// tm counts years from 1900, months from 0 and weekdays from Sunday as 0, so 126, 11 and 5 mean
// 2026, December and Friday. The weekday is set by hand because Encode prints the field as given
// and does not work it out from the date.
std::tm fixedTime() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 11;
  t.tm_wday = 5;
  t.tm_hour = 6;
  t.tm_min = 24;
  t.tm_sec = 10;
  return t;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. When Encode fails
// the text stays empty, so the caller's comparison fails as well.
std::string encoded(const HttpRequest& request) {
  std::string text;
  EXPECT_EQ(request.Encode(&text, fixedTime()), 0);
  return text;
}

TEST(HttpRequest, PostWithOnlyAHostEncodesItsDefaults) {
  HttpRequest request;
  request.SetMethod(HTTP_METHOD_POST);
  request.SetURI("/a");
  request.SetHost("h");
  // Unset optional headers leave no line at all, while Connection, Content-Type and Content-Length
  // are written even when nobody set them.
  EXPECT_EQ(encoded(request),
            "POST /a HTTP/1.1\r\n"
            "Date:Fri Dec 11 06:24:10 2026\r\n"
            "Host:h\r\n"
            "Connection:close\r\n"
            "Content-Type:text/plain\r\n"
            "Content-Length:0\r\n"
            "\r\n");
}

TEST(HttpRequest, WritesEveryHeaderInItsOrderWithTheBodyAfterTheBlankLine) {
  HttpRequest request;
  request.SetMethod(HTTP_METHOD_GET);
  request.SetURI("http://h:1/p?q=1");
  request.SetConnection("keep-alive");
  request.SetKvdParams("kv");
  request.SetAcceptRanges("bytes");
  request.SetContentRange("bytes 0-1/2");
  request.SetRange("bytes=5-");
  request.SetAgentData("ag");
  request.SetHost("h:1");
  request.SetAuthorizationData("20260101000000");
  request.SetAccept("application/json");
  request.SetContentType("application/octet-stream");
  // Encode has no line for this value, so it must be missing from the expected text.
  request.SetUserAgentData("never written");
  // The length of 3 is given because the body holds a zero byte; counting up to the terminator
  // would stop after "x".
  request.SetContentData("x\0y", 3);
  static const char kExpected[] =
      "GET http://h:1/p?q=1 HTTP/1.1\r\n"
      "Date:Fri Dec 11 06:24:10 2026\r\n"
      "Accept:application/json\r\n"
      "Authorization:20260101000000\r\n"
      "Host:h:1\r\n"
      "Agent:ag\r\n"
      "Range:bytes=5-\r\n"
      "Content-Range:bytes 0-1/2\r\n"
      "Accept-Ranges:bytes\r\n"
      "kvd_params:kv\r\n"
      "Connection:keep-alive\r\n"
      "Content-Type:application/octet-stream\r\n"
      "Content-Length:3\r\n"
      "\r\n"
      "x\0y";
  // The size is passed because the text holds a zero byte; one is taken off for the literal's own
  // terminator.
  EXPECT_EQ(encoded(request), std::string(kExpected, sizeof kExpected - 1));
}

TEST(HttpRequest, MarkerAnnouncesItsLengthWithoutABody) {
  // Both spellings must work, so the marker is matched without regard to case. The 5000 is far
  // more than the marker's own length and must only be announced.
  for (const char* marker : {"TRestClient(NoDataOnlyLenth)", "trestclient(nodataonlylenth)"}) {
    SCOPED_TRACE(marker);
    HttpRequest request;
    request.SetMethod(HTTP_METHOD_POST);
    request.SetURI("/u");
    request.SetContentData(marker, 5000);
    const std::string text = encoded(request);
    EXPECT_NE(text.find("Content-Length:5000\r\n\r\n"), std::string::npos);
    // Ending on the blank line shows that the marker itself was not sent as a body.
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
  }
}

TEST(HttpRequest, ValuesAreTrimmedAndReplaced) {
  HttpRequest request;
  request.SetHost("  host\t");
  EXPECT_EQ(request.Value(HttpMessage::Field::kHost), "host");
  request.SetHost("   ");
  // A value of blanks only becomes an empty value, not an unset one: an unset optional would not
  // compare equal to "".
  EXPECT_EQ(request.Value(HttpMessage::Field::kHost), "");
  request.SetRange("bytes=1-");
  request.SetRange("bytes=2-");
  EXPECT_EQ(request.Value(HttpMessage::Field::kRange), "bytes=2-");
  // Trimming takes the space and must leave the bytes above 0x7f alone.
  request.SetAgentData("\xe4\xb8\xad ");
  EXPECT_EQ(request.Value(HttpMessage::Field::kAgent), "\xe4\xb8\xad");
}

// Encode checks the method, then the URI, then control bytes, so each step mends one fault and
// meets the next refusal.
TEST(HttpRequest, RefusesMissingPartsAndControlBytes) {
  std::string text = "untouched";
  HttpRequest request;
  EXPECT_EQ(request.Encode(&text), HttpRequest::kEncodeNoMethod);
  request.SetMethod(HTTP_METHOD_GET);
  EXPECT_EQ(request.Encode(&text), HttpRequest::kEncodeNoUri);
  request.SetURI("/a\r\nX-Injected:1");
  EXPECT_EQ(request.Encode(&text), HttpRequest::kEncodeControlByte);
  // With a good URI back in place, the next refusal can only come from the host.
  request.SetURI("/a");
  request.SetHost("h\nEvil:1");
  EXPECT_EQ(request.Encode(&text), HttpRequest::kEncodeControlByte);
  EXPECT_EQ(text, "untouched");
}

TEST(HttpResponse, ParsesStatusHeadersAndBody) {
  const std::string reply =
      "HTTP/1.1 206 Partial Content\r\nCONTENT-LENGTH: 3\r\ncontent-range:bytes 0-2/9\r\n"
      "X-Other: ignored\r\n\r\nabc";
  HttpResponse response;
  ASSERT_EQ(response.Parse(reply.data(), static_cast<int>(reply.size())), 0);
  EXPECT_EQ(response.GetStatusCode(), 206);
  EXPECT_EQ(response.ContentLength(), 3);
  EXPECT_EQ(response.GetData(), "abc");
  EXPECT_EQ(response.Value(HttpMessage::Field::kContentRange), "bytes 0-2/9");
}

TEST(HttpResponse, RefusesWhatItCannotRead) {
  struct Case {
    const char* what;
    std::string text;
    int result;
  };
  // Parse looks at the status before the blank line. "garbage" therefore fails on its status
  // although its blank line is there, and the case without a blank line needs a known status to
  // get that far.
  const Case cases[] = {
      {"status outside the table", "HTTP/1.1 299 Odd\r\n\r\n", HttpResponse::kParseUnknownStatus},
      {"unreadable status line", "garbage\r\n\r\n", HttpResponse::kParseUnknownStatus},
      {"no blank line", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n",
       HttpResponse::kParseNoBlankLine},
      {"engine's own status", "HTTP/1.1 512 Exceed\r\n\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpResponse response;
    EXPECT_EQ(response.Parse(c.text.data(), static_cast<int>(c.text.size())), c.result);
  }
  HttpResponse response;
  EXPECT_EQ(response.Parse(nullptr, 0), HttpResponse::kParseNoText);
}

TEST(HttpResponse, HeaderBlockOf1024BytesPassesAnd1025IsRefused) {
  for (int total : {1024, 1025}) {
    SCOPED_TRACE(total);
    std::string head = "HTTP/1.1 200 OK\r\nX-Pad:";
    // Pads to the exact total: the start is 23 bytes and the closing line ends are 4, so 1024
    // takes 997 letters and 1025 takes 998. The limit thus counts the status line and the blank
    // line too.
    head += std::string(static_cast<size_t>(total) - head.size() - 4, 'p');
    head += "\r\n\r\n";
    ASSERT_EQ(head.size(), static_cast<size_t>(total));
    HttpResponse response;
    EXPECT_EQ(response.Parse(head.data(), static_cast<int>(head.size())),
              total == 1024 ? 0 : HttpResponse::kParseBadHeaders);
  }
}

TEST(HttpResponse, BodyKeepsOnlyTheBytesPresent) {
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length:10\r\n\r\nabc";
  HttpResponse response;
  ASSERT_EQ(response.Parse(reply.data(), static_cast<int>(reply.size())), 0);
  // ContentLength keeps the announced 10 although only 3 bytes came.
  EXPECT_EQ(response.ContentLength(), 10);
  EXPECT_EQ(response.GetData(), "abc");

  // 19 bytes of head and 5 of body make 24; the count keeps the bytes after the zero. Without a
  // Content-Length the body ends at that zero byte.
  const std::string open = std::string("HTTP/1.1 200 OK\r\n\r\nab\0cd", 24);
  HttpResponse untilZero;
  ASSERT_EQ(untilZero.Parse(open.data(), static_cast<int>(open.size())), 0);
  EXPECT_EQ(untilZero.GetData(), "ab");
}

TEST(HttpResponse, StatusTableHasTheEnginesCodes) {
  EXPECT_STREQ(FindStatusReason(501), "Billing Failed");
  EXPECT_STREQ(FindStatusReason(513), "Exceed Max Billing Money this Period");
  // The table goes from 305 to 307. Code 0 must stay out of it too, since it stands for a status
  // line that could not be read.
  EXPECT_EQ(FindStatusReason(306), nullptr);
  EXPECT_EQ(FindStatusReason(0), nullptr);
}

}  // namespace
