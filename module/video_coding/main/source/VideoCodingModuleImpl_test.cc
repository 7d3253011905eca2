#include "module/video_coding/main/source/VideoCodingModuleImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "module/interface/ParsedRtpHeader.h"
#include "module/interface/VideoFrame.h"
#include "module/video_coding/main/test/CodingTestSupport.h"
#include "module/video_coding/main/test/VcmTestSupport.h"
#include "platform/media/I420Size.h"

namespace tessaromedia {
namespace {

class ModuleImplPacketizer : public VCMPacketizationCallback {
 public:
  int32_t SendData(PayloadFrameType frameType, uint8_t, uint32_t, const uint8_t*, uint32_t,
                   const RTPFragmentationHeader&, const RTPVideoHeader*) override {
    types.push_back(frameType);
    return 0;
  }
  std::vector<PayloadFrameType> types;
};

// A module on a test clock with external fake codecs on payload type 120 (VP8).
struct ModuleImplRig {
  ModuleImplRig() : module(1, &clock) {
    VideoCodingModule::Codec(0, &codec);
    codec.width = 16;
    codec.height = 16;
    const auto bytes = static_cast<uint32_t>(platform::media::I420Size(16, 16));
    frame.VerifyAndAllocate(bytes);
    frame.SetLength(bytes);
    frame.SetWidth(16);
    frame.SetHeight(16);
  }
  void SetUpSender() {
    module.InitializeSender();
    module.RegisterExternalEncoder(&encoder, codec.plType, false);
    module.RegisterTransportCallback(&packetizer);
    ASSERT_EQ(0, module.RegisterSendCodec(&codec, 1, 1200));
  }
  void SetUpReceiver() {
    ASSERT_EQ(0, module.InitializeReceiver());
    module.RegisterExternalDecoder(&decoder, codec.plType, true);
    ASSERT_EQ(0, module.RegisterReceiveCodec(&codec, 1, false));
    module.RegisterFrameTypeCallback(&requests);
  }
  // One complete one-packet VP8 frame.
  int32_t Insert(uint16_t seq, uint32_t timestamp, bool key, bool first = true,
                 bool marker = true) {
    ParsedRtpHeader header;
    header.payloadType = codec.plType;
    header.sequenceNumber = seq;
    header.timestamp = timestamp;
    header.markerBit = marker;
    header.frameType = key ? kVideoFrameKey : kVideoFrameDelta;
    header.type.Video.codec = kRTPVideoVP8;
    header.type.Video.isFirstPacket = first;
    header.type.Video.codecHeader.VP8.InitRTPVideoHeaderVP8();
    header.type.Video.codecHeader.VP8.beginningOfPartition = first;
    header.fuaFirstSequenceNumber = seq;
    const uint8_t payload[20] = {};
    return module.IncomingPacket(payload, sizeof(payload), header);
  }
  testbed::SettableClock clock{100000};
  // The external codecs and callbacks outlive the module, which releases them.
  testbed::FakeVideoEncoder encoder;
  testbed::FakeVideoDecoder decoder;
  ModuleImplPacketizer packetizer;
  testbed::RecordingFrameTypeCallback requests;
  VideoCodingModuleImpl module;
  VideoCodec codec{};
  VideoFrame frame;
};

TEST(VideoCodingModuleImpl, RefusesBeforeSetUp) {
  ModuleImplRig rig;
  EXPECT_EQ(-7, rig.module.Decode(0, false));
  EXPECT_EQ(-7, rig.module.AddVideoFrame(rig.frame, nullptr, nullptr));
  EXPECT_TRUE(rig.encoder.encodedTypes.empty());
  uint32_t value = 0;
  EXPECT_EQ(-7, rig.module.Bitrate(value));
  EXPECT_EQ(-7, rig.module.FrameRate(value));
  EXPECT_EQ(-7, rig.module.SetChannelParameters(300, 0, 50));
  EXPECT_EQ(-4, rig.module.RegisterSendCodec(nullptr, 1, 1200));
  EXPECT_EQ(-4, rig.module.SendCodec(nullptr));
  EXPECT_EQ(kVideoCodecUnknown, rig.module.SendCodec());
  ASSERT_EQ(0, rig.module.InitializeReceiver());
  EXPECT_EQ(-8, rig.module.Decode(0, false));
  VideoCodec codec{};
  EXPECT_EQ(-4, VideoCodingModule::Codec(0, nullptr));
  EXPECT_EQ(-4, VideoCodingModule::Codec(2, &codec));
  EXPECT_EQ(2, VideoCodingModule::NumberOfCodecs());
  // Not offered.
  EXPECT_EQ(-20, rig.module.SetSenderReferenceSelection(true));
  EXPECT_EQ(-20, rig.module.SetSenderKeyFramePeriod(1000));
  EXPECT_EQ(-20, rig.module.SetSenderNackMode(kNackSelective));
  EXPECT_EQ(0, rig.module.SetSenderNackMode(kNackAll));
}

TEST(VideoCodingModuleImpl, KeyRequestSurvivesADroppedFrame) {
  ModuleImplRig rig;
  rig.SetUpSender();
  rig.encoder.payloadBytes = 20000;  // far over the rate: the dropper drops soon
  ASSERT_EQ(0, rig.module.AddVideoFrame(rig.frame, nullptr, nullptr));
  size_t encoded = rig.encoder.encodedTypes.size();
  // Frames until one is dropped, with a key request pending.
  bool dropped = false;
  for (int i = 0; i < 50 && !dropped; ++i) {
    rig.clock.AdvanceMs(33);
    rig.module.IntraFrameRequest();
    ASSERT_EQ(0, rig.module.AddVideoFrame(rig.frame, nullptr, nullptr));
    dropped = rig.encoder.encodedTypes.size() == encoded;
    encoded = rig.encoder.encodedTypes.size();
  }
  ASSERT_TRUE(dropped);
  rig.module.EnableFrameDropper(false);
  rig.clock.AdvanceMs(33);
  ASSERT_EQ(0, rig.module.AddVideoFrame(rig.frame, nullptr, nullptr));
  ASSERT_EQ(encoded + 1, rig.encoder.encodedTypes.size());
  EXPECT_EQ(kKeyFrame, rig.encoder.encodedTypes.back());
  rig.clock.AdvanceMs(33);
  ASSERT_EQ(0, rig.module.AddVideoFrame(rig.frame, nullptr, nullptr));
  EXPECT_EQ(kDeltaFrame, rig.encoder.encodedTypes.back());
  // An encode failure keeps the request.
  rig.module.IntraFrameRequest();
  rig.encoder.encodeResult = -1;
  EXPECT_EQ(-1, rig.module.AddVideoFrame(rig.frame, nullptr, nullptr));
  rig.encoder.encodeResult = 0;
  ASSERT_EQ(0, rig.module.AddVideoFrame(rig.frame, nullptr, nullptr));
  EXPECT_EQ(kKeyFrame, rig.encoder.encodedTypes.back());
}

TEST(VideoCodingModuleImpl, TimeUntilNextProcess) {
  ModuleImplRig rig;
  rig.SetUpReceiver();
  EXPECT_LE(rig.module.TimeUntilNextProcess(), 1000);
  EXPECT_GT(rig.module.TimeUntilNextProcess(), 10);
  rig.module.SetVideoProtection(kProtectionNack, true);
  EXPECT_LE(rig.module.TimeUntilNextProcess(), 10);
  rig.clock.AdvanceMs(1000);
  EXPECT_EQ(0, rig.module.TimeUntilNextProcess());
  EXPECT_EQ(0, rig.module.Process());
  EXPECT_LE(rig.module.TimeUntilNextProcess(), 10);
}

TEST(VideoCodingModuleImpl, ProtectionSwitches) {
  struct Case {
    VCMVideoProtection protection;
    bool enable;
    int32_t result;
    VCMNackMode primary;
    VCMNackMode dual;
    VCMKeyRequestMode keyMode;
  };
  using N = VCMNackMode;
  const Case cases[] = {
      {kProtectionNack, true, 0, N::kNackAlways, N::kNackOff, kKeyOnError},
      {kProtectionNackReceiver, true, 0, N::kNackAlways, N::kNackOff, kKeyOnError},
      {kProtectionDualDecoder, true, 0, N::kNackOff, N::kNackAlways, kKeyOnError},
      {kProtectionNackFEC, true, 0, N::kNackHybrid, N::kNackOff, kKeyOnError},
      {kProtectionKeyOnLoss, true, 0, N::kNackOff, N::kNackOff, kKeyOnLoss},
      {kProtectionKeyOnKeyLoss, true, 0, N::kNackOff, N::kNackOff, kKeyOnKeyLoss},
      {kProtectionFEC, true, 0, N::kNackOff, N::kNackOff, kKeyOnError},
  };
  for (const Case& c : cases) {
    ModuleImplRig rig;
    rig.SetUpReceiver();
    EXPECT_EQ(c.result, rig.module.SetVideoProtection(c.protection, c.enable)) << c.protection;
    EXPECT_EQ(c.primary, rig.module.NackMode()) << c.protection;
    EXPECT_EQ(c.dual, rig.module.DualNackMode()) << c.protection;
    EXPECT_EQ(c.keyMode, rig.module.KeyRequestMode()) << c.protection;
  }
  // Switching off another key mode than the one set is refused.
  ModuleImplRig rig;
  rig.SetUpReceiver();
  rig.module.SetVideoProtection(kProtectionKeyOnKeyLoss, true);
  EXPECT_EQ(-4, rig.module.SetVideoProtection(kProtectionKeyOnLoss, false));
  EXPECT_EQ(kKeyOnKeyLoss, rig.module.KeyRequestMode());
  EXPECT_EQ(0, rig.module.SetVideoProtection(kProtectionKeyOnKeyLoss, false));
  EXPECT_EQ(kKeyOnError, rig.module.KeyRequestMode());
}

TEST(VideoCodingModuleImpl, RobustnessModes) {
  struct Case {
    ReceiverRobustness mode;
    DecodeErrors errors;
    int32_t result;
    VCMNackMode primary;
    VCMNackMode dual;
    VCMKeyRequestMode keyMode;
  };
  using N = VCMNackMode;
  // Each starts from NACK on both sides of the primary and key-on-key-loss.
  const Case cases[] = {
      {kNone, kNoDecodeErrors, 0, N::kNackOff, N::kNackOff, kKeyOnLoss},
      {kNone, kAllowDecodeErrors, 0, N::kNackOff, N::kNackOff, kKeyOnError},
      {kHardNack, kAllowDecodeErrors, -4, N::kNackAlways, N::kNackOff, kKeyOnKeyLoss},
      {kHardNack, kNoDecodeErrors, 0, N::kNackAlways, N::kNackOff, kKeyOnError},
      {kDualDecoder, kNoDecodeErrors, -4, N::kNackAlways, N::kNackOff, kKeyOnKeyLoss},
      {kDualDecoder, kAllowDecodeErrors, 0, N::kNackOff, N::kNackAlways, kKeyOnError},
      {kSoftNack, kNoDecodeErrors, -4, N::kNackAlways, N::kNackOff, kKeyOnKeyLoss},
      {kReferenceSelection, kAllowDecodeErrors, -4, N::kNackAlways, N::kNackOff, kKeyOnKeyLoss},
  };
  for (const Case& c : cases) {
    ModuleImplRig rig;
    rig.SetUpReceiver();
    rig.module.SetVideoProtection(kProtectionNackReceiver, true);
    rig.module.SetVideoProtection(kProtectionKeyOnKeyLoss, true);
    EXPECT_EQ(c.result, rig.module.SetReceiverRobustnessMode(c.mode, c.errors)) << c.mode;
    EXPECT_EQ(c.primary, rig.module.NackMode()) << c.mode << "/" << c.errors;
    EXPECT_EQ(c.dual, rig.module.DualNackMode()) << c.mode << "/" << c.errors;
    EXPECT_EQ(c.keyMode, rig.module.KeyRequestMode()) << c.mode << "/" << c.errors;
  }
}

TEST(VideoCodingModuleImpl, DecodeResultsBecomeRequests) {
  ModuleImplRig rig;
  rig.SetUpReceiver();
  EXPECT_EQ(3, rig.module.Decode(0, false));  // nothing to decode
  // -12: a slice-loss request for the picture after the last decoded one.
  rig.decoder.pictureIdBeforeDecode = 41;
  rig.decoder.decodeResult = -12;
  ASSERT_EQ(0, rig.Insert(1, 3000, true));
  rig.clock.AdvanceMs(200);
  EXPECT_EQ(0, rig.module.Decode(0, false));
  ASSERT_EQ(1u, rig.requests.sliceLossIds.size());
  EXPECT_EQ(42u, rig.requests.sliceLossIds[0]);
  EXPECT_EQ(0, rig.requests.keyRequests);

  // Another error asks for a key frame; in key-on-loss mode an incomplete frame schedules one
  // more, which the key-request timer sends.
  rig.module.SetVideoProtection(kProtectionKeyOnLoss, true);
  rig.decoder.decodeResult = -1;
  ASSERT_EQ(0, rig.Insert(2, 6000, false));
  rig.clock.AdvanceMs(200);
  rig.module.Decode(0, false);
  EXPECT_EQ(1, rig.requests.keyRequests);
  rig.decoder.decodeResult = 0;
  ASSERT_EQ(0, rig.Insert(4, 12000, false, true, false));  // 3 missing, no marker: incomplete
  ASSERT_EQ(0, rig.Insert(6, 15000, false));
  rig.clock.AdvanceMs(3000);
  while (rig.module.Decode(0, false) != 3) {
  }
  EXPECT_TRUE(rig.module.KeyRequestScheduled());
  rig.module.Process();
  EXPECT_FALSE(rig.module.KeyRequestScheduled());
  EXPECT_EQ(2, rig.requests.keyRequests);
}

TEST(VideoCodingModuleImpl, ShieldFlagAsksForAKeyFrameInstead) {
  ModuleImplRig rig;
  rig.SetUpReceiver();
  ASSERT_EQ(0, rig.Insert(1, 3000, true));
  rig.clock.AdvanceMs(200);
  ASSERT_EQ(0, rig.module.Decode(0, true));
  const int decoded = rig.decoder.decodeCalls;
  // Frame 2 incomplete (its second packet lost): neither it nor frame 3 after it may be decoded
  // with the flag on until a complete key frame.
  ASSERT_EQ(0, rig.Insert(2, 6000, false, true, false));
  ASSERT_EQ(0, rig.Insert(4, 9000, false));
  rig.clock.AdvanceMs(3000);
  while (rig.module.Decode(0, true) != 3) {
  }
  EXPECT_EQ(decoded, rig.decoder.decodeCalls);
  EXPECT_GE(rig.requests.keyRequests, 1);
}

TEST(VideoCodingModuleImpl, FlushRequestsAKeyFrameAndResets) {
  ModuleImplRig rig;
  rig.SetUpReceiver();
  ASSERT_EQ(0, rig.Insert(1, 3000, true));
  rig.clock.AdvanceMs(200);
  ASSERT_EQ(0, rig.module.Decode(0, false));
  // A timestamp far ahead of the clock: the jitter buffer is flushed.
  ASSERT_EQ(0, rig.Insert(2, 3000 + 90000 * 100, false));
  EXPECT_EQ(1, rig.requests.keyRequests);
  EXPECT_EQ(1, rig.decoder.resetCalls);
}

class ModuleImplResendRequests : public VCMPacketRequestCallback {
 public:
  int32_t ResendPackets(const uint16_t* sequenceNumbers, uint16_t length) override {
    lists.emplace_back(sequenceNumbers, sequenceNumbers + length);
    return 0;
  }
  std::vector<std::vector<uint16_t>> lists;
};

// The NACK list is made only for a registered callback: without one a gap is neither asked for
// nor, when too long to repair, turned into a key-frame request.
TEST(VideoCodingModuleImpl, NoNackListWithoutACallback) {
  for (const bool withCallback : {true, false}) {
    SCOPED_TRACE(withCallback ? "with a callback" : "without a callback");
    ModuleImplRig rig;
    rig.SetUpReceiver();
    ModuleImplResendRequests resends;
    ASSERT_EQ(0, rig.module.SetVideoProtection(kProtectionNack, true));
    if (withCallback) rig.module.RegisterPacketRequestCallback(&resends);
    ASSERT_EQ(0, rig.Insert(1, 3000, true));
    rig.clock.AdvanceMs(200);
    ASSERT_EQ(0, rig.module.Decode(0, false));
    ASSERT_EQ(0, rig.Insert(4, 6000, false));  // 2 and 3 missing
    rig.clock.AdvanceMs(100);
    rig.module.Process();
    ASSERT_EQ(0, rig.Insert(1000, 9000, false));  // a gap too long to repair
    rig.clock.AdvanceMs(100);
    rig.module.Process();
    if (withCallback) {
      ASSERT_FALSE(resends.lists.empty());
      EXPECT_EQ(resends.lists.front(), (std::vector<uint16_t>{2, 3}));
      EXPECT_EQ(1, rig.requests.keyRequests);
    } else {
      EXPECT_TRUE(resends.lists.empty());
      EXPECT_EQ(0, rig.requests.keyRequests);
    }
  }
}

// Each NACK round (every 10 ms) that finds packets but nothing decoded asks for a key frame: the
// request goes at once and is repeated every key-request period while no key frame comes, not in
// every round; once a key frame decodes the requests stop.
TEST(VideoCodingModuleImpl, KeyRequestsWhileNothingDecodesArePaced) {
  ModuleImplRig rig;
  rig.SetUpReceiver();
  ModuleImplResendRequests resends;
  ASSERT_EQ(0, rig.module.SetVideoProtection(kProtectionNack, true));
  rig.module.RegisterPacketRequestCallback(&resends);
  uint16_t seq = 1;
  uint32_t timestamp = 3000;
  // `ms` of 30 frames a second, the module's process step every 10 ms.
  const auto run = [&](int ms, bool decode) {
    for (int at = 0; at < ms; at += 10) {
      if (at % 30 == 0) {
        ASSERT_EQ(0, rig.Insert(seq++, timestamp += 3000, false));
        if (decode) rig.module.Decode(0, false);
      }
      rig.clock.AdvanceMs(10);
      rig.module.Process();
    }
  };
  // The stream's first key frame was lost: deltas only.
  ASSERT_EQ(0, rig.Insert(seq++, timestamp += 3000, false));
  rig.clock.AdvanceMs(VideoCodingModuleImpl::kRetransmissionPeriodMs);
  rig.module.Process();
  EXPECT_EQ(1, rig.requests.keyRequests) << "asked at once";
  run(2000, /*decode=*/false);
  const int periods = 2000 / static_cast<int>(VideoCodingModuleImpl::kKeyRequestPeriodMs);
  EXPECT_GE(rig.requests.keyRequests, periods) << "asked again while none came";
  EXPECT_LE(rig.requests.keyRequests, 1 + periods);

  ASSERT_EQ(0, rig.Insert(seq++, timestamp += 3000, true));
  rig.clock.AdvanceMs(200);
  ASSERT_EQ(0, rig.module.Decode(0, false));
  const int afterKey = rig.requests.keyRequests;
  run(1000, /*decode=*/true);
  EXPECT_EQ(afterKey, rig.requests.keyRequests);
  EXPECT_GT(rig.decoder.decodeCalls, 30);
}

// A receiver whose decoder fails every delta frame (its stream began without a key frame) asks
// for a key frame at once and then once per key-request period while none comes, not on every
// frame; a key frame that decodes answers the request, and the next failure asks at once again.
// One that fails too answers nothing.
TEST(VideoCodingModuleImpl, KeyRequestsForFramesThatFailToDecodeArePaced) {
  ModuleImplRig rig;
  rig.SetUpReceiver();
  uint16_t seq = 1;
  uint32_t timestamp = 3000;
  // `ms` of 30 frames a second, each taken as it comes.
  const auto run = [&](int ms, bool key) {
    for (int at = 0; at < ms; at += 33) {
      ASSERT_EQ(0, rig.Insert(seq++, timestamp += 3000, key));
      rig.clock.AdvanceMs(33);
      while (rig.module.Decode(0, false) != VCM_FRAME_NOT_READY) {
      }
    }
  };
  rig.decoder.decodeResult = -1;
  run(2000, /*key=*/false);
  const int periods = 2000 / static_cast<int>(VideoCodingModuleImpl::kKeyRequestPeriodMs);
  EXPECT_GE(rig.requests.keyRequests, periods);
  EXPECT_LE(rig.requests.keyRequests, 1 + periods);

  for (const int32_t keyResult : {0, -1}) {
    SCOPED_TRACE(keyResult == 0 ? "the key frame decodes" : "the key frame fails too");
    rig.decoder.decodeResult = keyResult;
    const int beforeKey = rig.requests.keyRequests;
    run(33, /*key=*/true);
    EXPECT_EQ(beforeKey, rig.requests.keyRequests);
    rig.decoder.decodeResult = -1;
    const int beforeFailure = rig.requests.keyRequests;
    run(100, /*key=*/false);
    EXPECT_EQ(beforeFailure + (keyResult < 0 ? 0 : 1), rig.requests.keyRequests);
  }
}

// A whole one-packet frame after `seq` and `timestamp` (both moved on), 33 ms after the last:
// every frame due is decoded, the decoder making `result` of this one.
void DecodeNextFrame(ModuleImplRig& rig, uint16_t& seq, uint32_t& timestamp, bool key,
                     int32_t result) {
  rig.decoder.decodeResult = result;
  ASSERT_EQ(0, rig.Insert(seq++, timestamp += 3000, key));
  rig.clock.AdvanceMs(33);
  while (rig.module.Decode(0, false) != VCM_FRAME_NOT_READY) {
  }
  rig.decoder.decodeResult = 0;
}

// Key frames the decoder refuses (spoofed ones claiming a picture beyond its bounds, say) among a
// stream that decodes, from a sender that answers each request with a key frame two frames later
// (at most one per 300 ms, as the encoder spaces them): 30 in 3 s answer no request. They are
// asked about at once and then once per key-request period, not after each of them nor after
// each answer, so the sender's key frames come no faster than one a period. After an answer,
// a failure of another kind still asks at once, unless a refused key frame came between.
TEST(VideoCodingModuleImpl, KeyFramesTheDecoderRefusesAnswerNoRequest) {
  ModuleImplRig rig;
  rig.SetUpReceiver();
  uint16_t seq = 1;
  uint32_t timestamp = 3000;
  const auto frame = [&](bool key, int32_t result) {
    DecodeNextFrame(rig, seq, timestamp, key, result);
  };
  frame(true, 0);
  for (int i = 0; i < 30; ++i) frame(false, 0);
  ASSERT_EQ(0, rig.requests.keyRequests);
  int answers = 0;
  int answerAt = -1;
  int lastAnswer = -100;
  int requests = 0;
  for (int i = 0; i < 90; ++i) {
    if (rig.requests.keyRequests > requests && answerAt < 0) answerAt = i + 2;
    requests = rig.requests.keyRequests;
    // The answer takes a delta frame's place: every third frame stays a refused key frame.
    if (i == answerAt && (i % 3 == 0 || i - lastAnswer < 10)) ++answerAt;
    if (i == answerAt) {
      frame(true, 0);
      ++answers;
      lastAnswer = i;
      answerAt = -1;
    } else {
      frame(i % 3 == 0, i % 3 == 0 ? -1 : 0);
    }
  }
  const int periods = 90 * 33 / static_cast<int>(VideoCodingModuleImpl::kKeyRequestPeriodMs);
  printf("30 refused key frames in 3 s: %d key-frame requests, %d answered\n",
         rig.requests.keyRequests, answers);
  EXPECT_GE(rig.requests.keyRequests, periods);
  EXPECT_LE(rig.requests.keyRequests, 1 + periods);
  EXPECT_LE(answers, 1 + periods);

  // Refused key frames until the next request, then an answer: another refused one asks nothing,
  // and a delta frame that fails after it waits for the period too; after an answer alone, a
  // delta frame that fails asks at once.
  requests = rig.requests.keyRequests;
  for (int i = 0; i < 20 && rig.requests.keyRequests == requests; ++i) frame(true, -1);
  const int before = rig.requests.keyRequests;
  ASSERT_EQ(requests + 1, before);
  frame(true, 0);
  frame(true, -1);
  EXPECT_EQ(before, rig.requests.keyRequests);
  frame(false, -1);
  EXPECT_EQ(before, rig.requests.keyRequests);
  frame(true, 0);
  frame(false, -1);
  EXPECT_EQ(before + 1, rig.requests.keyRequests);
}

// The shield holds back every frame after a damaged one until a whole key frame, and asks for a
// key frame at once, then once per key-request period while no key frame answers: a damaged key
// frame, or a damaged frame whose start was lost (its type unknown), answers nothing, however
// long after the request it comes. A whole key frame that decodes answers: the next damaged frame
// is asked about at once.
TEST(VideoCodingModuleImpl, TheShieldsKeyRequestsArePacedButFollowAnAnswerAtOnce) {
  ModuleImplRig rig;
  rig.SetUpReceiver();
  constexpr uint32_t kRttMs = 100;
  ASSERT_EQ(0, rig.module.SetReceiveChannelParameters(kRttMs));
  // Frames of two packets, 33 ms apart: whole, or with the packet that ends or starts them lost.
  enum Kind { kDelta, kKey, kDeltaTailLost, kKeyTailLost, kStartLost };
  uint16_t seq = 1;
  uint32_t timestamp = 3000;
  const auto send = [&](Kind kind) {
    const bool key = kind == kKey || kind == kKeyTailLost;
    timestamp += 3000;
    if (kind != kStartLost) {
      ASSERT_EQ(0, rig.Insert(seq, timestamp, key, true, false));
    }
    if (kind != kDeltaTailLost && kind != kKeyTailLost) {
      ASSERT_EQ(0, rig.Insert(seq + 1, timestamp, false, false, true));
    }
    seq += 2;
    rig.clock.AdvanceMs(33);
    while (rig.module.Decode(0, true) != VCM_FRAME_NOT_READY) {
    }
  };
  const auto sendDeltas = [&](int count) {
    for (int i = 0; i < count; ++i) send(kDelta);
  };
  send(kKey);
  sendDeltas(10);
  int decoded = rig.decoder.decodeCalls;
  EXPECT_EQ(0, rig.requests.keyRequests);
  // A damaged frame is handed out with the frame after it.
  struct Step {
    const char* step;
    std::function<void()> frames;
    int requests;  // so far
    int decodes;   // since the last row that decoded
  };
  const Step kHeld[] = {
      {"a damaged frame: asked at once", [&] { send(kDeltaTailLost), send(kDelta); }, 1, 0},
      {"a start lost within the round trip", [&] { send(kStartLost), send(kDelta); }, 1, 0},
      {"a start lost after it", [&] { send(kStartLost), send(kDelta); }, 1, 0},
      {"a damaged key frame", [&] { send(kDelta), send(kKeyTailLost), send(kDelta); }, 1, 0},
      {"the period without an answer", [&] { sendDeltas(7); }, 1, 0},
      {"the period's end", [&] { sendDeltas(2); }, 2, 0},
      {"a whole key frame answers and ends the hold", [&] { send(kKey), sendDeltas(2); }, 2, 3},
      {"a damaged frame after the answer: at once", [&] { send(kDeltaTailLost), send(kDelta); }, 3,
       0},
      {"a damaged key frame after that", [&] { send(kKeyTailLost), send(kDelta); }, 3, 0},
      {"the next period without an answer", [&] { sendDeltas(11); }, 3, 0},
      {"its end", [&] { sendDeltas(3); }, 4, 0},
  };
  for (const Step& step : kHeld) {
    SCOPED_TRACE(step.step);
    step.frames();
    EXPECT_EQ(step.requests, rig.requests.keyRequests);
    EXPECT_EQ(decoded + step.decodes, rig.decoder.decodeCalls);
    decoded = rig.decoder.decodeCalls;
  }
  // A whole key frame ends the hold; nothing more is asked.
  send(kKey);
  sendDeltas(20);
  EXPECT_EQ(decoded + 21, rig.decoder.decodeCalls);
  EXPECT_EQ(4, rig.requests.keyRequests);
}

// Damaged key frames answer no key-frame request, as a call's receiver meets them (the shield on,
// with NACK or without): whichever packet of a three-packet key frame is lost (the first, which
// alone tells a key frame, a middle one, the last with its marker) or with its marker left off,
// and whatever their timing against the requests (one every third frame, or each request answered
// by the sender two frames later with a key frame that loss then damages), key frames are asked
// for at once and then once per key-request period, never sooner.
TEST(VideoCodingModuleImpl, DamagedKeyFramesAnswerNoRequest) {
  enum class Damage { kMarkerOff, kFirstLost, kMiddleLost, kLastLost };
  const struct {
    const char* name;
    Damage damage;
  } kDamages[] = {{"marker left off", Damage::kMarkerOff},
                  {"first packet lost", Damage::kFirstLost},
                  {"middle packet lost", Damage::kMiddleLost},
                  {"last packet lost", Damage::kLastLost}};
  for (const bool nack : {false, true}) {
    for (const bool answers : {false, true}) {
      for (const auto& kind : kDamages) {
        SCOPED_TRACE(testing::Message()
                     << (nack ? "NACK, " : "no NACK, ")
                     << (answers ? "each request answered damaged, " : "every third frame, ")
                     << kind.name);
        ModuleImplRig rig;
        rig.SetUpReceiver();
        ModuleImplResendRequests resends;
        ASSERT_EQ(0, rig.module.SetReceiveChannelParameters(100));
        if (nack) {
          ASSERT_EQ(0, rig.module.SetVideoProtection(kProtectionNack, true));
          rig.module.RegisterPacketRequestCallback(&resends);
        }
        uint16_t seq = 1;
        uint32_t timestamp = 3000;
        std::vector<int64_t> requestTimes;
        // One frame of three packets; only the first tells a key frame, as VP8's do.
        const auto send = [&](bool key, std::optional<Damage> damage) {
          timestamp += 3000;
          for (int i = 0; i < 3; ++i) {
            const bool lost = (damage == Damage::kFirstLost && i == 0) ||
                              (damage == Damage::kMiddleLost && i == 1) ||
                              (damage == Damage::kLastLost && i == 2);
            const bool marker = i == 2 && damage != Damage::kMarkerOff;
            if (lost) continue;
            rig.Insert(static_cast<uint16_t>(seq + i), timestamp, key && i == 0, i == 0, marker);
          }
          seq += 3;
        };
        // 33 ms of the decoding thread and the process thread, a step a millisecond.
        const auto run = [&] {
          for (int ms = 0; ms < 33; ++ms) {
            const int before = rig.requests.keyRequests;
            rig.module.Decode(0, /*shieldMosaic=*/true);
            if (rig.module.TimeUntilNextProcess() <= 0) rig.module.Process();
            for (int i = before; i < rig.requests.keyRequests; ++i) {
              requestTimes.push_back(rig.clock.NowMs());
            }
            rig.clock.AdvanceMs(1);
          }
        };
        send(true, std::nullopt);
        for (int i = 0; i < 10; ++i) {
          run();
          send(false, std::nullopt);
        }
        run();
        ASSERT_TRUE(requestTimes.empty());
        const int64_t startMs = rig.clock.NowMs();
        size_t answered = 0;
        int answerAt = -1;
        // 3 s: thirty damaged key frames, or a damaged delta frame and the damaged answers.
        for (int i = 0; i < 90; ++i) {
          if (answers && answerAt < 0 && requestTimes.size() > answered) {
            answered = requestTimes.size();
            answerAt = i + 2;
          }
          if (!answers) {
            send(i % 3 == 0, i % 3 == 0 ? std::optional<Damage>(kind.damage) : std::nullopt);
          } else if (i == 0) {
            send(false, Damage::kMiddleLost);
          } else if (i == answerAt) {
            send(true, kind.damage);
            answerAt = -1;
          } else {
            send(false, std::nullopt);
          }
          run();
        }
        const int64_t spanMs = rig.clock.NowMs() - startMs;
        int64_t closestMs = 1 << 30;
        for (size_t i = 1; i < requestTimes.size(); ++i) {
          closestMs = std::min(closestMs, requestTimes[i] - requestTimes[i - 1]);
        }
        printf("%s, %s, %s: %zu key requests in %lld ms, closest %lld ms apart\n",
               nack ? "NACK" : "no NACK", answers ? "answered damaged" : "every third frame",
               kind.name, requestTimes.size(), static_cast<long long>(spanMs),
               static_cast<long long>(closestMs));
        ASSERT_FALSE(requestTimes.empty());
        EXPECT_LE(requestTimes.size(),
                  1 + static_cast<size_t>(spanMs / VideoCodingModuleImpl::kKeyRequestPeriodMs));
        EXPECT_GE(closestMs, VideoCodingModuleImpl::kKeyRequestPeriodMs);
      }
    }
  }
}

// With retransmissions awaited, a whole key frame the decoder refuses (a spoofed one claiming a
// picture beyond its bounds, say) leaves the picture wanting a key frame: the answer to its
// request, coming behind a frame that still waits for a resend, is decoded as soon as it is due,
// not once that frame's retransmission wait (300 ms) is over. A refused key frame after that
// answer asks no sooner than a period after the last request, however many frames follow it, and
// then asks.
TEST(VideoCodingModuleImpl, AfterARefusedKeyFrameTheAnswerIsDecodedWhenDue) {
  ModuleImplRig rig;
  rig.SetUpReceiver();
  rig.module.SetVideoProtection(kProtectionNackReceiver, true);
  ASSERT_EQ(0, rig.module.SetReceiveChannelParameters(10));
  uint16_t seq = 1;
  uint32_t timestamp = 3000;
  const auto frame = [&](bool key, int32_t result) {
    DecodeNextFrame(rig, seq, timestamp, key, result);
  };
  frame(true, 0);
  for (int i = 0; i < 30; ++i) frame(false, 0);
  frame(true, -1);
  ASSERT_EQ(1, rig.requests.keyRequests);
  const int64_t requestedMs = rig.clock.NowMs();
  // A delta frame missing its first packet, then the answer, a whole key frame.
  ASSERT_EQ(0, rig.Insert(seq + 1, timestamp += 3000, false, false, true));
  seq += 2;
  const uint32_t answer = timestamp += 3000;
  ASSERT_EQ(0, rig.Insert(seq++, answer, true));
  const int64_t arrivedMs = rig.clock.NowMs();
  while (rig.decoder.decodedTimestamps.back() != answer && rig.clock.NowMs() < arrivedMs + 1000) {
    rig.clock.AdvanceMs(1);
    rig.module.Decode(0, false);
  }
  const int64_t decodedAfterMs = rig.clock.NowMs() - arrivedMs;
  printf("the answer to a refused key frame decoded %lld ms after it arrived\n",
         static_cast<long long>(decodedAfterMs));
  EXPECT_LT(decodedAfterMs, 150);

  // After the answer, another refused key frame and frames that decode: the request waits for
  // the period's end.
  frame(true, -1);
  int64_t askedAgainMs = -1;
  for (int i = 0; i < 30 && askedAgainMs < 0; ++i) {
    frame(false, 0);
    if (rig.requests.keyRequests > 1) askedAgainMs = rig.clock.NowMs() - requestedMs;
  }
  EXPECT_GE(askedAgainMs, VideoCodingModuleImpl::kKeyRequestPeriodMs);
  EXPECT_EQ(2, rig.requests.keyRequests);
}

}  // namespace
}  // namespace tessaromedia
