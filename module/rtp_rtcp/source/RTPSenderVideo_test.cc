/*
 * Drives the video packet path through a whole RTPSender and judges it by the packets that reach a
 * recording transport. A VideoSender registers three payload types and sends VP8, I420 or H.264
 * data; Take() returns the packets since its last call as parsed Sent records. The tests pin down
 * packet sizes with and without RED, the number and place of FEC packets, what may be resent, and
 * that one frame does not mix two FEC settings. Fec() has to run before the frames it is meant
 * for, as a frame keeps the settings it started with.
 */
#include "module/rtp_rtcp/source/RTPSenderVideo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "module/interface/RTPVideoHeader.h"
#include "module/rtp_rtcp/source/RTPSender.h"
#include "module/rtp_rtcp/test/RtpRtcpTestSupport.h"

namespace tessaromedia {
namespace {

using test::Read16;
using test::Read32;

constexpr int8_t kRTPSenderVideoVp8 = 120;
constexpr int8_t kH264 = 96;
constexpr int8_t kI420 = 100;
constexpr uint8_t kRTPSenderVideoRed = 116;
constexpr uint8_t kRTPSenderVideoUlpfec = 117;
constexpr uint16_t kMaxPayload = 1000;  // header included

// A transport that fails the packets the test names (counted from 0).
class FailingTransport : public Transport {
 public:
  int32_t SendPacket(int32_t, const void* data, int32_t length) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The packet is recorded before the verdict, so a failed one still shows up in `packets`.
    // Clearing `packets` in Take() restarts the numbering at 0.
    const size_t index = packets.size();
    packets.emplace_back(bytes, bytes + length);
    return failing.count(index) > 0 ? -1 : length;
  }
  int32_t SendRTCPPacket(int32_t, const void*, int32_t length) override { return length; }

  std::set<size_t> failing;
  std::vector<std::vector<uint8_t>> packets;
};

struct Sent {
  uint8_t payloadType;
  bool marker;
  uint16_t seq;
  uint32_t timestamp;
  size_t length;
  uint8_t redBlockType;  // RED packets: the block's payload type
};

Sent Describe(const std::vector<uint8_t>& packet) {
  Sent sent{static_cast<uint8_t>(packet[1] & 0x7F), (packet[1] & 0x80) != 0, Read16(packet, 2),
            Read32(packet, 4), packet.size(), 0};
  // The RED byte directly follows the fixed 12-byte RTP header, as no CSRCs or extensions are set
  // here. The mask drops its top bit. A packet that is not RED keeps 0.
  if (sent.payloadType == kRTPSenderVideoRed) sent.redBlockType = packet[12] & 0x7F;
  return sent;
}

struct VideoSender {
  VideoSender() : sender(7, false, clock, 99) {
    sender.SetTransport(&transport);
    // EXPECT rather than ASSERT: a fatal assertion returns from its function and cannot be used in
    // a constructor.
    EXPECT_EQ(sender.RegisterPayload("VP8", kRTPSenderVideoVp8, 90000, 0, 0), 0);
    EXPECT_EQ(sender.RegisterPayload("H264", kH264, 90000, 0, 0), 0);
    EXPECT_EQ(sender.RegisterPayload("I420", kI420, 90000, 0, 0), 0);
    // The 28 does not shrink the payload: 1000 bytes lose only the 12-byte RTP header, which
    // leaves 988 for data.
    EXPECT_EQ(sender.SetMaxPayloadLength(kMaxPayload, 28), 0);
    sender.SetStorePacketsStatus(true, 200);
  }
  void Fec(int32_t rate, int32_t maxFrames = 1) {
    // Status first, parameters second: setting the status puts both records back to rate 0, so the
    // reverse order would lose `rate`.
    ASSERT_EQ(sender.SetGenericFECStatus(true, kRTPSenderVideoRed, kRTPSenderVideoUlpfec), 0);
    const FecParameters params{rate, false, maxFrames};
    ASSERT_EQ(sender.SetFecParameters(&params, &params), 0);
  }
  int32_t Vp8(size_t bytes, uint8_t temporalIdx = kNoTemporalIdx,
              PayloadFrameType type = kVideoFrameDelta) {
    RTPVideoTypeHeader header{};
    header.VP8.InitRTPVideoHeaderVP8();
    header.VP8.temporalIdx = temporalIdx;
    const std::vector<uint8_t> frame(bytes, 0x3C);
    // Gives each frame its own timestamp, 1/30 s apart at 90 kHz, so that packets can be grouped
    // by frame.
    timestamp += 3000;
    return sender.SendOutgoingData(type, kRTPSenderVideoVp8, timestamp, frame.data(),
                                   static_cast<uint32_t>(bytes), nullptr, &header);
  }
  int32_t Generic(size_t bytes) {
    const std::vector<uint8_t> frame(bytes, 0x11);
    timestamp += 3000;
    return sender.SendOutgoingData(kVideoFrameKey, kI420, timestamp, frame.data(),
                                   static_cast<uint32_t>(bytes), nullptr, nullptr);
  }
  int32_t H264(size_t bytes, bool marker) {
    RTPVideoTypeHeader header{};
    header.H264.marker = marker;
    std::vector<uint8_t> unit(bytes, 0x22);
    // 0x41 & 0x1F = 1 is a whole NAL unit, not an FU-A fragment (28), so the marker alone tells
    // whether the frame ends. `bytes` must be at least 1.
    unit[0] = 0x41;
    return sender.SendOutgoingData(kVideoFrameDelta, kH264, timestamp, unit.data(),
                                   static_cast<uint32_t>(bytes), nullptr, &header);
  }
  std::vector<Sent> Take() {
    std::vector<Sent> out;
    for (const auto& packet : transport.packets) out.push_back(Describe(packet));
    transport.packets.clear();
    return out;
  }

