/*
 * Checks how descriptions are built from a call session's switches and agreed codecs, and how a
 * peer's description is read back into a session. The fixture makes one state machine per test,
 * and the calling and the called side are two sessions of that machine. A typical case sets
 * switches or agreed numbers, builds or hand-writes a description, passes it through the protobuf
 * form, decodes it into a session, and compares media lines and session values. An answer is built
 * only after an offer was decoded into the same session, because the builder chooses from what
 * decoding stored there. Most expectations spell out whole media lines, so a changed attribute
 * order fails them too.
 */
#include "servicecore/source/call/CallSdp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/call/ECCallStateMachine.h"
#include "servicecore/source/call/ECcallProtobufLayer.h"
#include "servicecore/source/call/ECcallsession.h"
#include "servicecore/source/call/sdp/SdpSession.h"
#include "servicecore/source/call/sdp/SdpText.h"
#include "servicecore/source/testsupport/RecordingCallOwner.h"
#include "servicecore/source/testsupport/RecordingMediaInterface.h"

// Offers, answers and switch descriptions as rows of (switches, peer description) -> description,
// with every description carried over the wire form as between two engines.

namespace {

// Both sides of a simulated call use this address, because they share one local side. That is why
// a caller that has read the answer is expected to hold it as the remote address.
constexpr const char* kLocalIp = "10.0.0.1";

class CallSdpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto media = std::make_unique<RecordingMediaInterface>();
    machine_ = std::make_unique<ECCallStateMachine>(owner_, std::move(media));
    machine_->setLocalIP(kLocalIp);
    machine_->setSelfAccount("1001");
    machine_->startCallStateMachine();
    local_ = machine_->sdpLocalSide();
  }

  // Makes a session that is given the raw pointer of machine_, so it must not outlive the fixture;
  // the tests keep it in a local variable. Each session gets a new serial number but the same call
  // id. The ports 7078 and 9078 are the ones the expected audio and video lines show unless a test
  // sets others.
  std::unique_ptr<ECcallsession> session(bool caller) {
    auto made = std::make_unique<ECcallsession>(machine_.get(), ++serial_,
                                                machine_->commonTableForTest(), "call-1");
    made->m_bCaller = caller;
    made->SetLocalAudioPort(7078);
    made->SetLocalVideoPort(9078);
    return made;
  }

  // The description as the peer receives it.
  static std::unique_ptr<SdpSession> overTheWire(const SdpSession& sdp) {
    // Converts to the protobuf message and back into a new object, so anything the wire form drops
    // is missing from what the reader sees. The checks are non-fatal: a failed conversion is
    // reported, and the caller still gets a non-null session to go on with.
    SessionDesProtocolInner wire;
    EXPECT_EQ(ECcallProtobufLayer::SdpSessionToProtobuf(&sdp, &wire), 0);
    auto received = std::make_unique<SdpSession>();
    EXPECT_EQ(ECcallProtobufLayer::ProtobufToSdpSession(wire, received.get()), 0);
    return received;
  }

  // Gives one text per media line, in the order of the session's media list, with the lines' CRLF
  // endings kept. The tests take index 0 as audio and index 1 as video, so indexing 1 needs a
  // description that has a second line.
  static std::vector<std::string> mediaLines(const SdpSession& sdp) {
    std::vector<std::string> lines;
    for (const SdpMedia* media : sdp.getMediaList()) {
      SdpTextStream out(SdpSession::kTextBufferSize);
      media->encode(out);
      lines.push_back(out.text());
    }
    return lines;
  }

  // A peer description: one audio line and optionally one video line, from attribute texts.
  static std::unique_ptr<SdpSession> peer(const std::string& address, int audioPort,
                                          const std::vector<std::string>& audioFormats,
                                          const std::vector<std::string>& audioAttributes,
                                          int videoPort = -1,
                                          const std::vector<std::string>& videoFormats = {},
                                          const std::vector<std::string>& videoAttributes = {}) {
    SdpSession sdp;
    sdp.setVersion(0);
    SdpConnection connection;
    connection.setUnicast(address);
    sdp.setConnection(connection);
    const auto line = [&](const char* type, int port, const std::vector<std::string>& formats,
                          const std::vector<std::string>& attributes) {
      SdpMedia media;
      media.setMediaType(type);
      media.setPort(port);
      // Only the formats passed in may end up on the line, whatever a new SdpMedia starts with. An
      // empty list therefore gives a line that names no format.
      media.clearFormatList();
      for (const std::string& format : formats) media.addFormat(format);
      MediaAttributes mediaAttributes;
      // The texts come without the leading "a=", for example "rtpmap:0 PCMU/8000" or "sendrecv".
      for (const std::string& attribute : attributes) mediaAttributes.setAttribute(attribute);
      media.setMediaAttributes(mediaAttributes);
      sdp.addMedia(media);
    };
    line("audio", audioPort, audioFormats, audioAttributes);
    // The default of -1 leaves the video line out, while 0 adds one that declines video. The
    // reader has to handle both cases, so the two must stay distinct here.
    if (videoPort >= 0) line("video", videoPort, videoFormats, videoAttributes);
    return overTheWire(sdp);
  }

  // Declared before machine_, which is built with it. Members are destroyed in reverse order, so
  // the owner is still there while the machine is torn down.
  RecordingCallOwner owner_;
  std::unique_ptr<ECCallStateMachine> machine_;
  SdpLocalSide local_;
  fsm::uint32_f serial_ = 0;
};

