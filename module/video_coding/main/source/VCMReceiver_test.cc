/*
 * Drives the receiver from outside with packets from a builder, and checks what it hands out, asks
 * for again and counts. Most tests go through one fixture, which inserts the packets of a frame,
 * takes the next frame without waiting and gives it back, while the test alone moves the clock.
 * The builder keeps its settings from one packet to the next, so the order of the calls on it
 * matters. The tests with a second receiver wire up both by hand with linked timings and a shared
 * decode flag. The last one runs on the real clock with several threads at once.
 */
#include "module/video_coding/main/source/VCMReceiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "module/video_coding/main/source/VCMEncodedFrame.h"
#include "module/video_coding/main/source/VCMTiming.h"
#include "module/video_coding/main/test/VcmTestSupport.h"

namespace tessaromedia {
namespace {

using testbed::PacketBuilder;

// One frame at 30 frames/s on the 90 kHz RTP video clock: 90000 / 30 = 3000.
constexpr uint32_t kVCMReceiverFrameTicks = 3000;

// A receiver on its own timing and a clock the test moves.
struct Rx {
  explicit Rx(VCMDecodeErrorFlag* flag = nullptr, bool master = true, VCMTiming* masterTiming = nullptr)
      : timing(&clock, 0, master ? 1 : 2, masterTiming),
        receiver(timing, &clock, 0, master ? 1 : 2, master, flag) {
    receiver.Initialize();
  }
  // The zeros stand where the benchmark passes 1280 and 720.
  int32_t Insert(const VCMPacket& packet) { return receiver.InsertPacket(packet, 0, 0); }
  // Sends the packets seq to seq + packets - 1, the first flagged as first and the last with the
  // marker. With complete false the last one is left out: Frame(2, 6000, 2, type, false) inserts
  // packet 2 only, without a marker, and a frame of one packet inserts nothing. The caller then
  // leaves the unsent number free, so that the next frame shows the gap.
  void Frame(uint16_t seq, uint32_t timestamp, int packets, PayloadFrameType type,
             bool complete = true) {
    for (int i = 0; i < packets; ++i) {
      if (!complete && i == packets - 1) break;
      builder.Seq(static_cast<uint16_t>(seq + i)).Timestamp(timestamp).Type(type).First(i == 0).Marker(
          i == packets - 1);
      EXPECT_EQ(Insert(builder.Build()), VCM_OK);
    }
  }
  // The next frame with no time to wait; its timestamp and decode flag, or -1.
  struct Taken {
    // Wider than an RTP timestamp, so -1 can't be mistaken for one.
    int64_t timestamp = -1;
    bool decode = false;
  };
  // Timestamp and flag are copied out before the frame goes back to the receiver, as it must not
  // be read after that.
  Taken Take(VCMReceiver* dual = nullptr) {
    int64_t nextRender = 0;
    VCMEncodedFrame* frame = receiver.FrameForDecoding(0, nextRender, true, dual);
    if (frame == nullptr) return {};
    Taken taken{frame->TimeStamp(), frame->GetDecodeFlag()};
    receiver.ReleaseFrame(frame);
    return taken;
  }