  // The clock and transport stand before the sender because its constructor is given the clock,
  // and because members are destroyed in reverse order, so both outlive it.
  test::ManualRtpClock clock;
  FailingTransport transport;
  RTPSender sender;
  uint32_t timestamp = 0;
};

TEST(RTPSenderVideo, GenericFramesFillTheRoomThatFecLeaves) {
  struct Case {
    const char* what;
    bool fec;
    size_t frame;
    std::vector<size_t> lengths;  // whole packets
  };
  // FEC reserves 19 of the 988 bytes, but a media packet spends only one of them, the RED byte:
  // 969 bytes of data make 12 + 1 + 969 = 982, which is kMaxPayload - 18. One byte more spills
  // into a second packet of 12 + 1 + 1 = 14.
  const size_t room = kMaxPayload - 12;
  const Case cases[] = {
      {"room", false, room, {kMaxPayload}},
      {"room + 1", false, room + 1, {kMaxPayload, 13}},
      {"room with FEC", true, room - 19, {kMaxPayload - 18}},
      {"room + 1 with FEC", true, room - 18, {kMaxPayload - 18, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoSender v;
    if (c.fec) v.Fec(0);
    EXPECT_EQ(v.sender.MaxDataPayloadLength(), c.fec ? room - 19 : room);
    ASSERT_EQ(v.Generic(c.frame), 0);
    const std::vector<Sent> sent = v.Take();
    ASSERT_EQ(sent.size(), c.lengths.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].length, c.lengths[i]);
      EXPECT_EQ(sent[i].marker, i + 1 == sent.size());
      EXPECT_EQ(sent[i].payloadType, c.fec ? kRTPSenderVideoRed : kI420);
    }
  }
}

TEST(RTPSenderVideo, H264PacketTakesItsMarkerAndMustFitOnePacket) {
  VideoSender v;
  ASSERT_EQ(v.sender.SetMaxPayloadLength(1500, 0), 0);
  EXPECT_EQ(v.H264(100, false), 0);
  EXPECT_EQ(v.H264(100, true), 0);
  EXPECT_EQ(v.H264(1488, true), 0) << "1500 bytes with the header";
  // An oversized unit is refused, not split, and leaves nothing at the transport: six calls give
  // four packets.
  EXPECT_EQ(v.H264(1489, true), -1);
  v.Fec(0);
  EXPECT_EQ(v.H264(1487, false), 0) << "1500 bytes with the header and the RED byte";
  EXPECT_EQ(v.H264(1488, false), -1);
  const std::vector<Sent> sent = v.Take();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_FALSE(sent[0].marker);
  EXPECT_TRUE(sent[1].marker);
  EXPECT_EQ(sent[2].length, 1500u);
  EXPECT_EQ(sent[3].length, 1500u);
  EXPECT_EQ(sent[3].redBlockType, kH264);
}

TEST(RTPSenderVideo, TemporalLayerDecidesResendAndProtection) {
  struct Case {
    const char* what;
    uint8_t temporalIdx;
    bool resendable;
    bool protectedByFec;
  };
  const Case cases[] = {
      {"base layer", 0, true, true},
      {"no layer", kNoTemporalIdx, true, true},
      {"layer 1", 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoSender v;
    // At rate 255 a single media packet earns (255 + 128) >> 8 = 1 FEC packet, so a count of 0
    // means the layer was left unprotected.
    v.Fec(255);
    // The number the next packet will take, hence that of the frame's only media packet.
    const uint16_t first = v.sender.SequenceNumber();
    ASSERT_EQ(v.Vp8(100, c.temporalIdx), 0);
    size_t fecPackets = 0;
    for (const Sent& sent : v.Take())
      fecPackets += sent.redBlockType == kRTPSenderVideoUlpfec ? 1 : 0;
    EXPECT_EQ(fecPackets, c.protectedByFec ? 1u : 0u);
    EXPECT_EQ(v.sender.ResendPacket(first) > 0, c.resendable);
  }
}

TEST(RTPSenderVideo, FecPacketsFollowTheGroupsLastMediaPacket) {
  VideoSender v;
  v.Fec(255, 2);
  ASSERT_EQ(v.Vp8(2000), 0);  // 3 packets, the group stays open
  ASSERT_EQ(v.Vp8(2000), 0);
  const std::vector<Sent> sent = v.Take();
  ASSERT_EQ(sent.size(), 12u);  // 6 media, then (6 x 255 + 128) >> 8 = 6 FEC packets
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].payloadType, kRTPSenderVideoRed);
    EXPECT_EQ(sent[i].seq, static_cast<uint16_t>(sent[0].seq + i));
    EXPECT_EQ(sent[i].redBlockType, i < 6 ? kRTPSenderVideoVp8 : kRTPSenderVideoUlpfec) << i;
    if (i >= 6) {
      // FEC packets go on with the sequence numbers but borrow the timestamp of the group's last
      // media packet, and leave the marker to that packet.
      EXPECT_EQ(sent[i].timestamp, sent[5].timestamp);
      EXPECT_FALSE(sent[i].marker);
    }
  }
}

