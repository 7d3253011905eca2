#include "module/video_coding/main/source/VCMJitterBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "module/video_coding/main/test/VcmTestSupport.h"
#include "system_wrappers/interface/Trace.h"
#include "system_wrappers/interface/TraceCallback.h"

namespace tessaromedia {
namespace {

using testbed::InsertFrame;
using testbed::InsertInto;
using testbed::PacketBuilder;

constexpr uint32_t kFrameTicks = 3000;

struct Jb {
  explicit Jb(uint64_t budget = VCMJitterBuffer::kDefaultMemoryBudgetBytes)
      : buffer(&clock, 0, 0, /*master=*/true, budget) {
    buffer.Start();
  }
  testbed::SettableClock clock{100000};
  VCMJitterBuffer buffer;
};

// A key frame of two packets from `firstSeq` (the builder's codec), handed to the decoder and
// given back.
void DecodeKeyFrame(Jb& jb, PacketBuilder& builder, uint16_t firstSeq, uint32_t timestamp) {
  builder.Type(kVideoFrameKey);
  InsertFrame(jb.buffer, builder, firstSeq, timestamp, 2);
  VCMEncodedFrame* frame = jb.buffer.NextCompleteFrame(0);
  ASSERT_NE(frame, nullptr);
  jb.buffer.ReleaseFrame(frame);
}

TEST(VCMJitterBuffer, FirstPacketOfAFrameIsReportedEvenWhenItCompletesTheFrame) {
  Jb jb;
  PacketBuilder builder;
  const auto outcome =
      InsertInto(jb.buffer, builder.Seq(1).Timestamp(3000).First().Marker().Type(kVideoFrameKey).Build());
  EXPECT_EQ(outcome.frameResult, VCM_OK);
  EXPECT_EQ(outcome.insertResult, kInsertFirstPacket);
  VCMEncodedFrame* frame = jb.buffer.NextCompleteFrame(0);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->TimeStamp(), 3000u);
  EXPECT_TRUE(frame->Complete());
  jb.buffer.ReleaseFrame(frame);
}

TEST(VCMJitterBuffer, DuplicatesAreReportedAndStillCountTheirBits) {
  Jb jb;
  PacketBuilder builder;
  builder.Timestamp(3000).Size(1000);
  EXPECT_EQ(InsertInto(jb.buffer, builder.Seq(1).First().Build()).insertResult, kInsertFirstPacket);
  EXPECT_EQ(InsertInto(jb.buffer, builder.Seq(1).Build()).insertResult, kInsertDuplicate);
  EXPECT_EQ(InsertInto(jb.buffer, builder.Seq(2).First(false).Marker().Build()).insertResult,
            kInsertCompleteSession);
  jb.clock.AdvanceMs(1000);
  uint32_t frameRate = 0;
  uint32_t bitRate = 0;
  jb.buffer.IncomingRates(frameRate, bitRate);
  EXPECT_EQ(bitRate, 3u * 1000 * 8);
}

TEST(VCMJitterBuffer, FlushesAfterThreeHundredOldPacketsInARow) {
  Jb jb;
  PacketBuilder builder;
  InsertFrame(jb.buffer, builder.Type(kVideoFrameKey), 1, 3000, 1);
  jb.buffer.ReleaseFrame(jb.buffer.NextCompleteFrame(0));
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(InsertInto(jb.buffer, builder.Seq(2).Timestamp(3000).Build()).frameResult,
              VCM_OLD_PACKET_ERROR);
  }
  EXPECT_EQ(InsertInto(jb.buffer, builder.Build()).frameResult, VCM_FLUSH_INDICATOR);
  EXPECT_EQ(jb.buffer.DiscardedPackets(), 301u);
  // The flush forgot the decoded frame: its timestamp is new again.
  EXPECT_EQ(InsertInto(jb.buffer, builder.Build()).frameResult, VCM_OK);
}

