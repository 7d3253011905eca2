/*
 * Feeds hand-built RTP packets to a frame's packet store and checks what comes out: payload
 * layout, completeness, frame type, cutting after losses and NACK marking. Session pairs the store
 * with the buffer its payloads are copied into. The marking tests build a list with one candidate
 * per sequence number, let the store mark it and compare the entries; some put a sentinel behind
 * the stated length to catch writes past it. The wrap-aware number comparisons are checked on
 * their own first.
 */
#include "module/video_coding/main/source/VCMSessionInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "module/video_coding/main/source/RtpNumberCompare.h"
#include "module/video_coding/main/test/VcmTestSupport.h"

namespace tessaromedia {
namespace {

using testbed::PacketBuilder;

// A session with its frame buffer, fed like the frame buffer feeds it.
struct Session {
  VCMSessionInfo info;
  // InsertPacket needs room for the bytes stored so far plus the new packet's. The fullest session
  // here stores 2 + 799 = 801 bytes, far below 64 KiB.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(64 * 1024);
  int Insert(const VCMPacket& packet) { return info.InsertPacket(packet, buffer.data()); }
};

TEST(NewerSequenceNumber, ComparesAcrossTheWrapOnlyNearTheEnds) {
  struct Case {
    int32_t a, b, newer;
    bool wrapped;
  };
  // -1 stands for no number yet: the other argument wins and no wrap is reported.
  const Case cases[] = {
      {100, 65000, 65000, false},  // 65000 is not near the end
      {10, 65300, 10, true},       {65300, 10, 10, true}, {5, 6, 6, false},
      {-1, 7, 7, false},           {7, -1, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    bool wrapped = false;
    EXPECT_EQ(NewerSequenceNumber(c.a, c.b, &wrapped), c.newer);
    EXPECT_EQ(wrapped, c.wrapped);
  }
  EXPECT_EQ(NewerSequenceNumber(-1, -1), -1);
  // Across the 32-bit wrap, 5 comes 21 ticks after 0xFFFFFFF0, so the smaller value is the newer
  // one.
  EXPECT_EQ(NewerTimestamp(0xFFFFFFF0u, 5u), 5u);
  EXPECT_EQ(NewerTimestamp(1000u, 1001u), 1001u);
  EXPECT_EQ(NewerTimestamp(0x10000u, 0x80000000u), 0x80000000u);
}

TEST(VCMSessionInfo, StoresPacketsInSequenceOrderWithContiguousPayloads) {
  struct Case {
    const char* what;
    std::vector<uint16_t> arrival;
    uint16_t first, last;
  };
  // In both cases the packet arriving last belongs between two stored ones, so the payload already
  // copied behind it has to move up to make room.
  const Case cases[] = {
      {"reordered", {100, 102, 101}, 100, 102},
      {"across the wrap", {65535, 1, 0}, 65535, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session;
    PacketBuilder builder;
    for (uint16_t seq : c.arrival) {
      // The size depends on the number, so a payload at a wrong offset shows up in the byte
      // comparison: 100, 101 and 102 take 3, 4 and 5 bytes, 12 in all.
      builder.Seq(seq).First(seq == c.first).Marker(seq == c.last).Size(3 + seq % 5);
      EXPECT_EQ(session.Insert(builder.Build()), static_cast<int>(3 + seq % 5));
    }
    EXPECT_TRUE(session.info.complete());
    EXPECT_EQ(session.info.GetLowSeqNum(), c.first);
    EXPECT_EQ(session.info.GetHighSeqNum(), c.last);
    // Payload bytes in sequence order: each packet repeats its sequence number's low byte.
    std::vector<uint8_t> expected;
    // The end test sits after the insert so that the last packet is included, and the 16-bit
    // counter itself wraps from 65535 to 0 in the second case.
    for (uint16_t seq = c.first;; ++seq) {
      expected.insert(expected.end(), 3 + seq % 5, static_cast<uint8_t>(seq));
      if (seq == c.last) break;
    }
    EXPECT_EQ(std::memcmp(session.buffer.data(), expected.data(), expected.size()), 0);
  }
}

TEST(VCMSessionInfo, RefusesDuplicatesAndTheEightHundredFirstPacket) {
  Session session;
  PacketBuilder builder;
  EXPECT_EQ(session.Insert(builder.Seq(1).Size(2).Build()), 2);
  EXPECT_EQ(session.Insert(builder.Seq(1).Size(2).Build()), -2);
  // The refused duplicate took no place: packet 1 and packets 2 to 800 make exactly 800.
  for (uint16_t seq = 2; seq <= VCMSessionInfo::kMaxPacketsInSession; ++seq) {
    ASSERT_EQ(session.Insert(builder.Seq(seq).Size(1).Build()), 1);
  }
  // 900 has not been stored before, so the refusal comes from the packet limit and not from the
  // duplicate check.
  EXPECT_EQ(session.Insert(builder.Seq(900).Build()), -1);
}

TEST(VCMSessionInfo, KeyPacketsPromoteTheFrameAndAFirstPacketDecides) {
  struct Step {
    uint16_t seq;
    bool first;
    PayloadFrameType type;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    PayloadFrameType result;
  };
  // A key packet turns a delta frame into a key frame and a later delta packet does not undo that.
  // A packet flagged as first sets the type outright even when it arrives last: 2 as key, then 1
  // as first and delta, gives delta.
  const Case cases[] = {
      {"key in the third packet",
       {{1, true, kVideoFrameDelta}, {2, false, kVideoFrameDelta}, {3, false, kVideoFrameKey}},
       kVideoFrameKey},
      {"delta after key keeps key", {{1, false, kVideoFrameKey}, {2, false, kVideoFrameDelta}},
       kVideoFrameKey},
      {"late first packet says delta", {{2, false, kVideoFrameKey}, {1, true, kVideoFrameDelta}},
       kVideoFrameDelta},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session;
    PacketBuilder builder;
    for (const Step& step : c.steps) {
      session.Insert(builder.Seq(step.seq).First(step.first).Type(step.type).Build());
    }
    EXPECT_EQ(session.info.FrameType(), c.result);
  }
}

TEST(VCMSessionInfo, RemoveUndecodableCutsUnitsWhoseStartIsMissing) {
  struct Part {
    uint16_t seq;
    bool first, marker;
  };
  struct Case {
    const char* what;
    RtpVideoCodecTypes codec;
    std::vector<Part> parts;
    int removed;            // bytes, 10 per packet
    uint8_t keptFirstByte;  // the sequence number whose bytes now lead the buffer
  };
  // In the H.264 case 12 is missing, so 13 continues a unit that can't be joined up: its 10 bytes
  // go, while 10 and 11 keep their 20. The VP8 case never sees a first packet, so all 30 bytes go.
  const Case cases[] = {
      {"VP8 without its first packet", kRTPVideoVP8,
       {{2, false, false}, {3, false, false}, {4, false, true}}, 30, 0},
      {"H.264 end fragment after a gap", kRTPVideoH264,
       {{10, true, false}, {11, false, false}, {13, false, true}}, 10, 10},
      {"whole frame", kRTPVideoVP8, {{5, true, false}, {6, false, true}}, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session;
    PacketBuilder builder;
    builder.Codec(c.codec);
    for (const Part& part : c.parts) {
      session.Insert(builder.Seq(part.seq).First(part.first).Marker(part.marker).Build());
    }
    EXPECT_EQ(session.info.RemoveUndecodable(), c.removed);
    // When everything was cut, no payload is left to lead the buffer, and keptFirstByte has no
    // meaning for that case.
    if (c.removed < static_cast<int>(10 * c.parts.size())) {
      EXPECT_EQ(session.buffer[0], c.keptFirstByte);
    }
  }
}

// Candidates one per sequence number from `from`, as the jitter buffer lays them out.
std::vector<int32_t> Candidates(int32_t from, int count) {
  std::vector<int32_t> list(count);
  for (int i = 0; i < count; ++i) list[i] = static_cast<uint16_t>(from + i);
  return list;
}

// The list covers 0 to 450. A second packet at 450 takes the last entry and leaves 449 numbers to
// request; at 451 it lies just past the list and leaves 450; at 452 the gap is 451, but the list
// still has room for only 450 of it.
TEST(VCMSessionInfo, HardMarkingLeavesOnlyTheGapsAndStaysInsideTheList) {
  struct Case {
    const char* what;
    uint16_t secondSeq;
    int length;
  };
  // Packets at 0 and `secondSeq`; the candidates start at 0.
  const Case cases[] = {
      {"gap of 449 in 451", 450, 451},
      {"gap of 450 in 451", 451, 451},
      {"gap of 451 in 451", 452, 451},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session;
    PacketBuilder builder;
    session.Insert(builder.Seq(0).First().Build());
    session.Insert(builder.Seq(c.secondSeq).Marker().Build());
    // One entry of slack after the list must never be touched.
    std::vector<int32_t> list = Candidates(0, c.length + 1);
    list.back() = 7777;
    ASSERT_EQ(session.info.FillNackListHard(list.data(), c.length, 0), 0);
    EXPECT_EQ(list[0], -1);
    int requested = 0;
    // Entry 0 belongs to the received packet. A non-negative entry still holds its sequence number
    // and so remains a candidate.
    for (int i = 1; i < c.length; ++i) requested += list[i] >= 0 ? 1 : 0;
    const int gap = c.secondSeq - 1;
    EXPECT_EQ(requested, std::min(gap, c.length - 1));
    // A packet past the end of the list has no entry that could be marked.
    if (c.secondSeq < c.length) {
      EXPECT_EQ(list[c.secondSeq], -1);
    }
    EXPECT_EQ(list.back(), 7777);
  }
  Session session;
  EXPECT_EQ(session.info.FillNackListHard(nullptr, 5, 0), -1);
  int32_t one = 3;
  EXPECT_EQ(session.info.FillNackListHard(&one, 0, 3), -1);
}

// The two VP8 sessions differ only in the temporal layer. Both hold 10 and 13: on layer 1 the
// missing 11 and 12 become -1 like received numbers, on layer 0 they stay as candidates.
TEST(VCMSessionInfo, SoftMarkingSkipsUpperLayerGapsAndMarksEmptyPackets) {
  {
    SCOPED_TRACE("temporal layer 1: the gap is not requested");
    Session session;
    PacketBuilder builder;
    builder.Vp8(/*pictureId=*/5, /*temporalIdx=*/1, /*tl0PicIdx=*/3);
    session.Insert(builder.Seq(10).First().Build());
    session.Insert(builder.Seq(13).Marker().Build());
    std::vector<int32_t> list = Candidates(10, 4);
    session.info.FillNackListSoft(list.data(), 4, 10);
    EXPECT_EQ(list, (std::vector<int32_t>{-1, -1, -1, -1}));
  }
  {
    SCOPED_TRACE("base layer: the gap stays");
    Session session;
    PacketBuilder builder;
    builder.Vp8(5, 0, 3);
    session.Insert(builder.Seq(10).First().Build());
    session.Insert(builder.Seq(13).Marker().Build());
    std::vector<int32_t> list = Candidates(10, 4);
    session.info.FillNackListSoft(list.data(), 4, 10);
    EXPECT_EQ(list, (std::vector<int32_t>{-1, 11, 12, -1}));
  }
  {
    SCOPED_TRACE("empty packets reaching past the end of the list");
    Session session;
    PacketBuilder builder;
    session.Insert(builder.Seq(10).First().Marker().Build());
    for (uint16_t seq = 11; seq <= 20; ++seq) {
      session.Insert(builder.Seq(seq).First(false).Marker(false).Type(kFrameEmpty).Size(0).Build());
    }
    std::vector<int32_t> list = Candidates(10, 6);
    // The call is told 5 entries, 10 to 14. The empty packets 15 to 20 lie beyond them, so the
    // sixth entry has to keep its sentinel.
    list.back() = 4242;
    session.info.FillNackListSoft(list.data(), 5, 10);
    EXPECT_EQ(list, (std::vector<int32_t>{-1, -2, -2, -2, -2, 4242}));
  }
}

TEST(VCMSessionInfo, HardMarkingOfAFrameStartingBeforeTheListMarksWhatLiesInIt) {
  // A key frame restarted from: the list begins after its first packet.
  Session session;
  PacketBuilder builder;
  // 600 lies one before the list's first number and must be passed over rather than written in
  // front of the array. 601 marks entry 0, and 602 and 603, beyond the frame's last packet, stay.
  session.Insert(builder.Seq(600).First().Build());
  session.Insert(builder.Seq(601).First(false).Build());
  std::vector<int32_t> list = Candidates(601, 3);
  session.info.FillNackListHard(list.data(), 3, 601);
  EXPECT_EQ(list, (std::vector<int32_t>{-1, 602, 603}));
}

TEST(VCMSessionInfo, AnFuaUnitCountsEveryFragmentNumberAsPresent) {
  Session session;
  PacketBuilder builder;
  builder.Codec(kRTPVideoH264);
  session.Insert(builder.Seq(20).First().Build());
  // This one packet stands for the fragments 21 to 25, so it follows 20 directly and 26 follows
  // it. The frame counts as complete, 20 to 26 are marked and 27 is left.
  session.Insert(builder.Seq(25).FuaFirstSeq(21).First(false).Fua().Build());
  session.Insert(builder.Seq(26).FuaFirstSeq(26).Marker().Fua(false).Build());
  EXPECT_TRUE(session.info.complete());
  std::vector<int32_t> list = Candidates(20, 8);
  session.info.FillNackListHard(list.data(), 8, 20);
  EXPECT_EQ(list, (std::vector<int32_t>{-1, -1, -1, -1, -1, -1, -1, 27}));
}

}  // namespace
}  // namespace tessaromedia