TEST(RTPSenderVideo, FecNeverSplitsAnH264FragmentationUnit) {
  VideoSender v;
  v.Fec(255);
  ASSERT_EQ(v.sender.SetMaxPayloadLength(1500, 0), 0);
  // The picture's last unit in three FU-A fragments, each with the marker.
  const std::vector<std::vector<uint8_t>> fragments = {
      {0x7C, 0x85, 1, 2, 3}, {0x7C, 0x05, 4, 5}, {0x7C, 0x45, 6}};
  // 0x7C & 0x1F = 28 marks an FU-A fragment. In the second byte 0x85 has the start bit, 0x05
  // neither bit and 0x45 the end bit, so only the third fragment may close the group.
  for (const auto& fragment : fragments) {
    RTPVideoTypeHeader header{};
    header.H264.marker = true;
    ASSERT_EQ(v.sender.SendOutgoingData(kVideoFrameKey, kH264, 9000, fragment.data(),
                                        static_cast<uint32_t>(fragment.size()), nullptr, &header),
              0);
  }
  const std::vector<Sent> sent = v.Take();
  ASSERT_EQ(sent.size(), 6u) << "three fragments, then (3 x 255 + 128) >> 8 = 3 FEC packets";
  // The count alone would not reveal a split: closing a group after each fragment would also give
  // 3 x 1 FEC packets, six in all. The order does, with all media ahead of the FEC packets.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].redBlockType, kH264);
    EXPECT_TRUE(sent[i].marker);
  }
  for (size_t i = 3; i < 6; ++i) EXPECT_EQ(sent[i].redBlockType, kRTPSenderVideoUlpfec);
}