TEST(VCMJitterBuffer, FlushesAfterSixtyOldFramesInARow) {
  Jb jb;
  PacketBuilder builder;
  // Frames taken for their packets, whose packets come in only after a newer frame went to the
  // decoder: each completes as an old frame.
  std::vector<std::pair<VCMPacket, VCMEncodedFrame*>> late;
  const std::vector<uint8_t> payload(10, 0x5A);
  for (int i = 1; i <= 61; ++i) {
    VCMPacket packet =
        builder.Seq(static_cast<uint16_t>(i)).Timestamp(3000 * i).First().Marker().Build();
    packet.dataPtr = payload.data();
    VCMEncodedFrame* frame = nullptr;
    ASSERT_EQ(jb.buffer.FrameForPacket(packet, frame), VCM_OK);
    late.emplace_back(packet, frame);
  }
  InsertFrame(jb.buffer, builder.Type(kVideoFrameKey), 100, 3000 * 100, 1);
  VCMEncodedFrame* decoded = jb.buffer.NextCompleteFrame(0);
  ASSERT_NE(decoded, nullptr);
  for (int i = 0; i < 61; ++i) {
    const VCMFrameBufferEnum result = jb.buffer.InsertPacket(late[i].second, late[i].first);
    EXPECT_EQ(result, i < 60 ? kInsertFirstPacket : kInsertFlushed) << "old frame " << i + 1;
  }
  EXPECT_EQ(jb.buffer.DropCount(), 61u);
  jb.buffer.ReleaseFrame(decoded);
}

TEST(VCMJitterBuffer, ThePoolStopsAtOneHundredAndRecyclesTheOldest) {
  Jb jb;
  PacketBuilder builder;
  for (int i = 0; i < 150; ++i) {
    // Incomplete frames: nothing is handed out.
    InsertFrame(jb.buffer, builder, static_cast<uint16_t>(10 * i), 3000 * (i + 1), 2,
                /*withMarker=*/false);
  }
  EXPECT_EQ(jb.buffer.FrameBufferCount(), VCMJitterBuffer::kMaxNumberOfFrames);
  EXPECT_GT(jb.buffer.DropCount(), 0u);
  // The newest frame is still there.
  PayloadFrameType type;
  int64_t renderTime;
  EXPECT_NE(jb.buffer.NextTimestamp(0, type, renderTime), 3000);
}

TEST(VCMJitterBuffer, MemoryBudgetRecyclesOldFramesInsteadOfGrowing) {
  constexpr uint64_t kBudget = 200000;
  Jb jb(kBudget);
  PacketBuilder builder;
  builder.Size(1200);
  uint16_t seq = 0;
  for (int frame = 0; frame < 20; ++frame) {
    // 40 packets of 1200 bytes, no marker: each frame wants 60 000 bytes and stays.
    for (int i = 0; i < 40; ++i) {
      builder.Seq(seq++).Timestamp(3000 * (frame + 1)).First(i == 0);
      const auto outcome = InsertInto(jb.buffer, builder.Build());
      EXPECT_EQ(outcome.frameResult, VCM_OK);
      ASSERT_LE(jb.buffer.AllocatedBytes(), kBudget);
    }
  }
  // Only the newest frames remain; the newest one is whole.
  PayloadFrameType type;
  int64_t renderTime;
  EXPECT_GE(jb.buffer.NextTimestamp(0, type, renderTime), 3000 * 18);
  EXPECT_GT(jb.buffer.DropCount(), 0u);
}

TEST(VCMJitterBuffer, IncomingRatesAreMeasuredAtMostOnceASecond) {
  Jb jb;
  PacketBuilder builder;
  builder.Size(1000);
  for (int i = 0; i < 30; ++i) {
    InsertFrame(jb.buffer, builder.Type(i == 0 ? kVideoFrameKey : kVideoFrameDelta),
                static_cast<uint16_t>(i), 3000 * (i + 1), 1);
  }
  jb.clock.AdvanceMs(1000);
  uint32_t frameRate = 0;
  uint32_t bitRate = 0;
  jb.buffer.IncomingRates(frameRate, bitRate);
  EXPECT_EQ(frameRate, 15u);  // (previous 0 + 30) / 2
  EXPECT_EQ(bitRate, 240000u);
  jb.clock.AdvanceMs(500);
  jb.buffer.IncomingRates(frameRate, bitRate);
  EXPECT_EQ(frameRate, 30u);
  EXPECT_EQ(bitRate, 240000u);
  uint32_t delta = 0;
  uint32_t key = 0;
  jb.buffer.FrameCounts(delta, key);
  EXPECT_EQ(key, 1u);
  EXPECT_EQ(delta, 29u);
}

TEST(VCMJitterBuffer, KeyFrameCountWrapsAfter255) {
  Jb jb;
  PacketBuilder builder;
  builder.Type(kVideoFrameKey);
  for (int i = 0; i < 257; ++i) {
    InsertFrame(jb.buffer, builder, static_cast<uint16_t>(i), 3000 * (i + 1), 1);
    jb.buffer.ReleaseFrame(jb.buffer.NextCompleteFrame(0));
  }
  uint32_t delta = 0;
  uint32_t key = 0;
  jb.buffer.FrameCounts(delta, key);
  EXPECT_EQ(key, 1u);
}