  // Members are built in the order they are declared: the timing needs the clock, and the receiver
  // needs both, so this order must stay.
  testbed::SettableClock clock{20000};
  VCMTiming timing;
  VCMReceiver receiver;
  PacketBuilder builder;
};

TEST(VCMReceiver, OldPacketsAreAcceptedQuietly) {
  Rx rx;
  rx.Frame(1, 3000, 1, kVideoFrameKey);
  EXPECT_EQ(rx.Take().timestamp, 3000);
  // The frame at 3000 has been taken already, so its packet 2 comes too late: the result is still
  // VCM_OK, and only the discard count shows it.
  EXPECT_EQ(rx.Insert(rx.builder.Seq(2).Timestamp(3000).Build()), VCM_OK);
  EXPECT_EQ(rx.receiver.DiscardedPackets(), 1u);
}

TEST(VCMReceiver, AnFuaPacketThreeSecondsLateIsKeptOthersFlush) {
  for (bool fua : {true, false}) {
    SCOPED_TRACE(fua ? "FU-A" : "no FU-A");
    Rx rx;
    // The clock fit: 30 frames on time.
    for (int i = 0; i < 30; ++i) {
      // The clock moves 33 ms per 3000 ticks (33.3 ms), so the stream looks on time; the loop ends
      // at 20000 + 30 * 33 = 20990 ms.
      rx.timing.IncomingTimestamp(900000 + i * kVCMReceiverFrameTicks, rx.clock.NowMs());
      rx.clock.AdvanceMs(33);
    }
    // A packet whose picture was due 3 s ago.
    const uint32_t late = 900000 + 30 * kVCMReceiverFrameTicks - 90 * 3000;
    // The timestamp is 900000 + 90000 - 270000 = 720000, and 270000 ticks at 90 kHz are 3 s. Both
    // rounds send the same packet apart from the FU-A flag, so the flag alone decides between
    // keeping and flushing.
    const int32_t result = rx.Insert(
        rx.builder.Codec(kRTPVideoH264).Seq(7).Timestamp(late).First().Marker().Fua(fua).Build());
    EXPECT_EQ(result, fua ? VCM_OK : VCM_FLUSH_INDICATOR);
  }
}

// A resend that comes late (a long round trip, or asks repeated after losses) still completes the
// frame waiting for it: a packet asked for again is no sign of a stream gone astray. The same
// packet unasked flushes.
TEST(VCMReceiver, APacketAskedForAgainCompletesItsFrameHoweverLate) {
  // Both rounds run the same packets and times; they differ only in whether NackList is called
  // before the resend.
  for (bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "asked for" : "not asked for");
    Rx rx;
    rx.receiver.SetNackMode(VCMNackMode::kNackAlways);
    for (int i = 0; i < 30; ++i) {
      rx.timing.IncomingTimestamp(900000 + i * kVCMReceiverFrameTicks, rx.clock.NowMs());
      rx.clock.AdvanceMs(33);
    }
    const uint32_t key = 900000 + 30 * kVCMReceiverFrameTicks;
    // Taking the key frame gives the receiver a decoded frame to go on from, so the gap at 3 can
    // be listed by number and needs no new key frame.
    rx.Frame(1, key, 1, kVideoFrameKey);
    EXPECT_EQ(rx.Take().timestamp, key);
    // Packet 3 of the next frame is lost; the frame after it shows the gap.
    rx.builder.Type(kVideoFrameDelta);
    EXPECT_EQ(rx.Insert(rx.builder.Seq(2).Timestamp(key + 3000).First().Marker(false).Build()),
              VCM_OK);
    EXPECT_EQ(rx.Insert(rx.builder.Seq(4).Timestamp(key + 3000).First(false).Marker().Build()),
              VCM_OK);
    rx.Frame(5, key + 6000, 1, kVideoFrameDelta);
    std::vector<uint16_t> list(8);
    uint16_t size = static_cast<uint16_t>(list.size());
    if (asked) {
      // Size goes in as the room in the list and comes back as the count of numbers written. This
      // call is also what makes packet 3 count as asked for.
      ASSERT_EQ(rx.receiver.NackList(list.data(), size), kNackListOk);
      ASSERT_EQ(size, 1);
      EXPECT_EQ(list[0], 3);
    }
    // Packet 3 is now about as late as the packet that flushes in the test before.
    rx.clock.AdvanceMs(3000);
    const int32_t result =
        rx.Insert(rx.builder.Seq(3).Timestamp(key + 3000).First(false).Marker(false).Build());
    EXPECT_EQ(result, asked ? VCM_OK : VCM_FLUSH_INDICATOR);
    if (asked) {
      EXPECT_EQ(rx.Take().timestamp, key + 3000) << "whole, it goes on";
    }
  }
}

TEST(VCMReceiver, AfterAnIncompleteFrameNothingDecodesUntilACompleteKeyFrame) {
  Rx rx;
  rx.Frame(1, 3000, 1, kVideoFrameKey);
  // Only packet 2 goes in; 3 stays missing, and the next frame starts at 4.
  rx.Frame(2, 6000, 2, kVideoFrameDelta, /*complete=*/false);
  rx.Frame(4, 9000, 1, kVideoFrameDelta);
  rx.Frame(5, 12000, 1, kVideoFrameKey);
  rx.Frame(6, 15000, 1, kVideoFrameDelta);
  struct Expected {
    int64_t timestamp;
    bool decode;
  };
  // The frame at 9000 is whole but builds on the broken one at 6000, so it isn't to be decoded
  // either. The key frame at 12000 needs no earlier frame and turns decoding on again, which the
  // delta frame at 15000 then profits from.
  const Expected expected[] = {
      {3000, true}, {6000, false}, {9000, false}, {12000, true}, {15000, true}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.timestamp);
    const Rx::Taken taken = rx.Take();
    EXPECT_EQ(taken.timestamp, e.timestamp);
    EXPECT_EQ(taken.decode, e.decode);
  }
}