TEST(RTPSenderVideo, RateZeroSendsRedOnlyAndSwitchingFecResetsItsParameters) {
  VideoSender v;
  v.Fec(0);
  ASSERT_EQ(v.Vp8(3000, 0, kVideoFrameKey), 0);
  for (const Sent& sent : v.Take()) {
    EXPECT_EQ(sent.payloadType, kRTPSenderVideoRed);
    EXPECT_EQ(sent.redBlockType, kRTPSenderVideoVp8);
  }
  v.Fec(255);
  // Repeating the same status still resets the parameters, so the 255 set just above is gone for
  // the next frame.
  ASSERT_EQ(v.sender.SetGenericFECStatus(true, kRTPSenderVideoRed, kRTPSenderVideoUlpfec),
            0);  // back to rate 0
  ASSERT_EQ(v.Vp8(3000, 0, kVideoFrameKey), 0);
  for (const Sent& sent : v.Take()) EXPECT_EQ(sent.redBlockType, kRTPSenderVideoVp8);
  ASSERT_EQ(v.sender.SetGenericFECStatus(false, kRTPSenderVideoRed, kRTPSenderVideoUlpfec), 0);
  ASSERT_EQ(v.Vp8(100), 0);
  const std::vector<Sent> plain = v.Take();
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].payloadType, kRTPSenderVideoVp8);
}

TEST(RTPSenderVideo, Vp8FrameGoesOutWholeEvenWhenOnePacketFails) {
  VideoSender v;
  // 2500 bytes need three packets of at most 988 data bytes. The second one fails, yet the third
  // is still handed over, and the failure shows only in the result.
  v.transport.failing = {1};
  EXPECT_EQ(v.Vp8(2500), -1);
  const std::vector<Sent> sent = v.Take();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(sent[2].marker);
  EXPECT_EQ(v.Vp8(0), -1) << "an empty frame";
  EXPECT_TRUE(v.Take().empty());
}

TEST(RTPSenderVideo, FecSettingsChangeOnlyBetweenFrames) {
  VideoSender v;
  std::atomic<bool> done{false};
  std::thread toggler([&] {
    bool on = true;
    while (!done.load()) {
      // A frame may start between these two calls, with the new status and the rate still at 0.
      // That does not disturb the test, which looks only at RED or plain.
      v.sender.SetGenericFECStatus(on, kRTPSenderVideoRed, kRTPSenderVideoUlpfec);
      const FecParameters params{on ? 200 : 0, false, 1};
      v.sender.SetFecParameters(&params, &params);
      on = !on;
    }
  });
  // 4000 bytes take at least five packets (4 x 988 = 3952), which leaves the other thread room to
  // switch in mid-frame.
  for (int frame = 0; frame < 300; ++frame) ASSERT_EQ(v.Vp8(4000), 0);
  done = true;
  toggler.join();
  // Within a frame every media packet is RED or none is.
  std::map<uint32_t, std::set<bool>> redByFrame;
  for (const Sent& sent : v.Take()) {
    if (sent.redBlockType == kRTPSenderVideoUlpfec) continue;
    redByFrame[sent.timestamp].insert(sent.payloadType == kRTPSenderVideoRed);
  }
  // 300 timestamps mean that each frame left media packets behind. A set of size 2 would be a
  // frame with RED and plain packets mixed.
  EXPECT_EQ(redByFrame.size(), 300u);
  for (const auto& [timestamp, kinds] : redByFrame) EXPECT_EQ(kinds.size(), 1u) << timestamp;
}

}  // namespace
}  // namespace tessaromedia