TEST(VCMJitterBuffer, LateFuaPacketOfADecodedPictureIsTakenButNeverHandedOut) {
  Jb jb;
  PacketBuilder builder;
  DecodeKeyFrame(jb, builder.Codec(kRTPVideoH264), 10, 3000);

  // A late unit of the decoded picture: accepted, not counted as discarded.
  const auto late = InsertInto(jb.buffer, builder.Seq(9).Timestamp(3000).First(false).Marker().Fua().Build());
  EXPECT_EQ(late.frameResult, VCM_OK);
  EXPECT_EQ(jb.buffer.DiscardedPackets(), 0u);

  builder.Fua(false).Type(kVideoFrameDelta);
  InsertFrame(jb.buffer, builder, 12, 6000, 1);
  PayloadFrameType type;
  int64_t renderTime;
  EXPECT_EQ(jb.buffer.NextTimestamp(0, type, renderTime), 6000);
  EXPECT_TRUE(jb.buffer.NextFrameContinuous());
}

// Records the texts the trace hands over at once (no trace object runs in this test).
class TextRecorder : public TraceCallback {
 public:
  TextRecorder() { Trace::SetTraceCallback(this); }
  ~TextRecorder() override { Trace::SetTraceCallback(nullptr); }
  void Print(TraceLevel, const char* message, int) override { texts.emplace_back(message); }
  bool Saw(const std::string& text) const {
    for (const std::string& line : texts) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> texts;
};

TEST(VCMJitterBuffer, AnIncompleteFrameJoinsTheEstimateTwoSecondsAfterItsLastPacket) {
  Jb jb;
  PacketBuilder builder;
  builder.Size(100);
  InsertFrame(jb.buffer, builder.Type(kVideoFrameKey), 1, 3000, 2, /*withMarker=*/false);
  const int64_t lastPacketMs = jb.clock.NowMs();
  builder.Type(kVideoFrameDelta);
  InsertFrame(jb.buffer, builder, 10, 6000, 1);
  VCMEncodedFrame* incomplete = jb.buffer.NextFrame();
  ASSERT_NE(incomplete, nullptr);
  EXPECT_FALSE(incomplete->Complete());
  jb.buffer.ReleaseFrame(incomplete);

  TextRecorder recorder;
  jb.clock.AdvanceMs(1999);
  InsertInto(jb.buffer, builder.Seq(11).Timestamp(9000).First().Marker(false).Build());
  EXPECT_FALSE(recorder.Saw("Received incomplete frame"));
  jb.clock.AdvanceMs(1);
  InsertInto(jb.buffer, builder.Seq(12).First(false).Build());
  EXPECT_TRUE(recorder.Saw("Received incomplete frame timestamp 3000 frame size 200 at time " +
                           std::to_string(lastPacketMs)));
}

TEST(VCMJitterBuffer, HandOutChoosesCompleteContinuousFramesOrTheOldest) {
  {
    SCOPED_TRACE("initial state: every complete frame is continuous");
    Jb jb;
    PacketBuilder builder;
    InsertFrame(jb.buffer, builder, 1, 3000, 2, /*withMarker=*/false);
    InsertFrame(jb.buffer, builder, 10, 6000, 1);
    VCMEncodedFrame* frame = jb.buffer.NextCompleteFrame(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->TimeStamp(), 6000u);
  }
  {
    SCOPED_TRACE("after a decode: a gap keeps the complete frame back; the oldest goes anyway");
    Jb jb;
    PacketBuilder builder;
    InsertFrame(jb.buffer, builder.Type(kVideoFrameKey), 1, 1000, 1);
    jb.buffer.ReleaseFrame(jb.buffer.NextCompleteFrame(0));
    builder.Type(kVideoFrameDelta);
    InsertFrame(jb.buffer, builder, 3, 3000, 2, /*withMarker=*/false);
    InsertFrame(jb.buffer, builder, 10, 6000, 1);
    EXPECT_EQ(jb.buffer.NextCompleteFrame(0), nullptr);
    VCMEncodedFrame* frame = jb.buffer.NextFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->TimeStamp(), 3000u);
    EXPECT_TRUE(frame->MissingFrame());
  }
  {
    SCOPED_TRACE("a lone incomplete frame waits");
    Jb jb;
    PacketBuilder builder;
    InsertFrame(jb.buffer, builder, 1, 3000, 2, /*withMarker=*/false);
    EXPECT_EQ(jb.buffer.NextFrame(), nullptr);
    EXPECT_TRUE(jb.buffer.NextFrameContinuous());
  }
  {
    SCOPED_TRACE("retransmissions awaited: the oldest complete key frame, older frames skipped");
    Jb jb;
    jb.buffer.SetNackMode(VCMNackMode::kNackAlways, -1, -1);
    PacketBuilder builder;
    InsertFrame(jb.buffer, builder, 1, 3000, 1);
    InsertFrame(jb.buffer, builder.Type(kVideoFrameKey), 5, 6000, 1);
    InsertFrame(jb.buffer, builder.Type(kVideoFrameDelta), 8, 9000, 1);
    VCMEncodedFrame* frame = jb.buffer.NextFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->TimeStamp(), 6000u);
    jb.buffer.ReleaseFrame(frame);
    PayloadFrameType type;
    int64_t renderTime;
    EXPECT_EQ(jb.buffer.NextTimestamp(0, type, renderTime), 9000) << "3000 was dropped as old";
  }
}

