/*
 * Checks how a frame buffer grows, which packets it refuses, how it moves through its states, and
 * what copying and storing preserve. A frame must leave the free state before it takes packets, so
 * the tests first move it to kStateEmpty, mostly through TakenFrame. The packet builder keeps its
 * settings from one call to the next, so a flag or timestamp holds until it is set again. Unless a
 * test sets a size, a packet carries 10 bytes, which is where expected lengths such as 20 and 30
 * come from.
 */
#include "module/video_coding/main/source/VCMFrameBuffer.h"

#include <gtest/gtest.h>

#include "module/interface/EncodedVideoData.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "module/video_coding/main/test/VcmTestSupport.h"

namespace tessaromedia {
namespace {

using testbed::PacketBuilder;

// Returning the local frame either elides the copy or runs the copy constructor, which carries the
// state over, so the caller gets an empty frame both ways.
VCMFrameBuffer TakenFrame() {
  VCMFrameBuffer frame;
  frame.SetState(kStateEmpty);
  return frame;
}

TEST(VCMFrameBuffer, GrowsInStepsWhenTheLengthReachesTheBufferSize) {
  VCMFrameBuffer frame;
  frame.SetState(kStateEmpty);
  PacketBuilder builder;
  builder.Timestamp(3000);
  // From an empty buffer, 29999 bytes round up to one step of 30000.
  EXPECT_EQ(frame.InsertPacket(builder.Seq(1).First().Size(29999).Build(), 0), kInsertIncomplete);
  EXPECT_EQ(frame.Size(), 30000u);
  // Reaching exactly the buffer size already grows it.
  EXPECT_EQ(frame.InsertPacket(builder.Seq(2).First(false).Size(1).Build(), 0), kInsertIncomplete);
  EXPECT_EQ(frame.Length(), 30000u);
  EXPECT_EQ(frame.Size(), 60000u);
}

TEST(VCMFrameBuffer, RefusesWhatWouldPassFourMillionBytes) {
  VCMFrameBuffer frame;
  frame.SetState(kStateEmpty);
  PacketBuilder builder;
  builder.Timestamp(3000).Size(60000);
  // With 60000-byte packets the buffer grows through 60000, 180000, 360000, 720000, 1440000 and
  // 2880000. When the length would reach 2880000, the next size would be 5760000, so that packet
  // is refused and the loop ends.
  VCMFrameBufferEnum result = kInsertIncomplete;
  uint16_t seq = 0;
  while (result == kInsertIncomplete) result = frame.InsertPacket(builder.Seq(seq++).Build(), 0);
  EXPECT_EQ(result, kInsertSizeError);
  EXPECT_LE(frame.Size(), VCMFrameBuffer::kMaxFrameSize);
  // The refused packet left nothing behind.
  const uint32_t length = frame.Length();
  // Trying the next sequence number shows that the refusal is repeatable and still adds nothing to
  // the length.
  EXPECT_EQ(frame.InsertPacket(builder.Seq(seq).Build(), 0), kInsertSizeError);
  EXPECT_EQ(frame.Length(), length);
}

TEST(VCMFrameBuffer, InsertResultsByStateTimestampAndData) {
  PacketBuilder builder;
  {
    SCOPED_TRACE("free frame");
    VCMFrameBuffer frame;
    EXPECT_EQ(frame.InsertPacket(builder.Build(), 0), kInsertStateError);
  }
  {
    SCOPED_TRACE("another timestamp");
    VCMFrameBuffer frame = TakenFrame();
    // The first packet fixes the frame's timestamp at 3000, so the one with 6000 belongs to
    // another frame.
    frame.InsertPacket(builder.Seq(1).Timestamp(3000).Build(), 0);
    EXPECT_EQ(frame.InsertPacket(builder.Seq(2).Timestamp(6000).Build(), 0),
              kInsertTimestampError);
  }
  {
    SCOPED_TRACE("a frame still at timestamp 0 takes any packet");
    VCMFrameBuffer frame = TakenFrame();
    EXPECT_EQ(frame.InsertPacket(builder.Seq(1).Timestamp(0).Build(), 0), kInsertIncomplete);
    // Timestamp 0 also reads as "not set", so 9000 passes the check. The frame has already left
    // kStateEmpty, so its timestamp is not written again and stays 0.
    EXPECT_EQ(frame.InsertPacket(builder.Seq(2).Timestamp(9000).Build(), 0), kInsertIncomplete);
    EXPECT_EQ(frame.TimeStamp(), 0u);
  }
  {
    SCOPED_TRACE("a size without data");
    VCMFrameBuffer frame = TakenFrame();
    VCMPacket packet = builder.Seq(1).Timestamp(3000).Build();
    packet.dataPtr = nullptr;
    EXPECT_EQ(frame.InsertPacket(packet, 0), kInsertSizeError);
    packet.sizeBytes = 0;
    // The refusal above came before any state change, so the same frame still accepts the packet
    // once its size is 0 as well.
    EXPECT_EQ(frame.InsertPacket(packet, 0), kInsertIncomplete);
  }
  {
    SCOPED_TRACE("complete, then decoding");
    VCMFrameBuffer frame = TakenFrame();
    EXPECT_EQ(frame.InsertPacket(builder.Seq(1).First().Marker().Timestamp(3000).Build(), 5),
              kInsertCompleteSession);
    EXPECT_EQ(frame.LastPacketTimeMs(), 5);
    frame.SetState(kStateComplete);
    frame.SetState(kStateDecoding);
    // Insertion returns at once for a frame in kStateDecoding, so the length stays at the 10 bytes
    // of the first packet.
    EXPECT_EQ(frame.InsertPacket(builder.Seq(2).First(false).Marker(false).Build(), 9),
              kInsertNoError);
    EXPECT_EQ(frame.Length(), 10u);
    EXPECT_TRUE(frame.Complete());
  }
}

TEST(VCMFrameBuffer, ALaterPacketAfterAGapMakesACompleteFrameIncompleteAgain) {
  VCMFrameBuffer frame = TakenFrame();
  PacketBuilder builder;
  builder.Timestamp(3000);
  frame.InsertPacket(builder.Seq(5).First().Build(), 0);
  EXPECT_EQ(frame.InsertPacket(builder.Seq(6).First(false).Marker().Build(), 0),
            kInsertCompleteSession);
  frame.SetState(kStateComplete);
  // Packet 7 is missing between 6 and 8, so the session is no longer complete, although the
  // builder still sets the marker on packet 8.
  EXPECT_EQ(frame.InsertPacket(builder.Seq(8).Build(), 0), kInsertIncomplete);
  EXPECT_EQ(frame.State(), kStateIncomplete);
  EXPECT_FALSE(frame.SessionComplete());
}

TEST(VCMFrameBuffer, CopiesNeverTakeTheDecodeAndFuaFlags) {
  VCMFrameBuffer frame = TakenFrame();
  PacketBuilder builder;
  frame.InsertPacket(builder.Seq(1).First().Timestamp(3000).Build(), 0);
  frame.InsertPacket(builder.Seq(2).First(false).Marker().Build(), 0);
  // Both flags are set away from the values the copy must show, so a copy that took them over
  // would fail the checks below.
  frame.SetDecodeFlag(false);
  frame.SetFuaFlag(true);
  frame.CountNackedPacket();
  VCMFrameBuffer copy(frame);
  EXPECT_TRUE(copy.GetDecodeFlag());
  EXPECT_FALSE(copy.GetFuaFlag());
  EXPECT_EQ(copy.NackCount(), 1);
  EXPECT_EQ(copy.Length(), 20u);
  // Each frame must own its buffer; the byte checks below would prove nothing if both read the
  // same memory.
  EXPECT_NE(copy.Buffer(), frame.Buffer());
  // The copy's packets live in its own buffer: cutting data moves only its bytes.
  copy.SetState(kStateDecoding);
  // Byte 10 is the first byte of the second 10-byte packet.
  EXPECT_EQ(copy.Buffer()[10], 2);
  EXPECT_EQ(frame.Buffer()[10], 2);
}

TEST(VCMFrameBuffer, H264KeepsUndecodableDataUntilItIsHandedOut) {
  VCMFrameBuffer frame = TakenFrame();
  PacketBuilder builder;
  builder.Codec(kRTPVideoH264).Timestamp(3000);
  frame.InsertPacket(builder.Seq(10).First().Build(), 0);
  frame.InsertPacket(builder.Seq(11).First(false).Build(), 0);
  // Leaving out packet 12 makes a gap. All 30 bytes survive DropUndecodableData because the codec
  // is H.264, and the move to kStateDecoding then cuts 10 of them.
  frame.InsertPacket(builder.Seq(13).Marker().Build(), 0);
  frame.DropUndecodableData();
  EXPECT_EQ(frame.Length(), 30u);
  frame.SetState(kStateDecoding);
  EXPECT_EQ(frame.Length(), 20u);
  EXPECT_FALSE(frame.Complete());
}

TEST(VCMFrameBuffer, FreeResetsEverythingButTheBuffer) {
  VCMFrameBuffer frame = TakenFrame();
  PacketBuilder builder;
  frame.InsertPacket(builder.Seq(1).First().Marker().Timestamp(3000).Type(kVideoFrameKey).Build(),
                     7);
  frame.SetState(kStateComplete);
  frame.SetState(kStateDecoding);
  EXPECT_EQ(frame.FrameType(), kVideoFrameKey);
  frame.SetState(kStateFree);
  EXPECT_EQ(frame.State(), kStateFree);
  EXPECT_EQ(frame.Length(), 0u);
  EXPECT_EQ(frame.TimeStamp(), 0u);
  // -1 means that no packet is stored.
  EXPECT_EQ(frame.GetHighSeqNum(), -1);
  EXPECT_EQ(frame.LastPacketTimeMs(), -1);
  // The memory outlives the reset, so the next frame can reuse it without allocating; only
  // ReleaseBuffer gives it up.
  EXPECT_EQ(frame.Size(), 30000u);
}

// Keeps a deep copy of the frame it is given, so the test can load it after the callback has
// returned. Width, height and the missing-frame flag are not recorded.
class RecordingStorage : public VCMFrameStorageCallback {
 public:
  int32_t StoreReceivedFrame(const EncodedVideoData& frame) override {
    // The destination must have room before copy_n writes into it.
    stored.VerifyAndAllocate(frame.payloadSize);
    std::copy_n(frame.payloadData, frame.payloadSize, stored.payloadData);
    stored.payloadSize = frame.payloadSize;
    stored.timeStamp = frame.timeStamp;
    stored.frameType = frame.frameType;
    stored.completeFrame = frame.completeFrame;
    stored.renderTimeMs = frame.renderTimeMs;
    stored.codec = frame.codec;
    stored.payloadType = frame.payloadType;
    return -1;  // the frame's answer does not depend on it
  }
  EncodedVideoData stored;
};

TEST(VCMFrameBuffer, StoredFramesLoadBackWhole) {
  VCMFrameBuffer frame = TakenFrame();
  PacketBuilder builder;
  frame.InsertPacket(builder.Seq(1).First().Timestamp(3000).Type(kVideoFrameKey).Build(), 0);
  frame.InsertPacket(builder.Seq(2).First(false).Marker().Build(), 0);
  frame.SetState(kStateComplete);
  frame.SetState(kStateDecoding);
  frame.SetRenderTime(1234);
  RecordingStorage storage;
  // The storage answers -1, yet Store must still report VCM_OK.
  EXPECT_EQ(frame.Store(storage), VCM_OK);

  // Loading works on a frame that is still free and has no packets.
  VCMFrameBuffer loaded;
  ASSERT_EQ(loaded.LoadFromStorage(storage.stored), VCM_OK);
  EXPECT_EQ(loaded.Length(), 20u);
  EXPECT_EQ(std::vector<uint8_t>(loaded.Buffer(), loaded.Buffer() + 20),
            std::vector<uint8_t>(frame.Buffer(), frame.Buffer() + 20));
  EXPECT_EQ(loaded.TimeStamp(), 3000u);
  EXPECT_EQ(loaded.RenderTimeMs(), 1234);
  EXPECT_TRUE(loaded.Complete());
  EXPECT_EQ(loaded.Codec(), kVideoCodecVP8);
  // The cast reaches the base class's frame type, which LoadFromStorage sets. The derived
  // FrameType() asks the session info, which holds no packets here.
  EXPECT_EQ(static_cast<const VCMEncodedFrame&>(loaded).FrameType(), kVideoFrameKey);
}

}  // namespace
}  // namespace tessaromedia