TEST_F(CallSdpTest, OfferListsEnabledAndListedCodecsInTheirFixedOrder) {
  // The rows fill these members by position, so the seven flags must keep this order. In the
  // second row pcma and g729 are false and h264 is true, which leaves 0 111 113 105 106: the first
  // row's list without 8 and 18. The value of h264 shows only in rows with video.
  struct Case {
    const char* what;
    bool video, nack, pcma, g729, h264, held, allAudioOff;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"voice, every codec, NACK off",
       false,
       false,
       true,
       true,
       true,
       false,
       false,
       {"m=audio 7078 RTP/AVP 0 8 111 113 105 18 106\r\n"
        "a=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:111 SILK/8000\r\n"
        "a=rtpmap:113 SILK/16000\r\na=rtpmap:105 AMR/8000\r\na=rtpmap:18 G729/8000\r\n"
        "a=rtpmap:106 telephone-event/8000\r\na=sendrecv\r\n"}},
      {"PCMA and G729 off keep the others' order",
       false,
       false,
       false,
       false,
       true,
       false,
       false,
       {"m=audio 7078 RTP/AVP 0 111 113 105 106\r\n"
        "a=rtpmap:0 PCMU/8000\r\na=rtpmap:111 SILK/8000\r\na=rtpmap:113 SILK/16000\r\n"
        "a=rtpmap:105 AMR/8000\r\na=rtpmap:106 telephone-event/8000\r\na=sendrecv\r\n"}},
      {"every audio codec off still offers telephone-event",
       false,
       false,
       true,
       true,
       true,
       false,
       true,
       {"m=audio 7078 RTP/AVP 106\r\na=rtpmap:106 telephone-event/8000\r\na=sendrecv\r\n"}},
      {"video with NACK: H264 with fmtp, then VP8",
       true,
       true,
       false,
       false,
       true,
       false,
       true,
       {"m=audio 7078 RTP/AVP 106\r\na=rtpmap:106 telephone-event/8000\r\na=sendrecv\r\n",
        "m=video 9078 RTP/AVP 96 120\r\na=rtpmap:96 H264/90000\r\na=rtpmap:120 VP8/90000\r\n"
        "a=sendrecv\r\na=fmtp:96 profile-level-id=428014\r\na=rtcp-fb:96 nack\r\n"
        "a=rtcp-fb:120 nack\r\n"}},
      {"video without H264: VP8 alone, no fmtp",
       true,
       false,
       false,
       false,
       false,
       false,
       true,
       {"m=audio 7078 RTP/AVP 106\r\na=rtpmap:106 telephone-event/8000\r\na=sendrecv\r\n",
        "m=video 9078 RTP/AVP 120\r\na=rtpmap:120 VP8/90000\r\na=sendrecv\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto call = session(true);
    SessionCodecSwitches& on = call->m_Switches;
    // A reference into the session, so the assignments below change the very switches
    // BuildSdpOffer reads. AMR is switched on here for all rows, since the expected lists include
    // 105.
    on.m_HasAMR = true;
    on.m_HasPCMA = c.pcma;
    on.m_HasG729 = c.g729;
    on.m_HasX264 = c.h264;
    // One row value drives both NACK switches. In the row that turns them on, the audio line still
    // has no "rtcp-fb" entry, because telephone-event is all that is left on it; the video line
    // has one each for 96 and 120.
    on.m_AudioNackSwitch = on.m_VideoNackSwitch = c.nack;
    // Has to come after the row's own switches, which it overrides: the third row sets pcma and
    // g729 to true and still expects 106 alone.
    if (c.allAudioOff) {
      on.m_HasG711 = on.m_HasPCMA = on.m_HasG729 = on.m_HasSILK8K = on.m_HasSILK16K = on.m_HasAMR =
          on.m_HasiLBC = false;
    }
    SdpSession offer;
    BuildSdpOffer(local_, offer, c.video ? kSdpMaskAudio | kSdpMaskVideo : kSdpMaskAudio, *call);
    EXPECT_EQ(mediaLines(offer), c.lines);
    EXPECT_EQ(offer.getSessionName(), "VAVAZAVA");
    EXPECT_EQ(offer.getConnection()->getUnicast(), kLocalIp);
  }
}

// Hold shows only in the connection address. The session's own address and user name go on naming
// this side, so a held offer still tells whose it is.
TEST_F(CallSdpTest, OfferOfAHeldCallGivesTheUnspecifiedConnectionAddress) {
  auto call = session(true);
  call->m_HoldFlag = 1;
  SdpSession offer;
  BuildSdpOffer(local_, offer, kSdpMaskAudio, *call);
  EXPECT_EQ(offer.getConnection()->getUnicast(), "0.0.0.0");
  EXPECT_EQ(offer.getAddress(), kLocalIp);
  EXPECT_EQ(offer.getUserName(), "1001");
}

// Plays a whole negotiation: offer, decode on the called side, answer, decode on the calling side.
// The offer lists PCMU first, yet 113 is answered, and VP8 is answered although H264 stands before
// it, because the called side picks by its own preference. Each step is asserted, as the next one
// works on its result.
TEST_F(CallSdpTest, TwoEnginesAgreeOnSilk16AndVp8WithNack) {
  auto caller = session(true);
  caller->SetRtpHasVideo(true);
  SdpSession offer;
  BuildSdpOffer(local_, offer, kSdpMaskAudio | kSdpMaskVideo, *caller);

  auto called = session(false);
  // These ports differ from the caller's 7078 and 9078, so the port checks at the end can pass
  // only with values read from the answer.
  called->SetLocalAudioPort(9082);
  called->SetLocalVideoPort(9084);
  ASSERT_TRUE(DecodeSdpToSession(local_, *overTheWire(offer), called.get()));
  EXPECT_TRUE(called->HaveAudio());
  EXPECT_TRUE(called->HaveVideo());
  SdpSession answer;
  ASSERT_TRUE(BuilderSdpResponse(local_, answer, kSdpMaskAudio | kSdpMaskVideo, *called));
  EXPECT_EQ(mediaLines(answer),
            (std::vector<std::string>{
                "m=audio 9082 RTP/AVP 113 106\r\na=rtpmap:113 SILK/16000\r\n"
                "a=rtpmap:106 telephone-event/8000\r\na=sendrecv\r\na=rtcp-fb:113 nack\r\n",
                "m=video 9084 RTP/AVP 120\r\na=rtpmap:120 VP8/90000\r\na=sendrecv\r\n"
                "a=rtcp-fb:120 nack\r\n"}));
  // Building the answer also writes the choice into the called session, which is why these values
  // are read after BuilderSdpResponse and not after decoding.
  EXPECT_EQ(called->GetRtpAudioCodec(), 113);
  EXPECT_EQ(called->GetRtp2833PT(), 106);

  ASSERT_TRUE(DecodeSdpToSession(local_, *overTheWire(answer), caller.get()));
  EXPECT_EQ(caller->GetRtpAudioPT(), 113);
  EXPECT_EQ(caller->GetRtpAudioCodec(), 113);
  EXPECT_EQ(caller->GetRtpVideoPT(), 120);
  EXPECT_EQ(caller->GetRtpVideoCodec(), 120);
  EXPECT_TRUE(caller->HaveAudioNack());
  EXPECT_TRUE(caller->HaveVideoNack());
  EXPECT_EQ(caller->GetRemoteRtpIP(), kLocalIp);
  EXPECT_EQ(caller->GetRemoteAudioPort(), 9082);
  EXPECT_EQ(caller->GetRemoteVideoPort(), 9084);
}

TEST_F(CallSdpTest, TheCodingModulesListOffersSilkAndEnginesAgreeOn113) {
  // Starts with no codecs and is filled from the audio coding module itself instead of the
  // fixture's recording media. The test thus fails if the module's names or clock rates stop
  // matching what the offer and the answer look for.
  SdpLocalSide engineSide{kLocalIp, "1001", {}};
  for (uint8_t i = 0; i < tessaromedia::AudioCodingModule::NumberOfCodecs(); ++i) {
    tessaromedia::CodecInst codec;
    ASSERT_EQ(tessaromedia::AudioCodingModule::Codec(i, codec), 0);
    engineSide.audioCodecs.push_back(codec);
  }
  auto caller = session(true);
  SdpSession offer;
  BuildSdpOffer(engineSide, offer, kSdpMaskAudio, *caller);
  const std::string audio = mediaLines(offer).at(0);
  EXPECT_NE(audio.find("a=rtpmap:111 SILK/8000\r\n"), std::string::npos) << audio;
  EXPECT_NE(audio.find("a=rtpmap:113 SILK/16000\r\n"), std::string::npos) << audio;
  EXPECT_EQ(audio.find("ILBC"), std::string::npos) << audio;

  auto called = session(false);
  ASSERT_TRUE(DecodeSdpToSession(engineSide, *overTheWire(offer), called.get()));
  SdpSession answer;
  ASSERT_TRUE(BuilderSdpResponse(engineSide, answer, kSdpMaskAudio, *called));
  EXPECT_EQ(called->GetRtpAudioCodec(), 113);
  ASSERT_TRUE(DecodeSdpToSession(engineSide, *overTheWire(answer), caller.get()));
  EXPECT_EQ(caller->GetRtpAudioPT(), 113);
}

TEST_F(CallSdpTest, AnswerFollowsLocalPreferenceAndTheEngineList) {
  // `silk` drives both SILK switches. `payloadType` is the number the offer used and `identity`
  // the engine's codec: G729 offered as 100 gives 100 and 18. Rows with no answer expect -1 for
  // both, the unset value.
  struct Case {
    const char* what;
    std::vector<std::string> formats;
    std::vector<std::string> attributes;
    bool silk, g729;
    bool answered;
    int payloadType, identity;
  };
  // The oversized numbers are chosen so that cutting them to 32 bits would hit a real codec:
  // 4294967296 would become 0 (PCMU), 4294967393 would become 97, and -4294967288 would become 8
  // (PCMA). The expected result is no codec, so the whole number has to be range-checked before it
  // is narrowed.
  const Case cases[] = {
      {"SILK 16 kHz over an earlier PCMU",
       {"0", "8", "113"},
       {"rtpmap:0 PCMU/8000", "rtpmap:8 PCMA/8000", "rtpmap:113 SILK/16000"},
       true,
       true,
       true,
       113,
       113},
      {"static PCMU without rtpmap", {"0"}, {}, false, false, true, 0, 0},
      {"iLBC is never answered: the engine cannot run it",
       {"102"},
       {"rtpmap:102 iLBC/8000"},
       true,
       true,
       false,
       -1,
       -1},
      // Offered codecs match the engine's by encoding name and clock rate, not payload type.
      {"G729 at another payload type",
       {"100"},
       {"rtpmap:100 G729/8000"},
       true,
       true,
       true,
       100,
       18},
      {"PCMU under a dynamic type", {"97"}, {"rtpmap:97 PCMU/8000"}, true, true, true, 97, 0},
      {"SILK 16 kHz under a dynamic type, with NACK",
       {"100"},
       {"rtpmap:100 SILK/16000", "rtcp-fb:100 nack"},
       true,
       true,
       true,
       100,
       113},
      {"SILK at 113 but 8 kHz is the engine's SILK 8 kHz",
       {"113"},
       {"rtpmap:113 SILK/8000"},
       true,
       true,
       true,
       113,
       111},
      {"PCMU at a rate the engine has not",
       {"97"},
       {"rtpmap:97 PCMU/16000"},
       true,
       true,
       false,
       -1,
       -1},
      // A listed number beyond any payload type lists none, nor the type it equals modulo 2^32.
      {"static PCMU listed as 2^32", {"4294967296"}, {}, true, true, false, -1, -1},
      {"PCMU mapped as 97, listed as 2^32 + 97",
       {"4294967393"},
       {"rtpmap:97 PCMU/8000"},
       true,
       true,
       false,
       -1,
       -1},
      {"PCMA listed as -2^32 + 8", {"-4294967288"}, {}, true, true, false, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto called = session(false);
    called->m_Switches.m_HasSILK16K = called->m_Switches.m_HasSILK8K = c.silk;
    called->m_Switches.m_HasG729 = c.g729;
    // Decoding succeeds even in the rows that end without an answer. An offer with no usable codec
    // is refused only by BuilderSdpResponse, which returns false.
    ASSERT_TRUE(
        DecodeSdpToSession(local_, *peer("10.0.0.2", 7078, c.formats, c.attributes), called.get()));
    SdpSession answer;
    EXPECT_EQ(BuilderSdpResponse(local_, answer, kSdpMaskAudio, *called), c.answered);
    EXPECT_EQ(called->GetRtpAudioPT(), c.payloadType);
    EXPECT_EQ(called->GetRtpAudioCodec(), c.identity);
    // The answer keeps the offer's number: a peer may receive on no other.
    if (c.answered) {
      const std::vector<std::string> lines = mediaLines(answer);
      // The check of the return value above does not stop the test, so the list may be empty here;
      // the guard turns that into a readable failure instead of an invalid index.
      const std::string audio = lines.empty() ? std::string() : lines[0];
      const std::string type = std::to_string(c.payloadType);
      // Compares everything before the first CR, which is the m= line. It must end right after the
      // one payload type: none of these offers names telephone events, so none may be answered.
      EXPECT_EQ(audio.substr(0, audio.find('\r')), "m=audio 7078 RTP/AVP " + type);
      EXPECT_NE(audio.find("a=rtpmap:" + type + " "), std::string::npos) << audio;
      // Looks only at the row's last attribute, so a row that offers NACK must list its "rtcp-fb"
      // entry last. The comparison below works both ways: NACK that was not offered must not
      // appear in the audio answer.
      const bool nack = !c.attributes.empty() && c.attributes.back().starts_with("rtcp-fb");
      EXPECT_EQ(audio.find("a=rtcp-fb:" + type + " nack\r\n") != std::string::npos, nack) << audio;
    }
  }
}

TEST_F(CallSdpTest, AnswerToVideoOffers) {
  {
    SCOPED_TRACE("VP8 at 100 is answered and kept as 100");
    auto called = session(false);
    ASSERT_TRUE(
        DecodeSdpToSession(local_,
                           *peer("10.0.0.2", 7078, {"0"}, {"rtpmap:0 PCMU/8000"}, 9078,
                                 {"100", "96"}, {"rtpmap:100 VP8/90000", "rtpmap:96 H264/90000"}),
                           called.get()));
    SdpSession answer;
    // VP8 wins over H264, and the offer's 100 is kept beside the engine's 120. The expected line
    // carries NACK for 100 although this offer has no "rtcp-fb" entry, unlike the audio rows
    // above, where NACK is answered only if offered.
    ASSERT_TRUE(BuilderSdpResponse(local_, answer, kSdpMaskAudio | kSdpMaskVideo, *called));
    EXPECT_EQ(mediaLines(answer)[1],
              "m=video 9078 RTP/AVP 100\r\na=rtpmap:100 VP8/90000\r\na=sendrecv\r\n"
              "a=rtcp-fb:100 nack\r\n");
    EXPECT_EQ(called->GetRtpVideoPT(), 100);
    EXPECT_EQ(called->GetRtpVideoCodec(), 120);
  }
  {
    SCOPED_TRACE("H264 and VP8 off: the video is declined with port 0 and the offered formats");
    auto called = session(false);
    called->m_Switches.m_HasX264 = called->m_Switches.m_HasVP8 = false;
    ASSERT_TRUE(
        DecodeSdpToSession(local_,
                           *peer("10.0.0.2", 7078, {"0"}, {"rtpmap:0 PCMU/8000"}, 9078,
                                 {"96", "120"}, {"rtpmap:96 H264/90000", "rtpmap:120 VP8/90000"}),
                           called.get()));
    SdpSession answer;
    // Still true, because the audio is answered. The declined video line repeats the formats 96
    // and 120 but has no attributes, so the answer keeps as many media lines as the offer.
    ASSERT_TRUE(BuilderSdpResponse(local_, answer, kSdpMaskAudio | kSdpMaskVideo, *called));
    EXPECT_EQ(mediaLines(answer)[1], "m=video 0 RTP/AVP 96 120\r\n");
  }
}

TEST_F(CallSdpTest, CallerReadsAnswers) {
  {
    SCOPED_TRACE("upper-case ILBC is iLBC, which this engine does not list: no codec is left");
    auto caller = session(true);
    // Values left from before, which decoding must clear. The events are cleared as well, although
    // the answer names them at 101: without an audio codec nothing of the audio is kept.
    caller->SetRtpAudioPT(8);
    caller->SetRtpAudioCodec(8);
    caller->SetRtp2833PT(106);
    DecodeSdpToSession(local_,
                       *peer("10.0.0.2", 7078, {"97", "101"},
                             {"rtpmap:97 ILBC/8000", "rtpmap:101 telephone-event/8000"}),
                       caller.get());
    EXPECT_EQ(caller->GetRtpAudioPT(), ECcallsession::kUnset);
    EXPECT_EQ(caller->GetRtpAudioCodec(), ECcallsession::kUnset);
    EXPECT_EQ(caller->GetRtp2833PT(), ECcallsession::kUnset);
  }
  {
    SCOPED_TRACE("the first answered codec this side offered, by name and rate, and its events");
    auto caller = session(true);
    // 96 is skipped as an unknown name. 111 counts as SILK 16 kHz because of its rate, giving
    // payload type 111 with identity 113, and the later 0 is not considered. For the events, 102
    // matches despite its upper case, while 101 is passed over for its 16 kHz rate.
    DecodeSdpToSession(
        local_,
        *peer("10.0.0.2", 7078, {"96", "111", "0", "102", "101"},
              {"rtpmap:96 FOO/8000", "rtpmap:111 SILK/16000", "rtpmap:102 TELEPHONE-EVENT/8000",
               "rtpmap:101 telephone-event/16000", "rtcp-fb:111 nack"}),
        caller.get());
    EXPECT_EQ(caller->GetRtpAudioPT(), 111);
    EXPECT_EQ(caller->GetRtpAudioCodec(), 113);
    EXPECT_TRUE(caller->HaveAudioNack());
    EXPECT_EQ(caller->GetRtp2833PT(), 102);
  }
  {
    SCOPED_TRACE("a video line with port 0 turns the call into voice");
    auto caller = session(true);
    caller->m_CallType = 1;
    caller->SetRtpHasVideo(true);
    DecodeSdpToSession(local_,
                       *peer("10.0.0.2", 7078, {"113"}, {"rtpmap:113 SILK/16000"}, 0, {"96"}, {}),
                       caller.get());
    EXPECT_EQ(caller->m_CallType, 0);
    EXPECT_FALSE(caller->HaveVideo());
    EXPECT_EQ(caller->GetRtpAudioCodec(), 113);
  }
  {
    SCOPED_TRACE("the audio line's sendrecv overrides a held connection address");
    auto caller = session(true);
    // The same session is decoded twice, so the second description also shows that the hold flag
    // is worked out anew each time. There the address is an ordinary one, and "sendonly" alone
    // sets the flag.
    DecodeSdpToSession(local_, *peer("0.0.0.0", 7078, {"0"}, {"sendrecv"}), caller.get());
    EXPECT_EQ(caller->m_HoldFlag, 0);
    DecodeSdpToSession(local_, *peer("10.0.0.2", 7078, {"0"}, {"sendonly"}), caller.get());
    EXPECT_EQ(caller->m_HoldFlag, 1);
  }
  {
    SCOPED_TRACE("an audio line without formats matches nothing");
    auto caller = session(true);
    // Given to the reader directly, without the wire form and without a connection, so decoding
    // must also cope with a session that has no connection address.
    SdpSession sdp;
    SdpMedia audio;
    audio.setPort(7078);
    audio.clearFormatList();
    audio.setMediaAttributes(MediaAttributes());
    sdp.addMedia(audio);
    DecodeSdpToSession(local_, sdp, caller.get());
    EXPECT_EQ(caller->GetRtpAudioPT(), -1);
    EXPECT_FALSE(caller->HaveAudio());
  }
}

TEST_F(CallSdpTest, SwitchDescriptions) {
  {
    SCOPED_TRACE("offer to voice only on an H264 call: AMR and events under the agreed numbers");
    // The agreed state is set by hand instead of being negotiated. Payload type and identity
    // differ on purpose: the line must show the number 107 with the name of codec 105, AMR. Media
    // type 0 does not remove the video line; it stays with port 0 and "inactive" and still names
    // the agreed codec.
    auto call = session(true);
    call->SetRtpAudioPT(107);
    call->SetRtpAudioCodec(105);  // AMR, negotiated at another payload type
    call->SetRtp2833PT(101);
    call->SetRtpVideoPT(96);
    call->SetRtpVideoCodec(96);
    SdpSession offer;
    BuildTalkingSwitchCallMediaSdpOffer(local_, offer, 0, *call);
    EXPECT_EQ(
        mediaLines(offer),
        (std::vector<std::string>{"m=audio 7078 RTP/AVP 107 101\r\na=rtpmap:107 AMR/8000\r\n"
                                  "a=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n",
                                  "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=inactive\r\n"
                                  "a=fmtp:96 profile-level-id=428014\r\na=rtcp-fb:96 nack\r\n"}));
    EXPECT_EQ(ReadSwitchCallMediaType(*overTheWire(offer)), 0);
  }
  {
    SCOPED_TRACE("no telephone events agreed, PCMU as 106: none in the switch's descriptions");
    // 106 is also the number offered for telephone events when the peer named none, so falling
    // back to it would list 106 twice. The first round offers no events, the second puts them on
    // the audio codec's own number; both must end with PCMU alone on 106.
    for (const std::vector<std::string>& events :
         {std::vector<std::string>{},
          std::vector<std::string>{"rtpmap:106 telephone-event/8000"}}) {
      auto call = session(false);
      std::vector<std::string> attributes = {"rtpmap:106 PCMU/8000"};
      attributes.insert(attributes.end(), events.begin(), events.end());
      ASSERT_TRUE(
          DecodeSdpToSession(local_, *peer("10.0.0.2", 7078, {"106"}, attributes), call.get()));
      SdpSession answer;
      ASSERT_TRUE(BuilderSdpResponse(local_, answer, kSdpMaskAudio, *call));
      EXPECT_EQ(mediaLines(answer)[0],
                "m=audio 7078 RTP/AVP 106\r\na=rtpmap:106 PCMU/8000\r\na=sendrecv\r\n");
      SdpSession offer;
      // Uses the session as the answer above left it, so the agreed numbers come from the
      // negotiation and not from setters.
      BuildTalkingSwitchCallMediaSdpOffer(local_, offer, 0, *call);
      EXPECT_EQ(mediaLines(offer)[0],
                "m=audio 7078 RTP/AVP 106\r\na=rtpmap:106 PCMU/8000\r\na=sendrecv\r\n");
      SdpSession switchAnswer;
      ASSERT_TRUE(BuilderTalkingSwitchCallMediaSdpResponse(local_, switchAnswer, 0, *call));
      EXPECT_EQ(mediaLines(switchAnswer)[0],
                "m=audio 7078 RTP/AVP 106\r\na=rtpmap:106 PCMU/8000\r\na=sendrecv\r\n");
    }
  }
  {
    SCOPED_TRACE("answer on the calling side: the agreed codecs by the engine's names, events");
    auto call = session(true);
    call->SetRtpHasAudio();
    call->SetRtpAudioPT(113);
    call->SetRtpAudioCodec(113);
    call->SetRtp2833PT(101);
    call->SetRtpVideoPT(120);
    call->SetRtpVideoCodec(120);
    SdpSession answer;
    // The session is a calling one that has decoded no offer: the switch answer is built from the
    // agreed values alone, unlike the first answer of a call. Media type 1 keeps the video port at
    // 9078, which the reader then reports as 1.
    ASSERT_TRUE(BuilderTalkingSwitchCallMediaSdpResponse(local_, answer, 1, *call));
    EXPECT_EQ(mediaLines(answer),
              (std::vector<std::string>{
                  "m=audio 7078 RTP/AVP 113 101\r\na=rtpmap:113 SILK/16000\r\n"
                  "a=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n",
                  "m=video 9078 RTP/AVP 120\r\na=rtpmap:120 VP8/90000\r\na=sendrecv\r\n"
                  "a=rtcp-fb:120 nack\r\n"}));
    EXPECT_EQ(ReadSwitchCallMediaType(*overTheWire(answer)), 1);
  }
  {
    SCOPED_TRACE("a description without video reads as voice only");
    // No video port is passed, so the description has only its audio line. This is the case of
    // absent video, as opposed to the port-0 line checked above.
    EXPECT_EQ(ReadSwitchCallMediaType(*peer("10.0.0.2", 7078, {"0"}, {})), 0);
  }
}

}  // namespace
