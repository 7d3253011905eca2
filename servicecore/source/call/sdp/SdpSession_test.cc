/*
 * Drives the SDP model through its public setters and parsers and compares the encoded text with
 * exact strings. Two helpers encode a media line or an attribute set alone, so those tests need no
 * session around them. Values taken from the clock are read back from the object under test
 * instead of being computed again, which keeps the comparisons independent of the time of the run.
 */
#include "servicecore/source/call/sdp/SdpSession.h"

#include <gtest/gtest.h>

#include <string>

#include "servicecore/source/call/sdp/SdpExceptions.h"
#include "servicecore/source/call/sdp/SdpText.h"

// The SDP model's text form, its attribute parsers and its deep copies.

namespace {

// A new stream for each call means the result holds this media line only, under the same length
// limit as a session text.
std::string encodeMedia(const SdpMedia& media) {
  SdpTextStream out(SdpSession::kTextBufferSize);
  media.encode(out);
  return out.text();
}

std::string encodeAttributes(const MediaAttributes& attributes) {
  SdpTextStream out(SdpSession::kTextBufferSize);
  attributes.encode(out);
  return out.text();
}

TEST(SdpSession, TextFormOfSessionLines) {
  SdpSession fresh;
  EXPECT_EQ(fresh.encode(), "");  // not defined yet

  SdpSession session;
  // "-" is already the default name, so the only effect of this call is to mark the session as
  // defined.
  session.setUserName("-");
  const std::string start = session.getTimes().front().getStartTime();
  EXPECT_EQ(session.encode(), "v=0\r\no=- " + std::to_string(session.getSessionId()) + " " +
                                  std::to_string(session.getVersion()) +
                                  " IN IP4 0.0.0.0\r\ns=\r\nt=" + start + " 0\r\n");
  // The session id is NTP seconds: well after 1900 + 100 years.
  EXPECT_GT(session.getSessionId(), 3'900'000'000u);

  session.setSessionName("VAVAZAVA");
  SdpConnection connection;
  connection.setUnicast("10.0.0.5");
  session.setConnection(connection);
  const std::string text = session.encode();
  EXPECT_NE(text.find("s=VAVAZAVA\r\n"), std::string::npos);
  EXPECT_NE(text.find("c=IN IP4 10.0.0.5\r\n"), std::string::npos);

  // The name and connection are still set, yet the text vanishes because clearing the times makes
  // the session undefined.
  session.clearTimes();
  EXPECT_EQ(session.encode(), "");
}

TEST(SdpSession, TextFormIsBoundedAndWhole) {
  SdpSession session;
  session.setUserName("u");
  SdpMedia media;
  media.setPort(7078);
  media.clearFormatList();
  // The numbers 0 to 499 with their leading spaces take 20 + 270 + 1600 = 1890 characters, well
  // over the limit of 1023. The size must then be exactly the limit, and the intact first line
  // shows that the end is what gets dropped.
  for (int i = 0; i < 500; ++i) media.addFormat(i);
  session.addMedia(media);
  const std::string text = session.encode();
  EXPECT_EQ(text.size(), SdpSession::kTextBufferSize - 1);
  EXPECT_EQ(text.rfind("v=0\r\n", 0), 0u);
}

TEST(SdpMedia, MediaLineAndTransportRules) {
  // An untouched line shows the defaults: port -1, no port count, RTP/AVP and format 0.
  SdpMedia never;
  EXPECT_EQ(encodeMedia(never), "m=audio -1 RTP/AVP 0\r\n");

  SdpMedia media;
  media.setPort(7078);
  media.clearFormatList();
  media.addFormat(0);
  media.addFormat(8);
  EXPECT_EQ(encodeMedia(media), "m=audio 7078 RTP/AVP 0 8\r\n");

  struct Case {
    const char* what;
    int port;
    int transport;
    std::string expected;
  };
  // A new line starts with RTP/AVP, so a refused request leaves that text in place. Among these
  // rows only UDP on port 7079 changes the transport.
  const Case cases[] = {
      {"RTP/AVP on an odd port", 7079, kSdpTransportRtpAvp, "RTP/AVP"},
      {"UDP on an odd port", 7079, kSdpTransportUdp, "UDP"},
      {"RTP/AVP below 1024", 80, kSdpTransportRtpAvp, "RTP/AVP"},
      {"UDP below 1024", 80, kSdpTransportUdp, "RTP/AVP"},
      {"unknown transport", 7078, 7, "RTP/AVP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SdpMedia line;
    line.setPort(c.port);
    line.setTransportProtocol(c.transport);
    EXPECT_EQ(line.getTransportString(), c.expected);
  }

  // "101" enters both lists while "H264" enters only the texts, hence one number and two texts.
  SdpMedia formats;
  formats.clearFormatList();
  formats.addFormat(std::string("101"));
  formats.addFormat(std::string("H264"));
  EXPECT_EQ(*formats.getFormatList(), std::vector<int>{101});
  EXPECT_EQ(formats.getStringFormatList()->size(), 2u);

  // An unknown type reports false and stores type 0. The later setMediaTypeName(7) replaces only
  // the text.
  SdpMedia type;
  EXPECT_FALSE(type.setMediaType("text"));
  EXPECT_EQ(type.getMediaType(), kSdpMediaUnknown);
  type.setMediaTypeName(7);
  EXPECT_EQ(type.getMediaTypeString(), "unknown");
}

TEST(SdpAttributes, AttributeTextsSetFlagsValuesAndRtpMaps) {
  struct Case {
    const char* text;
    std::string encoded;  // of a fresh MediaAttributes
  };
  // Pins how texts are sorted into flags, values and rtpmap entries. "fmtp" without a colon leaves
  // nothing behind, "name:" survives with an empty value, and further colons stay part of the
  // value. "xrtpmap:96 foo" is expected to come out as an rtpmap entry, with 0 for the clock rate
  // it lacks.
  const Case cases[] = {
      {"sendonly", "a=sendonly\r\n"},
      {"rtcp-fb:97 nack", "a=rtcp-fb:97 nack\r\n"},
      {"fmtp", ""},
      {"a:b:c", "a=a:b:c\r\n"},
      {"fmtp:97 mode=30:x", "a=fmtp:97 mode=30:x\r\n"},
      {"rtpmap:97 SILK/16000", "a=rtpmap:97 SILK/16000\r\n"},
      {"rtpmap:111 opus/48000/2", "a=rtpmap:111 opus/48000/2\r\n"},
      {"xrtpmap:96 foo", "a=rtpmap:96 foo/0\r\n"},
      {"name:", "a=name:\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MediaAttributes attributes;
    attributes.setAttribute(c.text);
    EXPECT_EQ(encodeAttributes(attributes), c.encoded);
  }
  MediaAttributes silk;
  silk.setAttribute("rtpmap:97 SILK/16000");
  // Without a third part the channel count is 0, and the encoded form above then omits it;
  // "opus/48000/2" keeps its "/2".
  const SdpRtpMapAttribute& entry = *silk.getmap().front();
  EXPECT_EQ(entry.getPayloadType(), 97);
  EXPECT_EQ(entry.getEncodingName(), "SILK");
  EXPECT_EQ(entry.getClockRate(), 16000);
  EXPECT_EQ(entry.getChannels(), 0);
}

TEST(SdpAttributes, MalformedRtpMapThrowsAndAddsNothing) {
  // The texts lack an encoding name, lack everything after the colon, or carry rtpmap behind
  // another name. The map must stay empty after the throw, so a caller that catches it is not left
  // with a partial entry.
  for (const char* text : {"rtpmap:96", "rtpmap:", "fmtp:rtpmap:1"}) {
    SCOPED_TRACE(text);
    MediaAttributes attributes;
    EXPECT_THROW(attributes.setAttribute(text), SdpExceptions);
    EXPECT_TRUE(attributes.getmap().empty());
  }
}

TEST(SdpAttributes, LongTextsAreCutAtTheirLimit) {
  MediaAttributes attributes;
  // The value and the encoding name are limited separately: each goes in with 400 characters and
  // comes out with 255.
  attributes.setAttribute("fmtp:" + std::string(400, 'v'));
  attributes.setAttribute("rtpmap:1 " + std::string(400, 'n') + "/8000");
  EXPECT_EQ(attributes.getValueAttributes().front()->getValue().size(), 255u);
  EXPECT_EQ(attributes.getmap().front()->getEncodingName().size(), 255u);
}

TEST(SdpAttributes, DirectionLineTakesOneFlagAndCopiesAreDeep) {
  // Both flags are set, but only one direction line may be written, and recvonly wins over
  // sendrecv.
  MediaAttributes both;
  both.setRecvOnly();
  both.setSendRecv();
  EXPECT_EQ(encodeAttributes(both), "a=recvonly\r\n");

  MediaAttributes withMap;
  withMap.setAttribute("rtpmap:0 PCMU/8000");
  MediaAttributes withoutMap;
  withoutMap.setAttribute("rtcp-fb:0 nack");
  withMap = withoutMap;  // a source without rtpmap entries leaves them
  EXPECT_EQ(withMap.getmap().size(), 1u);
  EXPECT_EQ(withMap.getValueAttributes().size(), 1u);

  SdpMedia original;
  original.setMediaAttributes(withMap);
  SdpConnection connection;
  connection.setUnicast("10.1.1.1");
  original.setConnection(connection);
  // The copy is taken before the original gains a second value attribute. Its count must stay 1;
  // an attributes object shared between the two would show the addition.
  SdpMedia copy(original);
  original.getMediaAttributes()->setAttribute("fmtp:1 x");
  EXPECT_EQ(copy.getMediaAttributes()->getValueAttributes().size(), 1u);
  EXPECT_EQ(copy.getConnection()->getUnicast(), "10.1.1.1");
  SdpMedia plain;
  copy = plain;  // parts the source lacks go
  EXPECT_EQ(copy.getConnection(), nullptr);
  EXPECT_EQ(copy.getMediaAttributes(), nullptr);
}

TEST(SdpText, SplitNextTokenAndDecimalReading) {
  // The first call takes "a" and leaves ":b", the second takes the empty token and leaves "b". The
  // third finds no delimiter, so it returns "" and sets last, and "b" remains in the text as the
  // final token.
  std::string text = "a::b";
  bool last = false;
  EXPECT_EQ(splitNextToken(text, ":", last), "a");
  EXPECT_FALSE(last);
  EXPECT_EQ(splitNextToken(text, ":", last), "");
  EXPECT_EQ(splitNextToken(text, ":", last), "");
  EXPECT_TRUE(last);
  EXPECT_EQ(text, "b");

  // Reading stops at the first character that is not a digit, so trailing words do no harm and a
  // text starting with a letter reads as 0.
  EXPECT_EQ(ReadDecimal("486 Busy"), 486);
  EXPECT_EQ(ReadDecimal("busy"), 0);
  EXPECT_EQ(ReadDecimal("-1"), -1);
  EXPECT_EQ(ReadDecimal("99999999999999999999999"), 999999999999999);  // 15 characters
}

}  // namespace
