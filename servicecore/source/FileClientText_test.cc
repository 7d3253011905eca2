/*
 * Checks the text helpers behind file transfers by feeding each one literal input and comparing
 * what it builds or parses. Table rows carry the expected outcome beside the input, and parsed
 * outputs are compared only after a successful parse. The tests share nothing but params(), which
 * returns a fresh description for each caller to alter, so they can run in any order. Limits are
 * checked on both sides: the longest input that fits and one that is too long.
 */
#include "servicecore/source/FileClientText.h"

#include <gtest/gtest.h>

#include <string>

#include "servicecore/source/ECErrors.h"

// URL targets and their limits, percent-encoding, the upload description with its quoting and
// size limit, the file server's JSON reply (strict statusCode) and the Content-Range start.

namespace {

// With `portRequired` a URL without a port is refused; without it the port becomes 80 and the host
// header holds the host alone, as the two files.example rows show. Ports 0 and 65536 fall just
// outside the accepted range.
TEST(FileClientText, UrlTargetsAndTheirLimits) {
  struct Case {
    const char* url;
    bool portRequired;
    bool ok;
    const char* host;
    int port;
    const char* hostHeader;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8090/2015-03-26/x", true, true, "127.0.0.1", 8090, "127.0.0.1:8090"},
      {"http://h:1", true, true, "h", 1, "h:1"},
      {"http://h:1?sig=x", true, true, "h", 1, "h:1"},
      {"http://files.example/a", true, false, "", 0, ""},  // an upload needs the port
      {"http://files.example/a", false, true, "files.example", 80, "files.example"},
      {"http:///a", false, false, "", 0, ""},
      {"http://h:0/a", true, false, "", 0, ""},
      {"http://h:65536/a", true, false, "", 0, ""},
      {"http://h:8o/a", true, false, "", 0, ""},
      {"http://:80/a", true, false, "", 0, ""},
      // 23 characters of host and 9 of port fit; one more of either does not, and is never cut.
      {"http://abcdefghijklmnopqrstuvw:1/a", true, true, "abcdefghijklmnopqrstuvw", 1,
       "abcdefghijklmnopqrstuvw:1"},
      {"http://abcdefghijklmnopqrstuvwx:1/a", true, false, "", 0, ""},
      {"https://h:1/a", true, false, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    FileUrlTarget target;
    ASSERT_EQ(ParseFileUrlTarget(c.url, c.portRequired, &target), c.ok);
    // The empty host and zero port of the refused rows are only fillers: nothing is expected of
    // the target after a failed parse.
    if (!c.ok) continue;
    EXPECT_EQ(target.host, c.host);
    EXPECT_EQ(target.port, c.port);
    EXPECT_EQ(target.hostHeader, c.hostHeader);
  }
}

// In an HTTP request a space ends the target and CR LF ends the line, so a path holding either
// would change the request around it.
TEST(FileClientText, OnlyHttpUrlsAndPathsWithoutControlBytesAreUsable) {
  EXPECT_TRUE(FileUrlUsable("http://h:1/a"));
  EXPECT_TRUE(FileUrlUsable("/2015-03-26/Corp/x/Attach/a"));
  EXPECT_FALSE(FileUrlUsable("ftp://h/a"));
  EXPECT_FALSE(FileUrlUsable("file:///etc/passwd"));
  EXPECT_FALSE(FileUrlUsable("/a\r\nX-Evil: 1"));
  EXPECT_FALSE(FileUrlUsable("/a HTTP/1.0"));
  // The explicit length of 4 keeps the zero byte and the `b` after it; built from the literal
  // alone, the string would end at "/a".
  EXPECT_FALSE(FileUrlUsable(std::string("/a\0b", 4)));
}

// Encoding goes byte by byte with upper-case hex digits, so one three-byte UTF-8 character gives
// three escapes. The slash is encoded too, which makes the result fit for a single value but not
// for a whole path.
TEST(FileClientText, PercentEncodesAllButUnreservedCharacters) {
  EXPECT_EQ(PercentEncode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(PercentEncode("a b&c=d/\r\n"), "a%20b%26c%3Dd%2F%0D%0A");
  EXPECT_EQ(PercentEncode("\xe4\xb8\xad"), "%E4%B8%AD");
}

// The values all differ, so two swapped fields would show in the expected text. `linkerid` and
// `fileId` come out joined, as 'link|7'.
KvdParams params() {
  KvdParams p;
  p.msgType = 4;
  p.msgSender = "1001";
  p.msgReceiver = "1002";
  p.msgDomain = "u";
  p.msgFileName = "a.jpg";
  p.appId = "app";
  p.deviceNo = "IMEI";
  p.deviceType = 2;
  p.linkerid = "link";
  p.fileId = 7;
  return p;
}

// The layouts differ only in where one space stands: before 'deviceType' in kPlain, before 'appId'
// in kInteractive.
TEST(FileClientText, DescriptionsInBothLayouts) {
  EXPECT_EQ(*BuildKvdParams(params(), KvdLayout::kPlain),
            "{ 'msgType':'4','msgSender':'1001','msgReceiver':'1002','msgDomain':'u',"
            "'msgFileName':'a.jpg','appId':'app','deviceNo':'IMEI', 'deviceType':'2',"
            "'msgId':'link|7'}");
  EXPECT_EQ(*BuildKvdParams(params(), KvdLayout::kInteractive),
            "{ 'msgType':'4','msgSender':'1001','msgReceiver':'1002','msgDomain':'u',"
            "'msgFileName':'a.jpg', 'appId':'app','deviceNo':'IMEI','deviceType':'2',"
            "'msgId':'link|7'}");
}

TEST(FileClientText, DescriptionValuesCannotCloseTheirQuotesAndAreNeverCut) {
  KvdParams quoted = params();
  quoted.msgDomain = "x','msgSender':'9999";
  quoted.msgFileName = "back\\slash";
  const std::string text = *BuildKvdParams(quoted, KvdLayout::kPlain);
  // Each quote inside the value gets a backslash, so the whole text stays one msgDomain and adds
  // no second msgSender.
  EXPECT_NE(text.find("'msgDomain':'x\\',\\'msgSender\\':\\'9999'"), std::string::npos);
  EXPECT_NE(text.find("'msgFileName':'back\\\\slash'"), std::string::npos);

  KvdParams fits = params();
  // The size of everything around the domain. A 'd' needs no escape, so each one added below
  // lengthens the text by exactly one byte.
  const size_t base = BuildKvdParams(fits, KvdLayout::kPlain)->size() - fits.msgDomain.size();
  fits.msgDomain = std::string(kKvdParamsMax - base, 'd');
  EXPECT_EQ(BuildKvdParams(fits, KvdLayout::kPlain)->size(), kKvdParamsMax);
  fits.msgDomain += "d";
  // One byte past the limit gives no description at all, not a shortened one.
  EXPECT_FALSE(BuildKvdParams(fits, KvdLayout::kPlain));
}

// Leading zeros are fine ("000000" is 0) and the member's name matches in any case, but the code
// must be quoted. 99999999999 does not fit a 32-bit int and is refused. An offset that is missing
// or not a text leaves the reply valid.
TEST(FileClientText, StatusCodeMustBeATextOfDigits) {
  struct Case {
    const char* body;
    int result;
    int statusCode;
    std::optional<uint32_t> offset;
  };
  const Case cases[] = {
      {R"({"statusCode":"000000","offset":"1024"})", 0, 0, 1024},
      {R"({"STATUSCODE":"171252"})", 0, 171252, std::nullopt},
      {R"({"statusCode":"0","offset":7})", 0, 0, std::nullopt},  // a number offset is not read
      {R"({"statusCode":"error"})", kErrFileClientReplyNotJson, 0, std::nullopt},
      {R"({"statusCode":"12ab"})", kErrFileClientReplyNotJson, 0, std::nullopt},
      {R"({"statusCode":""})", kErrFileClientReplyNotJson, 0, std::nullopt},
      {R"({"statusCode":0})", kErrFileClientReplyNotJson, 0, std::nullopt},
      {R"({"statusCode":"99999999999"})", kErrFileClientReplyNotJson, 0, std::nullopt},
      {R"({"offset":"5"})", kErrFileClientReplyNotJson, 0, std::nullopt},
      {R"(["statusCode","0"])", kErrFileClientReplyNotJson, 0, std::nullopt},
      {"not json", kErrFileClientReplyNotJson, 0, std::nullopt},
      {"", kErrFileClientReplyNotJson, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Starts at -1 so that a parser that never wrote it could not pass for status 0.
    int statusCode = -1;
    std::optional<uint32_t> offset;
    ASSERT_EQ(ParseStatusCodeReply(c.body, &statusCode, &offset), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(statusCode, c.statusCode);
    EXPECT_EQ(offset, c.offset);
  }
}

// The start is the number before the dash; the unit word, a leading blank and "=" are optional.
// Without a dash, or with nothing before it, there is no start.
TEST(FileClientText, ContentRangeStart) {
  EXPECT_EQ(ParseContentRangeStart("bytes 1000-4999/5000"), 1000u);
  EXPECT_EQ(ParseContentRangeStart(" bytes=0-1/2"), 0u);
  EXPECT_EQ(ParseContentRangeStart("12-"), 12u);
  EXPECT_FALSE(ParseContentRangeStart("bytes 1000/5000"));
  EXPECT_FALSE(ParseContentRangeStart("bytes -5/5"));
  EXPECT_FALSE(ParseContentRangeStart("bytes x-5/5"));
}

TEST(FileClientText, DownloadReplyHeads) {
  DownloadReplyHead head;
  ASSERT_EQ(ParseDownloadReplyHead("HTTP/1.1 206 Partial\r\nCONTENT-LENGTH: 4000\r\n"
                                   "content-range:bytes 1000-4999/5000\r\n\r\n",
                                   10240, &head),
            0);
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(head.contentLength, 4000);
  EXPECT_EQ(head.contentRange, "bytes 1000-4999/5000");
  EXPECT_FALSE(head.chunked);

  DownloadReplyHead open;
  ASSERT_EQ(
      ParseDownloadReplyHead("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", 10240, &open),
      0);
  // -1 means that no Content-Length came, which keeps it apart from a length of 0.
  EXPECT_EQ(open.contentLength, -1);
  EXPECT_TRUE(open.chunked);

  // Another status is all that is read, whatever follows it.
  DownloadReplyHead missing;
  EXPECT_EQ(ParseDownloadReplyHead("HTTP/1.1 404 Not Found\r\n", 10240, &missing), 0);
  EXPECT_EQ(missing.status, 404);

  // A 200 head must end in a blank line; the 404 head above lacks one too and is still accepted.
  EXPECT_EQ(ParseDownloadReplyHead("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", 10240, &head),
            kErrFileClientNoBlankLine);
  // 17 bytes of status line, 2 of "X:", 1020 of value and 4 of line ends make 1043: over 1024 and
  // under 10240, so the limit alone decides the two results.
  std::string long_head = "HTTP/1.1 200 OK\r\nX:" + std::string(1020, 'x') + "\r\n\r\n";
  EXPECT_EQ(ParseDownloadReplyHead(long_head, 1024, &head), kErrFileClientHeadTooLong);
  EXPECT_EQ(ParseDownloadReplyHead(long_head, 10240, &head), 0);
}

}  // namespace