// A stream joined after its key frame was lost fills the pool with delta frames that wait for a
// key frame. The frames before the key frame go as it is handed out, not at the next call: a
// packet of a later frame that arrives while the key frame decodes finds room, and the complete
// frame right after the key frame is not dropped with them (nor the stream left waiting for the
// next key frame).
TEST(VCMJitterBuffer, FramesBeforeAHandedOutKeyFrameMakeRoomAtOnce) {
  Jb jb;
  jb.buffer.SetNackMode(VCMNackMode::kNackAlways, -1, -1);
  PacketBuilder builder;
  uint16_t seq = 100;
  uint32_t timestamp = 3000;
  builder.Type(kVideoFrameDelta);
  for (int i = 0; i < VCMJitterBuffer::kMaxNumberOfFrames - 2; ++i, timestamp += kFrameTicks) {
    InsertFrame(jb.buffer, builder, seq++, timestamp, 1);
  }
  const uint32_t keyTimestamp = timestamp;
  InsertFrame(jb.buffer, builder.Type(kVideoFrameKey), seq, keyTimestamp, 2);
  seq += 2;
  InsertFrame(jb.buffer, builder.Type(kVideoFrameDelta), seq++, keyTimestamp + kFrameTicks, 1);
  ASSERT_EQ(jb.buffer.FrameBufferCount(), VCMJitterBuffer::kMaxNumberOfFrames);

  VCMEncodedFrame* key = jb.buffer.NextFrame();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->TimeStamp(), keyTimestamp);
  InsertFrame(jb.buffer, builder, seq++, keyTimestamp + 2 * kFrameTicks, 1);
  jb.buffer.ReleaseFrame(key);
  EXPECT_EQ(jb.buffer.DropCount(), 0u);
  for (uint32_t next : {keyTimestamp + kFrameTicks, keyTimestamp + 2 * kFrameTicks}) {
    VCMEncodedFrame* frame = jb.buffer.NextCompleteFrame(0);
    ASSERT_NE(frame, nullptr) << next;
    EXPECT_EQ(frame->TimeStamp(), next);
    jb.buffer.ReleaseFrame(frame);
  }
}