TEST(VCMReceiver, TheDecodeFlagIsSharedWithinAModuleOnly) {
  VCMDecodeErrorFlag moduleFlag{false};
  // Two receivers point at the same flag; the third gets a null pointer and so shares nothing with
  // them.
  Rx lossy(&moduleFlag);
  Rx sameModule(&moduleFlag);
  Rx otherModule;
  lossy.Frame(1, 3000, 1, kVideoFrameKey);
  lossy.Frame(2, 6000, 2, kVideoFrameDelta, /*complete=*/false);
  lossy.Frame(4, 9000, 1, kVideoFrameDelta);
  // Takes the key frame; the next take gets the broken frame. Both must come before the takes from
  // the other receivers, as the shared flag changes here.
  lossy.Take();
  EXPECT_FALSE(lossy.Take().decode);
  // Both get the same lone delta frame and no key frame, so a different decode result can only
  // come from the shared flag.
  for (Rx* rx : {&sameModule, &otherModule}) rx->Frame(10, 3000, 1, kVideoFrameDelta);
  EXPECT_FALSE(sameModule.Take().decode);
  EXPECT_TRUE(otherModule.Take().decode);
}

TEST(VCMReceiver, NackListReportsTheRoomItNeeds) {
  Rx rx;
  rx.receiver.SetNackMode(VCMNackMode::kNackAlways);
  rx.Frame(1, 3000, 1, kVideoFrameKey);
  // The list starts after the last frame taken, here after packet 1.
  rx.Take();
  rx.Frame(14, 6000, 1, kVideoFrameDelta);  // 2..13 missing
  std::vector<uint16_t> list(10, 0xABCD);
  uint16_t size = 10;
  // 2 to 13 are 12 numbers and the list holds 10. The call writes the needed 12 into size and
  // leaves the list alone, which the 0xABCD filling proves.
  EXPECT_EQ(rx.receiver.NackList(list.data(), size), kNackListNeedMoreSpace);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(list, std::vector<uint16_t>(10, 0xABCD));
  list.resize(12);
  // The second try passes the room the first one reported.
  size = 12;
  EXPECT_EQ(rx.receiver.NackList(list.data(), size), kNackListOk);
  EXPECT_EQ(list.front(), 2);
  EXPECT_EQ(list.back(), 13);

  // Nothing has been decoded here and the only frame is a broken delta frame. Resends could not
  // give the decoder a start, so a key frame is asked for and no number is listed.
  Rx fresh;
  fresh.receiver.SetNackMode(VCMNackMode::kNackAlways);
  fresh.Frame(30, 3000, 2, kVideoFrameDelta, /*complete=*/false);
  size = 12;
  EXPECT_EQ(fresh.receiver.NackList(list.data(), size), kNackListKeyFrameRequest);
  EXPECT_EQ(size, 0);
}

