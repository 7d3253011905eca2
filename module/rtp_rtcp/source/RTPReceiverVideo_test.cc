#include "module/rtp_rtcp/source/RTPReceiverVideo.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "module/rtp_rtcp/source/ProducerFec.h"
#include "module/rtp_rtcp/source/RtpReceiveSequence.h"
#include "module/rtp_rtcp/test/RtpRtcpTestSupport.h"
#include "module/rtp_rtcp/test/VideoTestSupport.h"
#include "testing/media/RtpPeer.h"

namespace tessaromedia {
namespace {

using RTPReceiverVideoBytes = std::vector<uint8_t>;
using testbed::BuildRtp;
using testbed::RtpFields;
using test::kH264PayloadType;
using test::kI420PayloadType;
using test::kRedPayloadType;
using test::kUlpfecPayloadType;
using test::kVp8PayloadType;

constexpr uint32_t kSsrc = 0x5151;
const RTPReceiverVideoBytes kStartCode = {0, 0, 0, 1};

RTPReceiverVideoBytes RTPReceiverVideoConcat(RTPReceiverVideoBytes a,
                                             const RTPReceiverVideoBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One video module fed crafted packets.
struct VideoReceiver {
  VideoReceiver() {
    RtpRtcp::Configuration configuration;
    configuration.id = 3;
    configuration.audio = false;
    configuration.clock = &clock;
    configuration.remoteBitrateEstimator = &estimator;
    configuration.randomSeed = 5;
    configuration.outgoingTransport = &transport;
    callbacks.Wire(configuration);
    module.reset(RtpRtcp::CreateRtpRtcp(configuration));
    test::RegisterVideoPayloads(*module);
  }
  int32_t Feed(uint8_t payloadType, uint16_t seq, uint32_t timestamp,
               const RTPReceiverVideoBytes& payload, bool marker = false) {
    RtpFields fields;
    fields.payloadType = payloadType;
    fields.sequenceNumber = seq;
    fields.timestamp = timestamp;
    fields.ssrc = kSsrc;
    fields.marker = marker;
    fields.payload = payload;
    const RTPReceiverVideoBytes packet = BuildRtp(fields);
    return module->IncomingPacket(packet.data(), static_cast<uint16_t>(packet.size()));
  }
  std::vector<test::RecordingCallbacks::Payload> Take() {
    auto payloads = callbacks.Payloads();
    callbacks.Clear();
    return payloads;
  }
  uint32_t PacketsCounted() {
    uint32_t bytesSent = 0, packetsSent = 0, bytesReceived = 0, packetsReceived = 0;
    module->DataCountersRTP(&bytesSent, &packetsSent, &bytesReceived, &packetsReceived);
    return packetsReceived;
  }

  test::ManualRtpClock clock;
  test::PacketRecordingEstimator estimator;
  test::RecordingCallbacks callbacks;
  test::RecordingTransport transport;
  std::unique_ptr<RtpRtcp> module;
};

TEST(RTPReceiverVideo, GenericPacketFollowingTheLastWithANewTimestampStartsAFrame) {
  VideoReceiver r;
  ASSERT_EQ(r.Feed(kI420PayloadType, 0xFFF0, 500, {9}), 0);
  ASSERT_EQ(r.Feed(kI420PayloadType, 65535, 1000, {1, 2}), 0);
  ASSERT_EQ(r.Feed(kI420PayloadType, 0, 2000, {3}), 0);
  ASSERT_EQ(r.Feed(kI420PayloadType, 1, 2000, {4}), 0);
  ASSERT_EQ(r.Feed(kI420PayloadType, 3, 3000, {5}), 0);  // after a gap
  auto payloads = r.Take();
  ASSERT_EQ(payloads.size(), 5u);
  payloads.erase(payloads.begin());
  const bool expected[] = {false, true, false, false};
  for (size_t i = 0; i < payloads.size(); ++i) {
    EXPECT_EQ(payloads[i].header.type.Video.isFirstPacket, expected[i]) << i;
    EXPECT_EQ(payloads[i].header.frameType, kVideoFrameKey);
    EXPECT_EQ(payloads[i].header.type.Video.codec, kRTPVideoGeneric);
  }
  EXPECT_EQ(payloads[1].bytes, RTPReceiverVideoBytes{3});
  // Every packet reached the estimator with its size on the wire.
  const auto incoming = r.estimator.Packets();
  ASSERT_EQ(incoming.size(), 5u);
  EXPECT_EQ(incoming[1].size, 2 + 12 + 28);
  EXPECT_EQ(incoming[1].ssrc, kSsrc);
  EXPECT_EQ(incoming[4].timestamp, 3000u);
}

// A sender that restarts its numbering (or whose outage outlasts MAX_DROPOUT) is followed once its
// old numbers stopped, but the decoder's pictures are of the stream before: the decoder is set up
// again, the new stream's delta frames (and what else the consumer would show) are held back until
// a packet of one of its key frames comes, and a key frame is asked for, once a second. Parameter
// sets show nothing and go through.
TEST(RTPReceiverVideo, AfterARestartNothingReachesTheDecoderBeforeAKeyFrame) {
  struct Case {
    const char* what;
    uint8_t payloadType;
    RTPReceiverVideoBytes delta;
    RTPReceiverVideoBytes parameterSet;  // none when empty
    RTPReceiverVideoBytes key;
  };
  const Case cases[] = {
      {"VP8",
       kVp8PayloadType,
       {0x10, 0x01, 0x55},
       {},
       {0x10, 0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A, 0x80, 0x02, 0xE0, 0x01}},
      {"H.264", kH264PayloadType, {0x41, 0x9A, 0x02}, {0x67, 0x42, 0x00, 0x1E}, {0x65, 0x88, 0x84}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoReceiver r;
    ASSERT_EQ(r.module->SetRTCPStatus(kRtcpCompound), 0);
    ASSERT_EQ(r.module->SetKeyFrameRequestMethod(kKeyFrameReqPliRtcp), 0);
    uint16_t seq = 100;
    uint32_t timestamp = 9000;
    // One packet a frame, 33 ms apart.
    const auto frame = [&](const RTPReceiverVideoBytes& payload) {
      r.clock.AdvanceMs(33);
      return r.Feed(c.payloadType, seq++, timestamp += 3000, payload, /*marker=*/true);
    };
    ASSERT_EQ(frame(c.key), 0);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(frame(c.delta), 0);
    ASSERT_EQ(r.Take().size(), 21u);
    const size_t decoderEvents = r.callbacks.Events("decoder").size();
    r.transport.Clear();
    seq = static_cast<uint16_t>(seq + 20000);  // the restart
    for (int i = 0; i < 10; ++i) frame(c.delta);
    EXPECT_EQ(r.callbacks.Events("decoder").size(), decoderEvents + 1) << "decoder set up again";
    EXPECT_TRUE(r.Take().empty()) << "a delta frame of the new numbers reached the decoder";
    const auto requests = [&] {
      size_t plis = 0;
      for (const test::SentPacket& packet : r.transport.Rtcp()) {
        for (size_t at = 0; at + 1 < packet.bytes.size(); ++at) {
          plis += packet.bytes[at] == 0x81 && packet.bytes[at + 1] == 206;
        }
      }
      return plis;
    };
    EXPECT_EQ(requests(), 1u);
    // Asked again a second later while none comes.
    for (int i = 0; i < 30; ++i) frame(c.delta);
    EXPECT_TRUE(r.Take().empty());
    EXPECT_EQ(requests(), 2u);
    if (!c.parameterSet.empty()) {
      ASSERT_EQ(frame(c.parameterSet), 0);
      EXPECT_EQ(r.Take().size(), 1u) << "the parameter set goes through";
    }
    ASSERT_EQ(frame(c.key), 0);
    ASSERT_EQ(frame(c.delta), 0);
    const auto payloads = r.Take();
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0].header.frameType, kVideoFrameKey);
    EXPECT_EQ(payloads[1].header.frameType, kVideoFrameDelta);
  }
}

// A video sender sends a frame's packets at once: a burst lost from a large key frame leaves the
// next packet further ahead than the reach and the little time passed account for. It waits until
// the stream's packets before it stop coming, then the stream goes on there: the burst is lost, the
// loss before stays, and the decoder is neither set up again nor kept from the frames after.
TEST(RTPReceiverVideo, ABurstLostFromALargeFrameIsLossNotARestart) {
  const RTPReceiverVideoBytes key = {0x10, 0x10, 0x02, 0x00, 0x9D, 0x01,
                                     0x2A, 0x80, 0x02, 0xE0, 0x01};
  const RTPReceiverVideoBytes rest = {0x00, 0x55};  // a key frame's later packets
  const RTPReceiverVideoBytes delta = {0x10, 0x01, 0x55};
  for (const int burst : {80, 300, 2000}) {
    SCOPED_TRACE(burst);
    VideoReceiver r;
    ASSERT_EQ(r.module->SetRTCPStatus(kRtcpCompound), 0);
    uint16_t seq = 100;
    uint32_t timestamp = 9000;
    // A frame of `packets` packets 1 ms apart, the first `lost` after `from` lost; the next frame
    // 33 ms later.
    const auto frame = [&](const RTPReceiverVideoBytes& first, int packets, int from, int lost) {
      timestamp += 3000;
      r.clock.AdvanceMs(33);
      for (int i = 0; i < packets; ++i) {
        if (i >= from && i < from + lost) {
          ++seq;
          continue;
        }
        r.clock.AdvanceMs(1);
        r.Feed(kVp8PayloadType, seq++, timestamp, i == 0 ? first : rest, i + 1 == packets);
      }
    };
    frame(key, 20, 0, 0);
    for (int i = 0; i < 30; ++i) frame(delta, 3, 1, i % 10 == 5 ? 1 : 0);  // 3 lost
    const size_t decoderEvents = r.callbacks.Events("decoder").size();
    frame(key, burst + 40, 20, burst);
    for (int i = 0; i < 30; ++i) frame(delta, 3, 0, 0);
    const size_t sent = 20 + 30 * 3 - 3 + 40 + 30 * 3;
    EXPECT_EQ(r.callbacks.Events("decoder").size(), decoderEvents)
        << "the decoder was set up again";
    EXPECT_EQ(r.Take().size(), sent) << "every packet that came reached the decoder";
    r.clock.AdvanceMs(RtpReceiveSequence::kGapConfirmMs);
    uint8_t fraction = 0;
    uint32_t cumulative = 0;
    uint32_t extended = 0;
    uint32_t jitter = 0;
    ASSERT_EQ(r.module->SendRTCP(kRtcpFlagReport), 0);
    ASSERT_EQ(r.module->StatisticsRTP(&fraction, &cumulative, &extended, &jitter), 0);
    EXPECT_EQ(cumulative, 3u + static_cast<uint32_t>(burst));
    EXPECT_EQ(extended, static_cast<uint32_t>(seq - 1));
  }
}

// A stream that starts at sequence number 0 has each of its packets counted.
TEST(RTPReceiverVideo, AStreamFromSequenceNumberZeroCountsEveryPacket) {
  VideoReceiver r;
  for (uint16_t seq = 0; seq < 3; ++seq) {
    ASSERT_EQ(r.Feed(kI420PayloadType, seq, 1000 + seq, {1}), 0);
    EXPECT_EQ(r.PacketsCounted(), seq + 1u);
  }
}

TEST(RTPReceiverVideo, Vp8DescriptorGivesFirstPacketKeyFrameAndCodecHeader) {
  struct Case {
    const char* what;
    RTPReceiverVideoBytes payload;
    bool first;
    int32_t frameType;
    int32_t partitionId;
    int16_t pictureId;
    uint8_t temporalIdx;
    RTPReceiverVideoBytes data;
  };
  const RTPReceiverVideoBytes keyHeader = {0x10, 0x02, 0x00, 0x9D, 0x01,
                                           0x2A, 0x80, 0x02, 0xE0, 0x01};
  const Case cases[] = {
      {"S, partition 0, key", RTPReceiverVideoConcat({0x10}, keyHeader), true, kVideoFrameKey, 0,
       kNoPictureId, kNoTemporalIdx, keyHeader},
      {"S, partition 0, P bit",
       {0x10, 0x01, 0x55},
       true,
       kVideoFrameDelta,
       0,
       kNoPictureId,
       kNoTemporalIdx,
       {0x01, 0x55}},
      {"S, partition 1",
       {0x11, 0x00, 0x55},
       false,
       kVideoFrameDelta,
       1,
       kNoPictureId,
       kNoTemporalIdx,
       {0x00, 0x55}},
      {"continuation",
       {0x00, 0x00, 0x55},
       false,
       kVideoFrameDelta,
       0,
       kNoPictureId,
       kNoTemporalIdx,
       {0x00, 0x55}},
      {"picture id and layer",
       {0x90, 0xA0, 0x81, 0x2C, 0x60, 0x01},
       true,
       kVideoFrameDelta,
       0,
       300,
       1,
       {0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoReceiver r;
    ASSERT_EQ(r.Feed(kVp8PayloadType, 10, 90000, c.payload), 0);
    const auto payloads = r.Take();
    ASSERT_EQ(payloads.size(), 1u);
    const ParsedRtpHeader& header = payloads[0].header;
    EXPECT_EQ(header.type.Video.isFirstPacket, c.first);
    EXPECT_EQ(header.frameType, c.frameType);
    EXPECT_EQ(header.type.Video.codec, kRTPVideoVP8);
    const RTPVideoHeaderVP8& vp8 = header.type.Video.codecHeader.VP8;
    EXPECT_EQ(vp8.partitionId, c.partitionId);
    EXPECT_EQ(vp8.pictureId, c.pictureId);
    EXPECT_EQ(vp8.temporalIdx, c.temporalIdx);
    EXPECT_FALSE(vp8.nonReference);
    EXPECT_EQ(payloads[0].bytes, c.data);
    if (c.frameType == kVideoFrameKey) {
      EXPECT_EQ(vp8.frameWidth, 640);
      EXPECT_EQ(vp8.frameHeight, 480);
    }
  }
  VideoReceiver r;
  EXPECT_EQ(r.Feed(kVp8PayloadType, 10, 90000, {0x10}), -1) << "a descriptor with no payload";
  EXPECT_EQ(r.Feed(kVp8PayloadType, 11, 90000, {}), 0) << "an empty payload";
  const auto payloads = r.Take();
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0].header.frameType, kFrameEmpty);
}

TEST(RTPReceiverVideo, H264UnitsGiveFirstPacketAndFrameType) {
  struct Case {
    const char* what;
    RTPReceiverVideoBytes payload;
    bool first;
    int32_t frameType;
    RTPReceiverVideoBytes data;
  };
  const Case cases[] = {
      {"sequence parameter set", {0x67, 0x42, 0x00, 0x1E}, true, kVideoFrameDelta,
       {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E}},
      {"IDR slice", {0x65, 0x88, 0x84}, false, kVideoFrameKey, {0, 0, 0, 1, 0x65, 0x88, 0x84}},
      {"slice that starts its picture", {0x41, 0x9A, 0x02}, true, kVideoFrameDelta,
       {0, 0, 0, 1, 0x41, 0x9A, 0x02}},
      {"slice within its picture", {0x41, 0x1A, 0x02}, false, kVideoFrameDelta,
       {0, 0, 0, 1, 0x41, 0x1A, 0x02}},
      {"one-byte unit", {0x41}, false, kVideoFrameDelta, {0, 0, 0, 1, 0x41}},
      {"STAP-A with SPS", {0x78, 0x00, 0x02, 0x67, 0x42, 0x00, 0x02, 0x68, 0xCE}, true,
       kVideoFrameDelta, {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE}},
      {"STAP-A with an IDR slice", {0x78, 0x00, 0x02, 0x65, 0x88}, false, kVideoFrameKey,
       {0, 0, 0, 1, 0x65, 0x88}},
      {"STAP-A with a first slice", {0x78, 0x00, 0x02, 0x41, 0x9A}, true, kVideoFrameDelta,
       {0, 0, 0, 1, 0x41, 0x9A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoReceiver r;
    ASSERT_EQ(r.Feed(kH264PayloadType, 10, 90000, c.payload, true), 0);
    const auto payloads = r.Take();
    ASSERT_EQ(payloads.size(), 1u);
    const ParsedRtpHeader& header = payloads[0].header;
    EXPECT_EQ(header.type.Video.isFirstPacket, c.first);
    EXPECT_EQ(header.frameType, c.frameType);
    EXPECT_EQ(header.type.Video.codec, kRTPVideoH264);
    EXPECT_FALSE(header.isFUA);
    EXPECT_EQ(header.fuaFirstSequenceNumber, 10);
    EXPECT_EQ(payloads[0].bytes, c.data);
  }
}

// FU-A fragments of one IDR unit: indicator 0x7C (NRI 3), then S, middle, middle, E.
std::vector<RTPReceiverVideoBytes> Fragments() {
  return {{0x7C, 0x85, 0xA1}, {0x7C, 0x05, 0xA2}, {0x7C, 0x05, 0xA3}, {0x7C, 0x45, 0xA4}};
}

// What came out of a receiver: the whole units, and the numbers of the fragments handed on
// without payload while their unit was not whole (each checked to be such a notice).
struct RTPReceiverVideoFuAOutput {
  std::vector<test::RecordingCallbacks::Payload> units;
  std::vector<uint16_t> fragmentNumbers;
};

RTPReceiverVideoFuAOutput SplitFuAOutput(
    const std::vector<test::RecordingCallbacks::Payload>& all) {
  RTPReceiverVideoFuAOutput output;
  for (const auto& payload : all) {
    if (!payload.bytes.empty()) {
      output.units.push_back(payload);
      continue;
    }
    const ParsedRtpHeader& header = payload.header;
    EXPECT_TRUE(header.isFUA);
    EXPECT_EQ(header.frameType, kFrameEmpty);
    EXPECT_EQ(header.fuaFirstSequenceNumber, header.sequenceNumber);
    output.fragmentNumbers.push_back(header.sequenceNumber);
  }
  return output;
}

// A fragment that leaves its unit unfinished is handed on without payload, marked FU-A with its
// own number, so that the coding module knows it arrived; the unit comes out once, whole.
TEST(RTPReceiverVideo, FuAFragmentsJoinBySequenceNumberInAnyOrder) {
  struct Case {
    const char* what;
    std::vector<int> order;  // fragment indexes as they arrive (seq 100 + index)
    size_t deliveredAfter;   // arrivals before the unit comes out
  };
  const Case cases[] = {
      {"in order", {0, 1, 2, 3}, 4},
      {"reordered", {2, 0, 3, 1}, 4},
      {"end first", {3, 2, 1, 0}, 4},
      {"duplicates", {0, 0, 1, 2, 1, 3, 3, 2}, 6},
      {"middle missing, then resent", {0, 1, 3, 2}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoReceiver r;
    const std::vector<RTPReceiverVideoBytes> fragments = Fragments();
    std::set<int> arrived;
    for (size_t i = 0; i < c.order.size(); ++i) {
      const int index = c.order[i];
      // A kept fragment arrived: it counts; a duplicate is dropped before it.
      const bool duplicate = !arrived.insert(index).second;
      ASSERT_EQ(r.Feed(kH264PayloadType, static_cast<uint16_t>(100 + index), 4500,
                       fragments[static_cast<size_t>(index)], index == 3),
                duplicate ? -1 : 0);
      const RTPReceiverVideoFuAOutput output = SplitFuAOutput(r.callbacks.Payloads());
      EXPECT_EQ(output.units.size(), i + 1 >= c.deliveredAfter ? 1u : 0u) << i;
      EXPECT_EQ(output.units.size() + output.fragmentNumbers.size(), arrived.size()) << i;
      if (output.units.empty() && !duplicate) {
        EXPECT_EQ(output.fragmentNumbers.back(), 100 + index) << i;
      }
    }
    const RTPReceiverVideoFuAOutput output = SplitFuAOutput(r.Take());
    ASSERT_EQ(output.units.size(), 1u) << "the unit comes out once";
    const ParsedRtpHeader& header = output.units[0].header;
    EXPECT_EQ(output.units[0].bytes,
              (RTPReceiverVideoBytes{0, 0, 0, 1, 0x65, 0xA1, 0xA2, 0xA3, 0xA4}));
    EXPECT_TRUE(header.isFUA);
    EXPECT_EQ(header.fuaFirstSequenceNumber, 100);
    EXPECT_EQ(header.sequenceNumber, 103);
    EXPECT_TRUE(header.markerBit) << "the end fragment's marker";
    EXPECT_EQ(header.frameType, kVideoFrameKey);
    EXPECT_EQ(r.PacketsCounted(), arrived.size());
  }
}

TEST(RTPReceiverVideo, FuAUnitWithAFragmentLostIsNeverDelivered) {
  VideoReceiver r;
  const std::vector<RTPReceiverVideoBytes> fragments = Fragments();
  for (int index : {0, 1, 3}) {
    ASSERT_EQ(r.Feed(kH264PayloadType, static_cast<uint16_t>(200 + index), 9000,
                     fragments[static_cast<size_t>(index)]),
              0);
  }
  // The next unit follows and completes; the broken one stays out, its fragments known to have
  // arrived.
  ASSERT_EQ(r.Feed(kH264PayloadType, 204, 9000, {0x5C, 0x81, 0xB1}), 0);
  ASSERT_EQ(r.Feed(kH264PayloadType, 205, 9000, {0x5C, 0x41, 0xB2}, true), 0);
  const RTPReceiverVideoFuAOutput output = SplitFuAOutput(r.Take());
  EXPECT_EQ(output.fragmentNumbers, (std::vector<uint16_t>{200, 201, 203, 204}));
  ASSERT_EQ(output.units.size(), 1u);
  EXPECT_EQ(output.units[0].bytes, (RTPReceiverVideoBytes{0, 0, 0, 1, 0x41, 0xB1, 0xB2}));
  EXPECT_EQ(output.units[0].header.fuaFirstSequenceNumber, 204);
  EXPECT_EQ(output.units[0].header.sequenceNumber, 205);
  EXPECT_EQ(output.units[0].header.frameType, kVideoFrameDelta);
  EXPECT_EQ(r.Feed(kH264PayloadType, 206, 9000, {0x5C}), -1) << "no FU header";
}

// Pictures of eight slices, each slice an FU-A unit of three fragments whose middle one is lost:
// while the resends are a round trip away, every unit waits for its middle fragment, since the
// numbers of the fragments that arrived are not asked for again. Once the resends come, each unit
// comes out whole. Across the sequence number wrap, with more units waiting than a picture holds.
TEST(RTPReceiverVideo, FuAUnitsWaitingForAResendComeOutWholeWhenItArrives) {
  const struct {
    uint16_t firstSeq;
    int units;
  } cases[] = {{1000, 40}, {65500, 40}, {1000, 140}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.units << " units from " << c.firstSeq);
    VideoReceiver r;
    const auto seq = [&](int unit, int fragment) {
      return static_cast<uint16_t>(c.firstSeq + 3 * unit + fragment);
    };
    const auto timestamp = [](int unit) { return static_cast<uint32_t>(3000 * (unit / 8)); };
    const auto body = [](int unit, int fragment) {
      return static_cast<uint8_t>(unit * 3 + fragment);
    };
    for (int unit = 0; unit < c.units; ++unit) {
      ASSERT_EQ(
          r.Feed(kH264PayloadType, seq(unit, 0), timestamp(unit), {0x5C, 0x81, body(unit, 0)}), 0);
      ASSERT_EQ(r.Feed(kH264PayloadType, seq(unit, 2), timestamp(unit), {0x5C, 0x41, body(unit, 2)},
                       unit % 8 == 7),
                0);
    }
    EXPECT_TRUE(SplitFuAOutput(r.Take()).units.empty());
    for (int unit = 0; unit < c.units; ++unit) {
      ASSERT_EQ(
          r.Feed(kH264PayloadType, seq(unit, 1), timestamp(unit), {0x5C, 0x01, body(unit, 1)}), 0);
    }
    const RTPReceiverVideoFuAOutput output = SplitFuAOutput(r.Take());
    EXPECT_EQ(output.units.size(), static_cast<size_t>(c.units));
    for (size_t i = 0; i < output.units.size(); ++i) {
      const int unit = static_cast<uint16_t>(output.units[i].header.sequenceNumber - seq(0, 2)) / 3;
      EXPECT_EQ(output.units[i].header.fuaFirstSequenceNumber, seq(unit, 0));
      EXPECT_EQ(output.units[i].bytes, (RTPReceiverVideoBytes{0, 0, 0, 1, 0x41, body(unit, 0),
                                                              body(unit, 1), body(unit, 2)}));
    }
  }
}

TEST(RTPReceiverVideo, FuAUnitMaySpanFecPacketsItsSenderPutBetweenFragments) {
  VideoReceiver r;
  const std::vector<RTPReceiverVideoBytes> fragments = Fragments();
  // An FEC block in RED over two packets outside its window (the fragments come plain): it
  // misses both and rebuilds nothing.
  const RTPReceiverVideoBytes fec = {kUlpfecPayloadType,
                                     0x00,
                                     0x00,
                                     0x01,
                                     0x2C,
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x01,
                                     0xC0,
                                     0x00,
                                     0x00};
  ASSERT_EQ(r.Feed(kH264PayloadType, 300, 4500, fragments[0], true), 0);
  ASSERT_EQ(r.Feed(kRedPayloadType, 301, 4500, fec), 0);
  ASSERT_EQ(r.Feed(kH264PayloadType, 302, 4500, fragments[1], true), 0);
  ASSERT_EQ(r.Feed(kH264PayloadType, 303, 4500, fragments[2], true), 0);
  ASSERT_EQ(r.Feed(kH264PayloadType, 304, 4500, fragments[3], true), 0);
  std::vector<test::RecordingCallbacks::Payload> units;
  for (auto& payload : r.Take()) {
    if (payload.header.frameType != kFrameEmpty) units.push_back(std::move(payload));
  }
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].bytes, (RTPReceiverVideoBytes{0, 0, 0, 1, 0x65, 0xA1, 0xA2, 0xA3, 0xA4}));
  EXPECT_EQ(units[0].header.fuaFirstSequenceNumber, 300);
  EXPECT_EQ(units[0].header.sequenceNumber, 304);
}

TEST(RTPReceiverVideo, FecPacketGivesOneEmptyDeliveryWithTheFecCodec) {
  VideoReceiver r;
  // An FEC block inside RED over packets 10 and 11, both missing: it rebuilds nothing.
  const RTPReceiverVideoBytes red = {kUlpfecPayloadType,
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x0A,
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x01,
                                     0xC0,
                                     0x00,
                                     0x00};
  ASSERT_EQ(r.Feed(kRedPayloadType, 50, 3000, red), 0);
  const auto payloads = r.Take();
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_TRUE(payloads[0].bytes.empty());
  EXPECT_EQ(payloads[0].header.frameType, kFrameEmpty);
  EXPECT_EQ(payloads[0].header.type.Video.codec, kRTPVideoFEC);
  EXPECT_EQ(payloads[0].header.sequenceNumber, 50);
  // Media inside RED comes out as the media payload type.
  ASSERT_EQ(r.Feed(kRedPayloadType, 51, 3000, {kVp8PayloadType, 0x10, 0x01, 0x77}), 0);
  const auto media = r.Take();
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0].header.payloadType, kVp8PayloadType);
  EXPECT_EQ(media[0].bytes, (RTPReceiverVideoBytes{0x01, 0x77}));
}

}  // namespace
}  // namespace tessaromedia