// With retransmissions awaited, a due frame that misses a packet is held while the NACK retries
// may still bring it: three of them, 1.5 round trips and 5 ms each, at least 300 ms and up to 5 s
// after the frame is due (above the longest round trip the jitter estimate takes in). One
// millisecond before that it is still held; then it goes as it is and a key frame is wanted,
// until a complete key frame goes out. Meanwhile a damaged frame waits as long as one ask takes
// (a round trip and 5 ms, at least 50 ms).
TEST(VCMJitterBuffer, DueFrameWaitsForItsRetransmissionsAsLongAsTheirRetriesOnly) {
  struct Case {
    uint32_t rttMs;
    int64_t waitMs;
    int64_t oneAskMs;
  };
  const Case cases[] = {{0, 300, 50},
                        {20, 300, 50},
                        {100, 3 * (5 + 150), 5 + 100},
                        {1000, 3 * (5 + 1500), 5 + 1000},
                        {3000, 5000, 5 + 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE("round trip " + std::to_string(c.rttMs) + " ms");
    Jb jb;
    jb.buffer.SetNackMode(VCMNackMode::kNackAlways, -1, -1);
    jb.buffer.UpdateRtt(c.rttMs);
    PacketBuilder builder;
    DecodeKeyFrame(jb, builder, 1, 3000);
    // One packet; its frame is due at `dueMs`.
    auto insert = [&](uint16_t seq, uint32_t timestamp, bool first, bool marker, int64_t dueMs) {
      const VCMPacket packet =
          builder.Seq(seq).Timestamp(timestamp).First(first).Marker(marker).Build();
      VCMEncodedFrame* frame = nullptr;
      ASSERT_EQ(jb.buffer.FrameForPacket(packet, frame), VCM_OK);
      jb.buffer.SetRenderTimeIfEmpty(frame, packet.timestamp, dueMs);
      jb.buffer.InsertPacket(frame, packet);
    };
    // Frame 6000 of packets 3 to 5, 4 lost; frame 9000 complete after it.
    const int64_t dueMs = jb.clock.NowMs() + 50;
    builder.Type(kVideoFrameDelta);
    insert(3, 6000, true, false, dueMs);
    insert(5, 6000, false, true, dueMs);
    insert(6, 9000, true, true, dueMs + 33);
    jb.clock.SetMs(dueMs + c.waitMs - 1);
    EXPECT_EQ(jb.buffer.NextFrame(), nullptr);
    EXPECT_FALSE(jb.buffer.KeyFrameWanted());
    jb.clock.SetMs(dueMs + c.waitMs);
    VCMEncodedFrame* damaged = jb.buffer.NextFrame();
    ASSERT_NE(damaged, nullptr);
    EXPECT_EQ(damaged->TimeStamp(), 6000u);
    EXPECT_FALSE(damaged->Complete());
    jb.buffer.ReleaseFrame(damaged);
    EXPECT_TRUE(jb.buffer.KeyFrameWanted());
    // The stream goes on from it.
    VCMEncodedFrame* next = jb.buffer.NextCompleteFrame(0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->TimeStamp(), 9000u);
    jb.buffer.ReleaseFrame(next);
    EXPECT_TRUE(jb.buffer.KeyFrameWanted());
    // While a key frame is wanted, a frame missing a packet (the key frame 7-9 without 8) is
    // waited for as long as one ask takes.
    const int64_t keyDueMs = jb.clock.NowMs() + 50;
    builder.Type(kVideoFrameKey);
    insert(7, 12000, true, false, keyDueMs);
    insert(9, 12000, false, true, keyDueMs);
    builder.Type(kVideoFrameDelta);
    insert(10, 15000, true, true, keyDueMs + 33);
    jb.clock.SetMs(keyDueMs + c.oneAskMs - 1);
    EXPECT_EQ(jb.buffer.NextFrame(), nullptr);
    jb.clock.SetMs(keyDueMs + c.oneAskMs);
    VCMEncodedFrame* damagedKey = jb.buffer.NextFrame();
    ASSERT_NE(damagedKey, nullptr);
    EXPECT_EQ(damagedKey->TimeStamp(), 12000u);
    jb.buffer.ReleaseFrame(damagedKey);
    jb.buffer.ReleaseFrame(jb.buffer.NextCompleteFrame(0));
    EXPECT_TRUE(jb.buffer.KeyFrameWanted());
    DecodeKeyFrame(jb, builder, 11, 18000);
    EXPECT_FALSE(jb.buffer.KeyFrameWanted());
  }
}

// A complete frame whose numbers reach back into the last decoded frame's (a foreign frame took
// the stream's next numbers: a spoofed key frame, say) cannot be made to follow it by any resend:
// it goes as soon as it is due, and a key frame is wanted. A frame after a gap waits for the
// retransmissions as long as their retries take.
TEST(VCMJitterBuffer, AFrameReachingBackIntoTheDecodedOneGoesWhenDue) {
  for (const bool reachesBack : {true, false}) {
    SCOPED_TRACE(reachesBack ? "from the decoded frame's last number" : "after a lost number");
    Jb jb;
    jb.buffer.SetNackMode(VCMNackMode::kNackAlways, -1, -1);
    PacketBuilder builder;
    DecodeKeyFrame(jb, builder, 1, 3000);
    // Frame 6000 of two packets, from number 2 (the key frame's last) or 4 (3 lost).
    const uint16_t first = reachesBack ? 2 : 4;
    const int64_t dueMs = jb.clock.NowMs() + 50;
    builder.Type(kVideoFrameDelta);
    for (const uint16_t seq : {first, static_cast<uint16_t>(first + 1)}) {
      const VCMPacket packet =
          builder.Seq(seq).Timestamp(6000).First(seq == first).Marker(seq != first).Build();
      VCMEncodedFrame* frame = nullptr;
      ASSERT_EQ(jb.buffer.FrameForPacket(packet, frame), VCM_OK);
      jb.buffer.SetRenderTimeIfEmpty(frame, packet.timestamp, dueMs);
      jb.buffer.InsertPacket(frame, packet);
    }
    jb.clock.SetMs(dueMs - 1);
    EXPECT_EQ(jb.buffer.NextFrame(), nullptr) << "not due";
    jb.clock.SetMs(dueMs);
    VCMEncodedFrame* next = jb.buffer.NextFrame();
    EXPECT_EQ(next != nullptr, reachesBack);
    if (next == nullptr) {
      jb.clock.SetMs(dueMs + VCMJitterBuffer::kMinRetransmissionWaitMs);
      next = jb.buffer.NextFrame();
    }
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->TimeStamp(), 6000u);
    jb.buffer.ReleaseFrame(next);
    EXPECT_TRUE(jb.buffer.KeyFrameWanted());
  }
}