// The RTP layer keeps the FU-A fragments of a unit until it is whole, handing each on as an FU-A
// packet without payload. A unit missing one fragment (its start, a middle one or its end, which
// carries the picture's marker) is asked for that fragment only; once the resend makes it whole,
// nothing is asked.
TEST(VCMReceiver, AnFuaUnitMissingAFragmentIsAskedForThatOneOnly) {
  // The three rounds lose the start, a middle fragment and the end of the unit.
  for (const uint16_t lost : {3, 5, 7}) {
    SCOPED_TRACE(testing::Message() << "fragment " << lost << " of 3..7 lost");
    Rx rx;
    rx.receiver.SetNackMode(VCMNackMode::kNackAlways);
    rx.builder.Codec(kRTPVideoH264);
    rx.Frame(1, 3000, 1, kVideoFrameKey);
    rx.Take();
    // Picture 6000: a whole unit (2), then a unit in fragments 3 to 7; picture 9000 after it.
    rx.builder.Type(kVideoFrameDelta);
    ASSERT_EQ(rx.Insert(rx.builder.Seq(2).Timestamp(6000).First().Marker(false).Build()), VCM_OK);
    // The builder still holds timestamp 6000 and no marker from packet 2, so only what differs is
    // set here.
    for (uint16_t seq = 3; seq <= 7; ++seq) {
      if (seq == lost) continue;
      ASSERT_EQ(rx.Insert(rx.builder.Seq(seq).First(false).Fua().Size(0).Build()), VCM_OK);
    }
    // Undoes the fragment settings; otherwise packet 8 would go out as an FU-A packet without
    // payload.
    rx.builder.Fua(false).Size(10);
    // When 7 is the lost one, only this later packet shows that something is missing after 6.
    ASSERT_EQ(rx.Insert(rx.builder.Seq(8).Timestamp(9000).First().Marker().Build()), VCM_OK);
    std::vector<uint16_t> list(12);
    uint16_t size = 12;
    ASSERT_EQ(rx.receiver.NackList(list.data(), size), kNackListOk);
    // Only the first size entries are compared; the rest of the list isn't part of the answer.
    EXPECT_EQ(std::vector<uint16_t>(list.begin(), list.begin() + size),
              std::vector<uint16_t>{lost});
    // The resend arrives: the unit comes whole.
    ASSERT_EQ(
        rx.Insert(
            rx.builder.Seq(7).FuaFirstSeq(3).Fua().Timestamp(6000).First(false).Marker().Build()),
        VCM_OK);
    // The last call left 1 in size, so the room has to be set again. The resend has number 7 and
    // first number 3, so it stands for 7 - 3 + 1 = 5 numbers and covers the whole unit whichever
    // fragment was lost.
    size = 12;
    ASSERT_EQ(rx.receiver.NackList(list.data(), size), kNackListOk);
    EXPECT_EQ(size, 0);
  }
}

