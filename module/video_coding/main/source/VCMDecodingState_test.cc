/*
 * Tests the decoding state through real frame buffers filled with built packets. Each test moves
 * the state with SetState or SetStateOneBack and then asks about a second frame or packet, with
 * values chosen at the wrap points and so that the rule under test decides the answer. The builder
 * keeps its settings between calls, so a later packet inherits the timestamp, codec and flags that
 * are not set again.
 */
#include "module/video_coding/main/source/VCMDecodingState.h"

#include <gtest/gtest.h>

#include "module/video_coding/main/source/VCMFrameBuffer.h"
#include "module/video_coding/main/test/VcmTestSupport.h"

namespace tessaromedia {
namespace {

using testbed::PacketBuilder;

// A frame of the given packets (each `Build` of the builder as it is set up per call).
class Frame {
 public:
  Frame() { buffer.SetState(kStateEmpty); }
  // Returns the frame itself, so that calls can be chained.
  Frame& Add(const VCMPacket& packet) {
    buffer.InsertPacket(packet, 0);
    return *this;
  }
  VCMFrameBuffer buffer;
};

TEST(VCMDecodingState, OldFramesAndPacketsAcrossTheWrap) {
  struct Case {
    const char* what;
    uint32_t decoded, candidate;
    bool fua, old;
  };
  // The FU-A row is the one where the exemption and the plain timestamp test disagree. The last
  // expectation of the loop, old or FU-A, holds because that row's timestamp really is earlier; a
  // newer FU-A row would need a different expectation.
  const Case cases[] = {
      {"same timestamp", 1000, 1000, false, true},
      {"one tick later", 1000, 1001, false, false},
      {"earlier", 1000, 999, false, true},
      {"after the wrap", 0xFFFFFFF0, 5, false, false},
      {"old but FU-A", 1000, 900, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PacketBuilder builder;
    Frame decoded;
    decoded.Add(builder.Seq(1).Timestamp(c.decoded).First().Marker().Build());
    VCMDecodingState state;
    // Asked before SetState on purpose: in the initial state even the frame's own timestamp is not
    // old.
    EXPECT_FALSE(state.IsOldFrame(&decoded.buffer)) << "nothing is old before a decode";
    state.SetState(&decoded.buffer);
    Frame candidate;
    VCMPacket packet = builder.Seq(2).Timestamp(c.candidate).Fua(c.fua).Build();
    candidate.Add(packet);
    // IsOldFrame reads the flag of the frame and IsOldPacket that of the packet, so both are set
    // from the same case.
    candidate.buffer.SetFuaFlag(c.fua);
    EXPECT_EQ(state.IsOldFrame(&candidate.buffer), c.old);
    EXPECT_EQ(state.IsOldPacket(&packet), c.old);
    // The clean-up's test ignores the FU-A exemption.
    EXPECT_EQ(state.IsOldTimestamp(c.candidate), c.old || c.fua);
  }
}

TEST(VCMDecodingState, PictureIdContinuityWrapsAtSevenAndFifteenBits) {
  struct Case {
    int decoded, next;
    bool continuous;
  };
  // 127 has two valid successors: 0 for ids of 7 bits and 128 for ids of 15. 200 no longer fits in
  // 7 bits, so 72 does not follow it.
  const Case cases[] = {{127, 0, true},  {0x7FFF, 0, true}, {200, 72, false},
                        {10, 11, true},  {10, 12, false},   {127, 128, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.decoded << " -> " << c.next);
    PacketBuilder builder;
    Frame decoded;
    // The two -1 values leave out the layer fields, so the layer rule cannot accept the next frame
    // and sync is never lost.
    decoded.Add(builder.Seq(100).Timestamp(3000).First().Marker().Vp8(c.decoded, -1, -1).Build());
    VCMDecodingState state;
    state.SetState(&decoded.buffer);
    Frame next;
    // The sequence number leaves a gap: only the picture id can make the frame continuous.
    next.Add(builder.Seq(150).Timestamp(6000).Vp8(c.next, -1, -1).Build());
    EXPECT_EQ(state.ContinuousFrame(&next.buffer), c.continuous);
  }
}

TEST(VCMDecodingState, SetStateOneBackStepsBackAcrossEachWrap) {
  PacketBuilder builder;
  Frame key;
  // Every number is 0, so each step back has to wrap: sequence number, timestamp, picture id and
  // TL0 index.
  key.Add(builder.Seq(0).Timestamp(0).First().Marker().Type(kVideoFrameKey).Vp8(0, 0, 0).Build());
  VCMDecodingState state;
  state.SetStateOneBack(&key.buffer);
  EXPECT_EQ(state.SequenceNumber(), 65535);
  EXPECT_EQ(state.TimeStamp(), 0xFFFFFFFFu);
  EXPECT_FALSE(state.InInitialState());
  // Accepted by the layer rule: the stored TL0 index is 255, and (255 + 1) % 256 is the key
  // frame's 0.
  EXPECT_TRUE(state.ContinuousFrame(&key.buffer));

  // Restart points make the key frame itself continuous: by picture id (0x7FFF) and TL0 (255).
  Frame vp8Key;
  // Without layer fields the picture id is asked next: 0 was stepped back to 0x7FFF, and 0 follows
  // that.
  vp8Key.Add(builder.Seq(500).Timestamp(9000).Vp8(0, -1, -1).Build());
  VCMDecodingState byPicture;
  byPicture.SetStateOneBack(&vp8Key.buffer);
  EXPECT_TRUE(byPicture.ContinuousFrame(&vp8Key.buffer));

  // An H.264 key frame of several packets is not continuous by sequence number.
  Frame h264Key;
  builder.Codec(kRTPVideoH264).Type(kVideoFrameKey).Timestamp(12000);
  h264Key.Add(builder.Seq(700).First().Marker(false).Build());
  h264Key.Add(builder.Seq(701).First(false).Build());
  h264Key.Add(builder.Seq(702).Marker().Build());
  VCMDecodingState bySequence;
  bySequence.SetStateOneBack(&h264Key.buffer);
  // The step back is taken from the highest number, 702. The state then expects 702 next, while
  // the frame's lowest number is 700.
  EXPECT_EQ(bySequence.SequenceNumber(), 701);
  EXPECT_FALSE(bySequence.ContinuousFrame(&h264Key.buffer));
}

TEST(VCMDecodingState, LatePacketsOfTheDecodedFrameRaiseItsHighestNumber) {
  struct Case {
    uint16_t stored, late, result;
  };
  // In the second row the late packet is older than the stored number, which must not be lowered.
  const Case cases[] = {{8, 10, 10}, {12, 10, 12}};
  for (const Case& c : cases) {
    PacketBuilder builder;
    Frame decoded;
    decoded.Add(builder.Seq(c.stored).Timestamp(3000).First().Marker().Build());
    VCMDecodingState state;
    state.SetState(&decoded.buffer);
    // Only the number changes, so the packet still carries the decoded frame's timestamp, 3000.
    VCMPacket late = builder.Seq(c.late).Build();
    state.UpdateOldPacket(&late);
    EXPECT_EQ(state.SequenceNumber(), c.result);
    // A packet with another timestamp must leave the number alone, although 40 is higher.
    VCMPacket other = builder.Seq(40).Timestamp(6000).Build();
    state.UpdateOldPacket(&other);
    EXPECT_EQ(state.SequenceNumber(), c.result);
  }
}

TEST(VCMDecodingState, LayersKeepFullSyncUntilABaseLayerFrameIsMissed) {
  PacketBuilder builder;
  VCMDecodingState state;
  Frame tl0;
  tl0.Add(builder.Seq(1).Timestamp(3000).First().Marker().Vp8(1, 0, 7).Build());
  EXPECT_TRUE(state.ContinuousFrame(&tl0.buffer));
  state.SetState(&tl0.buffer);
  Frame nextBase;
  // Picture id 3 after 1 and number 9 after 1 are both gaps, so the TL0 index, 8 after 7, is what
  // makes the frame continuous.
  nextBase.Add(builder.Seq(9).Timestamp(9000).Vp8(3, 0, 8).Build());
  EXPECT_TRUE(state.ContinuousFrame(&nextBase.buffer)) << "TL0 index follows";
  Frame skipped;
  // The state still stands at the first frame, as nextBase was never passed to SetState. TL0 index
  // 9 after 7, picture id 5 after 1 and number 9 after 1 all leave gaps.
  skipped.Add(builder.Seq(9).Timestamp(9000).Vp8(5, 0, 9).Build());
  EXPECT_FALSE(state.ContinuousFrame(&skipped.buffer));
  // A frame without a header in the first packet has no numbers: 65535 for the sequence rule.
  Frame none;
  // The state stands at number 1 and expects 2, so 65535 is refused.
  EXPECT_FALSE(state.ContinuousFrame(&none.buffer));
}

}  // namespace
}  // namespace tessaromedia