// A frame that comes after its render time (a busy machine let it fall behind the delay it was
// given) waits for its lost packets as long as the retries take from the first ask, not from the
// render time already past: there the wait was cut by the lateness, and the last resend it had
// asked for came too late. So whichever of its packets were lost: the first, a middle one, the
// last (its end unknown until the next frame comes), several, or its last with the next frame's
// first; at a LAN's round trip and at 100 ms. One that comes in time waits from its render time.
// One that comes later than the whole wait (a second, as when a thread that carries the packets was
// held) is not handed out before its losses were asked for: the decoder looks as its packets come,
// and the list that asks for them comes a NACK period later.
TEST(VCMJitterBuffer, ALateFrameWaitsForItsResendFromTheFirstAsk) {
  constexpr int64_t kNackPeriodMs = 10;
  const struct {
    const char* name;
    std::vector<uint16_t> lost;
  } kLosses[] = {{"first", {3}},       {"middle", {4}},           {"last", {6}},
                 {"last two", {5, 6}}, {"several", {3, 5, 6}},    {"last and the next's first", {6, 7}}};
  for (const uint32_t rttMs : {0u, 100u}) {
    for (const auto& loss : kLosses) {
      for (const int64_t lateMs :
           {int64_t{0}, int64_t{60}, int64_t{120}, int64_t{250}, int64_t{400}, int64_t{1000}}) {
        SCOPED_TRACE(testing::Message() << "round trip " << rttMs << " ms, " << loss.name
                                        << " lost, " << lateMs << " ms late");
        Jb jb;
        jb.buffer.SetNackMode(VCMNackMode::kNackAlways, -1, -1);
        jb.buffer.UpdateRtt(rttMs);
        PacketBuilder builder;
        DecodeKeyFrame(jb, builder, 1, 3000);
        // Frame 6000 of packets 3 to 6, due `lateMs` before its packets come; frame 9000 of 7 and
        // 8 after it.
        const int64_t arrivalMs = jb.clock.NowMs() + 50;
        const int64_t dueMs = arrivalMs - lateMs;
        jb.clock.SetMs(arrivalMs);
        builder.Type(kVideoFrameDelta);
        for (uint16_t seq = 3; seq <= 8; ++seq) {
          if (std::find(loss.lost.begin(), loss.lost.end(), seq) != loss.lost.end()) continue;
          const uint32_t timestamp = seq <= 6 ? 6000 : 9000;
          const VCMPacket packet = builder.Seq(seq)
                                       .Timestamp(timestamp)
                                       .First(seq == 3 || seq == 7)
                                       .Marker(seq == 6 || seq == 8)
                                       .Build();
          VCMEncodedFrame* frame = nullptr;
          ASSERT_EQ(jb.buffer.FrameForPacket(packet, frame), VCM_OK);
          jb.buffer.SetRenderTimeIfEmpty(frame, packet.timestamp, dueMs + (timestamp - 6000) / 90);
          jb.buffer.InsertPacket(frame, packet);
        }
        VCMEncodedFrame* early = jb.buffer.NextFrame();
        EXPECT_EQ(early, nullptr) << "handed out before its losses were asked for";
        if (early != nullptr) {
          jb.buffer.ReleaseFrame(early);
          continue;
        }
        jb.clock.AdvanceMs(kNackPeriodMs);
        uint16_t size = 0;
        bool extended = false;
        const uint16_t* list = jb.buffer.CreateNackList(size, extended);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(list, list + size), loss.lost);
        const int64_t askedMs = jb.clock.NowMs();
        const int64_t waitMs = VCMJitterBuffer::RetransmissionWaitMs(rttMs);
        // The decoder asks each millisecond.
        VCMEncodedFrame* next = nullptr;
        while (next == nullptr && jb.clock.NowMs() < askedMs + 2 * waitMs) {
          next = jb.buffer.NextFrame();
          if (next == nullptr) jb.clock.AdvanceMs(1);
        }
        ASSERT_NE(next, nullptr);
        const int64_t waitedMs = jb.clock.NowMs() - std::max(dueMs, askedMs);
        if (waitedMs != waitMs) {
          printf("%u ms round trip, %s lost, %lld ms late: waited %lld ms of %lld\n", rttMs,
                 loss.name, static_cast<long long>(lateMs), static_cast<long long>(waitedMs),
                 static_cast<long long>(waitMs));
        }
        EXPECT_EQ(waitedMs, waitMs);
        EXPECT_EQ(next->TimeStamp(), 6000u);
        EXPECT_FALSE(next->Complete());
        jb.buffer.ReleaseFrame(next);
      }
    }
  }
}