TEST(VCMReceiver, BeforeTheFirstDecodeAKeyFrameIsAskedForUnlessAWholeOneWaits) {
  struct Case {
    const char* name;
    PayloadFrameType firstType;
    bool firstComplete;
    bool keyFrameAfter;  // a whole key frame follows the first frame
    bool requested;
  };
  // A whole key frame anywhere in the buffer is enough, even behind a broken delta frame. A whole
  // delta frame isn't, since there is no decoded picture for it to build on.
  const Case cases[] = {
      {"a whole key frame", kVideoFrameKey, true, false, false},
      {"a key frame missing its last packet", kVideoFrameKey, false, false, true},
      {"a whole delta frame", kVideoFrameDelta, true, false, true},
      {"a broken delta frame", kVideoFrameDelta, false, false, true},
      {"a broken delta frame, then a whole key frame", kVideoFrameDelta, false, true, false},
      {"a whole delta frame, then a whole key frame", kVideoFrameDelta, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rx rx;
    rx.receiver.SetNackMode(VCMNackMode::kNackAlways);
    // Takes the numbers 30 to 32, so the key frame in the next line follows on without a gap at
    // 33. In the broken cases 32 is missing.
    rx.Frame(30, 3000, 3, c.firstType, c.firstComplete);
    if (c.keyFrameAfter) rx.Frame(33, 6000, 2, kVideoFrameKey);
    std::vector<uint16_t> list(12);
    uint16_t size = 12;
    EXPECT_EQ(rx.receiver.NackList(list.data(), size),
              c.requested ? kNackListKeyFrameRequest : kNackListOk);
    // No number is listed in either outcome: losses before the first decode are met with a key
    // frame or with nothing.
    EXPECT_EQ(size, 0);
  }
}

TEST(VCMReceiver, ResetFlushesButKeepsTheCounts) {
  Rx rx;
  // Frame doesn't touch the size, so each packet of the loop has 500 bytes.
  rx.builder.Size(500);
  for (int i = 0; i < 10; ++i) {
    rx.Frame(static_cast<uint16_t>(i), 3000 * (i + 1), 1, i == 0 ? kVideoFrameKey : kVideoFrameDelta);
    rx.Take();
  }
  // This one must raise the discard count and nothing else; a reset that cleared the counts would
  // show up below.
  rx.Insert(rx.builder.Seq(0).Timestamp(3000).Build());  // old
  rx.receiver.Reset();
  VCMFrameCount counts;
  rx.receiver.ReceivedFrameCount(counts);
  EXPECT_EQ(counts.numKeyFrames, 1u);
  EXPECT_EQ(counts.numDeltaFrames, 9u);
  EXPECT_EQ(rx.receiver.DiscardedPackets(), 1u);
  rx.clock.AdvanceMs(1000);
  uint32_t bitRate = 0;
  uint32_t frameRate = 0;
  rx.receiver.ReceiveStatistics(bitRate, frameRate);
  // 10 packets of 500 bytes are 40000 bits, over the 1000 ms just passed. Had the old packet
  // counted too, it would be 44.
  EXPECT_EQ(bitRate, 40u);  // kbit/s
  // Flushed: the decoded frame is forgotten, so its timestamp is new again.
  rx.Frame(0, 3000, 1, kVideoFrameKey);
  EXPECT_EQ(rx.Take().timestamp, 3000);
}

TEST(VCMReceiver, RenderVariantReturnsAtOnceWhenTheFrameIsNotDueWithinTheWait) {
  Rx rx;
  rx.timing.SetRenderDelay(0);
  rx.Frame(1, 3000, 1, kVideoFrameKey);
  int64_t nextRender = 0;
  // The frame renders 30 ms from now (its render time was set at arrival).
  rx.clock.AdvanceMs(-30);
  // A wait of 10 ms can't reach a render time 30 ms away, so the call gives up with null and the
  // clock must read the same afterwards.
  const int64_t before = rx.clock.NowMs();
  EXPECT_EQ(rx.receiver.FrameForDecoding(10, nextRender, /*renderTiming=*/false), nullptr);
  EXPECT_EQ(rx.clock.NowMs(), before);
}

TEST(VCMReceiver, DualReceiverTakesOverAtALossAndStandsDownWhenCaughtUp) {
  testbed::SettableClock clock(20000);
  VCMTiming timing(&clock, 0, 1);
  // The second timing is tied to the first by the pointer, and both receivers below use one decode
  // flag, as the two work on the same stream.
  VCMTiming dualTiming(&clock, 0, 2, &timing);
  VCMDecodeErrorFlag flag{false};
  VCMReceiver primary(timing, &clock, 0, 1, /*master=*/true, &flag);
  VCMReceiver dual(dualTiming, &clock, 0, 2, /*master=*/false, &flag);
  primary.Initialize();
  dual.Initialize();
  dual.SetNackMode(VCMNackMode::kNackAlways);
  EXPECT_EQ(dual.State(), kPassive);

  PacketBuilder builder;
  // Offers a packet to the dual first, and only while it isn't passive, then to the primary. The
  // results are ignored, because the resent packet 3 comes too late for the primary.
  auto insertBoth = [&](uint16_t seq, uint32_t timestamp, bool first, bool marker,
                        PayloadFrameType type) {
    const VCMPacket packet =
        builder.Seq(seq).Timestamp(timestamp).First(first).Marker(marker).Type(type).Build();
    if (dual.State() != kPassive) dual.InsertPacket(packet, 0, 0);
    primary.InsertPacket(packet, 0, 0);
  };
  // A null other means that the dual itself is decoding. The caught-up check reads the frame, so
  // it has to run before the frame is released.
  auto take = [&](VCMReceiver& receiver, VCMReceiver* other) -> int64_t {
    clock.AdvanceMs(100);  // every frame in the buffer is due
    int64_t nextRender = 0;
    VCMEncodedFrame* frame = receiver.FrameForDecoding(0, nextRender, true, other);
    if (frame == nullptr) return -1;
    const int64_t timestamp = frame->TimeStamp();
    if (other == nullptr) {
      // The dual decodes: has it reached the primary?
      if (primary.DualDecoderCaughtUp(frame, dual)) {
        EXPECT_EQ(dual.State(), kWaitForPrimaryDecode);
      }
    }
    receiver.ReleaseFrame(frame);
    return timestamp;
  };

  // The dual is passive, so this and the next two packets reach the primary only.
  insertBoth(1, 3000, true, true, kVideoFrameKey);
  EXPECT_EQ(take(primary, &dual), 3000);
  // Packet 3 is lost: the primary takes the broken frame; the dual copies the state first.
  insertBoth(2, 6000, true, false, kVideoFrameDelta);
  insertBoth(4, 9000, true, true, kVideoFrameDelta);
  EXPECT_EQ(take(primary, &dual), 6000);
  // Packet 2 went past the dual while it was passive; it has it only through the state copied at
  // this take. That copy is what lets packet 3 complete the frame for it.
  EXPECT_EQ(dual.State(), kReceiving);
  // The retransmission reaches the dual receiver, which decodes the repaired frame and catches up.
  insertBoth(3, 6000, false, true, kVideoFrameDelta);
  EXPECT_EQ(take(dual, nullptr), 6000);
  EXPECT_EQ(dual.State(), kWaitForPrimaryDecode);
  // The primary's next good frame sends the dual back to passive.
  insertBoth(5, 12000, true, true, kVideoFrameKey);
  EXPECT_EQ(take(primary, &dual), 9000);
  // The frame at 9000 builds on the broken one at 6000 and doesn't count as good. The key frame at
  // 12000, taken here, does, so the state is checked only now.
  take(primary, &dual);
  EXPECT_EQ(dual.State(), kPassive);
}

// One thread inserts, one decodes from both receivers, one asks for lists and statistics, and the
// main thread switches modes meanwhile.
TEST(VCMReceiver, ThreadsInsertDecodeAndListConcurrently) {
  Clock* clock = Clock::GetRealTimeClock();
  VCMTiming timing(clock, 0, 1);
  VCMTiming dualTiming(clock, 0, 2, &timing);
  VCMDecodeErrorFlag flag{false};
  VCMReceiver primary(timing, clock, 0, 1, true, &flag);
  VCMReceiver dual(dualTiming, clock, 0, 2, false, &flag);
  primary.Initialize();
  dual.Initialize();
  dual.SetNackMode(VCMNackMode::kNackAlways);
  std::atomic<bool> sending{true};
  std::atomic<int> handedOut{0};

  std::thread socket([&] {
    PacketBuilder builder;
    uint16_t seq = 0;
    for (int frame = 0; frame < 300; ++frame) {
      const int packets = frame % 90 == 0 ? 8 : 2;
      for (int p = 0; p < packets; ++p) {
        // Every 7th packet of a delta frame is lost.
        if (frame % 90 != 0 && (seq % 7) == 3) {
          // The number is used up without a packet, which leaves the gap the receivers see.
          ++seq;
          continue;
        }
        const VCMPacket packet = builder.Seq(seq++)
                                     .Timestamp(90000 + frame * kVCMReceiverFrameTicks)
                                     .First(p == 0)
                                     .Marker(p == packets - 1)
                                     .Type(frame % 90 == 0 ? kVideoFrameKey : kVideoFrameDelta)
                                     .Build();
        if (dual.State() != kPassive) dual.InsertPacket(packet, 0, 0);
        primary.InsertPacket(packet, 0, 0);
      }
    }
    sending = false;
  });
  std::thread decoding([&] {
    int idle = 0;
    // Goes on after the sender has stopped until three calls came back empty, each after a wait of
    // up to 50 ms, so that frames still buffered are drained.
    while (sending || idle < 3) {
      int64_t nextRender = 0;
      VCMEncodedFrame* frame = primary.FrameForDecoding(50, nextRender, true, &dual);
      if (frame == nullptr) {
        if (!sending) ++idle;
        continue;
      }
      ++handedOut;
      primary.ReleaseFrame(frame);
      // The dual is asked without waiting, so it can't hold up the primary.
      VCMEncodedFrame* dualFrame = dual.FrameForDecoding(0, nextRender, true, nullptr);
      if (dualFrame != nullptr) {
        primary.DualDecoderCaughtUp(dualFrame, dual);
        dual.ReleaseFrame(dualFrame);
      }
    }
  });
  std::thread process([&] {
    std::vector<uint16_t> list(450);
    while (sending) {
      // NackList overwrites size, so the room is set anew in each round.
      uint16_t size = 450;
      primary.NackList(list.data(), size);
      uint32_t bitRate = 0;
      uint32_t frameRate = 0;
      primary.ReceiveStatistics(bitRate, frameRate);
      primary.UpdateRtt(40);
    }
  });
  for (int i = 0; i < 200 && sending; ++i) {
    primary.SetNackMode(i % 2 ? VCMNackMode::kNackAlways : VCMNackMode::kNackOff);
    timing.SetRenderDelay(10);
  }
  // The threads use the receivers and the atomics by reference, so they must end before these go
  // out of scope.
  socket.join();
  decoding.join();
  process.join();
  // How many frames come out depends on the scheduling, so only progress is checked; a crash, a
  // hang or a data race tool shows the rest.
  EXPECT_GT(handedOut.load(), 0);
}

}  // namespace
}  // namespace tessaromedia