// An FEC packet of the frame whose timestamp it carries, after that frame's media (a resend).
void InsertFecPacket(VCMJitterBuffer& buffer, uint16_t seqNum, uint32_t timestamp) {
  PacketBuilder fec;
  fec.Codec(kRTPVideoFEC).Type(kFrameEmpty).Size(0);
  InsertInto(buffer, fec.Seq(seqNum).Timestamp(timestamp).Build());
}

// H.264 frames follow one another by sequence number only, and FEC packets take numbers in that
// sequence. The FEC packets that arrive count as numbers of the frame whose timestamp they carry,
// together with the lost ones before them, whether they come before the frame is handed out or
// after it (resent); a number no packet accounts for may hold a frame lost whole, however the
// timestamps step. The frame after it then waits for the resend, or goes out as following a loss.
TEST(VCMJitterBuffer, OnlyPacketsThatArriveCloseTheGapAfterADecodedFrame) {
  struct Mode {
    const char* name;
    VCMNackMode mode;
    int32_t lowRttThresholdMs;
  };
  const Mode modes[] = {{"NACK off", VCMNackMode::kNackOff, -1},
                        {"NACK on", VCMNackMode::kNackAlways, -1},
                        {"hybrid", VCMNackMode::kNackHybrid, 20}};
  // The key frame is 1-2 at 3000, the delta frame 3-4 at 6000 with its FEC run 5-6, the next
  // frame 7-8: a usual step of 3000 on, half of one (a late capture), two (a capture skipped) or
  // four.
  const uint32_t steps[] = {3000, 1500, 6000, 12000};
  struct Case {
    const char* what;
    std::vector<uint16_t> beforeHandOut;  // FEC packets arriving before 3-4 goes to the decoder
    std::vector<uint16_t> afterHandOut;
    bool follows;
  };
  const Case cases[] = {
      {"the whole run arrives", {5, 6}, {}, true},
      {"the run's first is lost", {6}, {}, true},
      {"the run's first is lost, its last comes late", {}, {6}, true},
      {"the run's last is lost", {5}, {}, false},
      {"the whole run is lost", {}, {}, false},
  };
  for (const Mode& mode : modes) {
    for (const uint32_t step : steps) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << mode.name << ", step " << step << ": " << c.what);
        Jb jb;
        jb.buffer.SetNackMode(mode.mode, mode.lowRttThresholdMs, -1);
        PacketBuilder builder;
        DecodeKeyFrame(jb, builder.Codec(kRTPVideoH264), 1, 3000);
        builder.Type(kVideoFrameDelta).Size(100);
        InsertFrame(jb.buffer, builder, 3, 6000, 2);
        for (const uint16_t seqNum : c.beforeHandOut) InsertFecPacket(jb.buffer, seqNum, 6000);
        VCMEncodedFrame* delta = jb.buffer.NextCompleteFrame(0);
        ASSERT_NE(delta, nullptr);
        jb.buffer.ReleaseFrame(delta);
        for (const uint16_t seqNum : c.afterHandOut) InsertFecPacket(jb.buffer, seqNum, 6000);
        const uint32_t nextTimestamp = 6000 + step;
        InsertFrame(jb.buffer, builder, 7, nextTimestamp, 2);

        EXPECT_EQ(jb.buffer.NextFrameContinuous(), c.follows);
        if (!c.follows && mode.mode != VCMNackMode::kNackOff) {
          EXPECT_EQ(jb.buffer.NextFrame(), nullptr) << "due, it still waits";
          uint16_t size = 0;
          bool extended = false;
          const uint16_t* list = jb.buffer.CreateNackList(size, extended);
          ASSERT_NE(list, nullptr);
          EXPECT_EQ(std::vector<uint16_t>(list, list + size).back(), 6);
          // The resent FEC packets fill the gap.
          InsertFecPacket(jb.buffer, 5, 6000);
          InsertFecPacket(jb.buffer, 6, 6000);
          EXPECT_TRUE(jb.buffer.NextFrameContinuous());
        }
        VCMEncodedFrame* frame = jb.buffer.NextFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->TimeStamp(), nextTimestamp);
        EXPECT_EQ(frame->MissingFrame(), !c.follows && mode.mode == VCMNackMode::kNackOff);
        jb.buffer.ReleaseFrame(frame);
      }
    }
  }
}

// A settable clock that tells when another thread first reads it: a decoder waiting for a frame
// reads it, under the jitter buffer's lock, right before it waits.
class WaitWatchingClock : public testbed::SettableClock {
 public:
  explicit WaitWatchingClock(int64_t startMs) : SettableClock(startMs) {}
  int64_t MillisecondTimestamp() override {
    if (std::this_thread::get_id() != owner_) {
      std::lock_guard<std::mutex> hold(lock_);
      readElsewhere_ = true;
      read_.notify_all();
    }
    return SettableClock::MillisecondTimestamp();
  }
  void AwaitReadElsewhere() {
    std::unique_lock<std::mutex> hold(lock_);
    read_.wait(hold, [this] { return readElsewhere_; });
  }

 private:
  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex lock_;
  std::condition_variable read_;
  bool readElsewhere_ = false;
};

// The resent FEC packet that closes the gap before a complete frame wakes the decoder waiting for
// one, as a resent media packet that completes a frame does.
TEST(VCMJitterBuffer, ResentFecPacketThatClosesTheGapWakesTheWaitingDecoder) {
  WaitWatchingClock clock(100000);
  VCMJitterBuffer buffer(&clock);
  buffer.Start();
  buffer.SetNackMode(VCMNackMode::kNackAlways, -1, -1);
  PacketBuilder builder;
  builder.Codec(kRTPVideoH264).Type(kVideoFrameKey);
  InsertFrame(buffer, builder, 1, 3000, 2);
  buffer.ReleaseFrame(buffer.NextCompleteFrame(0));
  builder.Type(kVideoFrameDelta);
  InsertFrame(buffer, builder, 3, 6000, 2);
  InsertFecPacket(buffer, 5, 6000);
  buffer.ReleaseFrame(buffer.NextCompleteFrame(0));
  InsertFrame(buffer, builder, 7, 9000, 2);  // FEC 6 lost

  // A generous guard: without the wake-up the wait runs out and nothing is returned.
  VCMEncodedFrame* waited = nullptr;
  std::thread decoder([&] { waited = buffer.NextCompleteFrame(10000); });
  clock.AwaitReadElsewhere();
  InsertFecPacket(buffer, 6, 6000);
  decoder.join();
  ASSERT_NE(waited, nullptr);
  EXPECT_EQ(waited->TimeStamp(), 9000u);
  buffer.ReleaseFrame(waited);
}

TEST(VCMJitterBuffer, WaitsEndWithAPacketOrAStop) {
  Jb jb;
  PayloadFrameType type;
  int64_t renderTime;
  EXPECT_EQ(jb.buffer.NextTimestamp(0, type, renderTime), -1);
  EXPECT_EQ(jb.buffer.NextCompleteFrame(0), nullptr);

  int64_t seen = -2;
  std::thread waiter([&] { seen = jb.buffer.NextTimestamp(10000, type, renderTime); });
  PacketBuilder builder;
  InsertInto(jb.buffer, builder.Seq(1).Timestamp(4500).Build());
  waiter.join();
  EXPECT_EQ(seen, 4500);

  VCMEncodedFrame* waited = reinterpret_cast<VCMEncodedFrame*>(1);
  std::thread frameWaiter([&] { waited = jb.buffer.NextCompleteFrame(10000); });
  jb.buffer.Stop();
  frameWaiter.join();
  EXPECT_EQ(waited, nullptr);
}

}  // namespace
}  // namespace tessaromedia
