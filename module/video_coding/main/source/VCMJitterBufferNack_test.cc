#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "module/video_coding/main/source/VCMJitterBuffer.h"
#include "module/video_coding/main/test/VcmTestSupport.h"

namespace tessaromedia {
namespace {

using testbed::InsertFrame;
using testbed::InsertInto;
using testbed::PacketBuilder;

// A jitter buffer awaiting retransmissions whose last decoded frame ends at `decodedHigh`.
struct NackJb {
  explicit NackJb(uint16_t decodedHigh, VCMNackMode mode = VCMNackMode::kNackAlways)
      : buffer(&clock) {
    buffer.Start();
    buffer.SetNackMode(mode, mode == VCMNackMode::kNackHybrid ? 20 : -1, -1);
    builder.Type(kVideoFrameKey);
    InsertFrame(buffer, builder, decodedHigh, timestamp, 1);
    VCMEncodedFrame* frame = buffer.NextCompleteFrame(0);
    EXPECT_NE(frame, nullptr);
    buffer.ReleaseFrame(frame);
    builder.Type(kVideoFrameDelta);
  }
  // One packet of a new frame (incomplete, no marker).
  void Packet(uint16_t seq) {
    timestamp += 3000;
    InsertInto(buffer, builder.Seq(seq).Timestamp(timestamp).First(false).Marker(false).Build());
  }
  std::vector<uint16_t> List(uint16_t& size, bool& extended) {
    const uint16_t* list = buffer.CreateNackList(size, extended);
    if (list == nullptr) return {};
    return std::vector<uint16_t>(list, list + size);
  }
  std::vector<uint16_t> List() {
    uint16_t size = 0;
    bool extended = false;
    return List(size, extended);
  }

  testbed::SettableClock clock{50000};
  VCMJitterBuffer buffer;
  PacketBuilder builder;
  uint32_t timestamp = 3000;
};

std::vector<uint16_t> Range(uint16_t from, uint16_t to) {
  std::vector<uint16_t> numbers;
  for (uint16_t n = from;; ++n) {
    numbers.push_back(n);
    if (n == to) break;
  }
  return numbers;
}

TEST(VCMJitterBuffer, NackListCoversTheGapUpToFourHundredFifty) {
  struct Case {
    const char* what;
    uint16_t decodedHigh, received;
    bool keyFrameNeeded;
    std::vector<uint16_t> list;
  };
  const Case cases[] = {
      {"count 450", 100, 550, false, Range(101, 549)},
      {"count 451: restart", 100, 551, true, {}},
      {"across the wrap", 65530, 5, false, Range(65531, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NackJb jb(c.decodedHigh);
    jb.Packet(c.received);
    uint16_t size = 0;
    bool extended = false;
    const std::vector<uint16_t> list = jb.List(size, extended);
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(size, c.keyFrameNeeded ? 0xFFFF : c.list.size());
    EXPECT_TRUE(extended);
  }
}

TEST(VCMJitterBuffer, NackListWithoutARangeAnswersEmptyOrKeyFrame) {
  {
    SCOPED_TRACE("low above high without a wrap: an empty list, not none");
    NackJb jb(300);
    jb.Packet(100);
    uint16_t size = 7;
    bool extended = true;
    EXPECT_NE(jb.buffer.CreateNackList(size, extended), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(extended);
  }
  {
    SCOPED_TRACE("packets but nothing decoded yet");
    testbed::SettableClock clock;
    VCMJitterBuffer buffer(&clock);
    buffer.Start();
    buffer.SetNackMode(VCMNackMode::kNackAlways, -1, -1);
    uint16_t size = 0;
    bool extended = false;
    EXPECT_EQ(buffer.CreateNackList(size, extended), nullptr);
    EXPECT_EQ(size, 0) << "nothing received";
    PacketBuilder builder;
    InsertInto(buffer, builder.Seq(4).Timestamp(3000).Build());
    EXPECT_EQ(buffer.CreateNackList(size, extended), nullptr);
    EXPECT_EQ(size, 0xFFFF);
  }
}

// Numbers far past the last decoded one (100), then a key frame of two packets at 600 without its
// end (602): the next list restarts decoding from it. Its timestamp.
uint32_t InsertRestartKeyFrameWithoutItsEnd(NackJb& jb, uint32_t rttMs) {
  jb.buffer.UpdateRtt(rttMs);
  jb.Packet(300);
  jb.timestamp += 3000;
  jb.builder.Type(kVideoFrameKey);
  InsertFrame(jb.buffer, jb.builder, 600, jb.timestamp, 2, /*withMarker=*/false);
  return jb.timestamp;
}

// That key frame's end, resent.
void InsertKeyFrameEnd(NackJb& jb, uint32_t keyTimestamp) {
  InsertInto(jb.buffer, jb.builder.Type(kVideoFrameKey)
                            .Seq(602)
                            .Timestamp(keyTimestamp)
                            .First(false)
                            .Marker(true)
                            .Build());
}

// Too many numbers for the list: decoding restarts from a key frame further on. One that misses
// packets is asked for them first; only once they are overdue by a round trip and a retry's
// interval, the last ask too by a retry's interval, is a key frame asked for, and further restarts
// at damaged key frames ask for one each.
TEST(VCMJitterBuffer, NackListRestartsFromABufferedKeyFrame) {
  constexpr uint32_t kRttMs = 200;
  const int64_t overdueMs = kRttMs + VCMJitterBuffer::NackRetryIntervalMs(kRttMs);
  for (const bool resent : {false, true}) {
    SCOPED_TRACE(resent ? "its packet is resent" : "nothing is resent");
    NackJb jb(100);
    const uint32_t keyTimestamp = InsertRestartKeyFrameWithoutItsEnd(jb, kRttMs);
    uint16_t size = 9;
    bool extended = false;
    EXPECT_EQ(jb.buffer.CreateNackList(size, extended), nullptr);
    EXPECT_EQ(size, 0) << "its own packets are asked for first";
    // Decoding restarts just before the key frame: only its own gap is left.
    jb.builder.Type(kVideoFrameDelta);
    jb.Packet(603);
    EXPECT_EQ(jb.List(), (std::vector<uint16_t>{602}));
    jb.clock.AdvanceMs(overdueMs - 1);
    EXPECT_EQ(jb.List(size, extended), (std::vector<uint16_t>{602}));
    if (resent) InsertKeyFrameEnd(jb, keyTimestamp);
    // The ask just made may still be answered until a retry interval has passed since it.
    jb.clock.AdvanceMs(VCMJitterBuffer::NackRetryIntervalMs(kRttMs) + 1);
    jb.List(size, extended);
    EXPECT_EQ(size, resent ? 0 : 0xFFFF);
    EXPECT_EQ(jb.buffer.KeyFrameWanted(), !resent);
    if (resent) continue;
    // Asked once here; the frames handed out bring the next requests at the module's period.
    jb.List(size, extended);
    EXPECT_NE(size, 0xFFFF);
    // The next damaged key frame far on restarts decoding again and asks at once.
    jb.builder.Type(kVideoFrameKey);
    jb.timestamp += 3000;
    InsertFrame(jb.buffer, jb.builder, 1200, jb.timestamp, 2, /*withMarker=*/false);
    EXPECT_EQ(jb.buffer.CreateNackList(size, extended), nullptr);
    EXPECT_EQ(size, 0xFFFF);
  }

  // A whole key frame restarts decoding with nothing asked for.
  NackJb whole(100);
  whole.Packet(300);
  whole.timestamp += 3000;
  whole.builder.Type(kVideoFrameKey);
  InsertFrame(whole.buffer, whole.builder, 600, whole.timestamp, 2);
  uint16_t size = 9;
  bool extended = false;
  EXPECT_EQ(whole.buffer.CreateNackList(size, extended), nullptr);
  EXPECT_EQ(size, 0);
}

// A key frame that decoding restarted from, its end lost: the gap shows only with the next frame,
// after the restart, and the first resend is lost. While the second ask may still be answered (a
// retry interval after it), no key frame is asked for, even once a round trip and a retry's
// interval have passed since the restart; the resend completes the key frame. Without it, a key
// frame is asked for once that ask went unanswered.
TEST(VCMJitterBuffer, ARestartKeyFrameAsksForAKeyFrameOnlyOnceItsLastAskWentUnanswered) {
  for (const uint32_t rttMs : {100u, 200u, 1000u}) {
    for (const bool resent : {true, false}) {
      SCOPED_TRACE(testing::Message() << "round trip " << rttMs << " ms, second resend "
                                      << (resent ? "arrives" : "lost too"));
      const int64_t retryMs = VCMJitterBuffer::NackRetryIntervalMs(rttMs);
      NackJb jb(100);
      const uint32_t keyTimestamp = InsertRestartKeyFrameWithoutItsEnd(jb, rttMs);
      const int64_t restartMs = jb.clock.NowMs();
      uint16_t size = 9;
      bool extended = false;
      EXPECT_EQ(jb.buffer.CreateNackList(size, extended), nullptr);
      ASSERT_EQ(size, 0);
      jb.clock.AdvanceMs(10);
      jb.builder.Type(kVideoFrameDelta);
      jb.Packet(603);
      ASSERT_EQ(jb.List(), (std::vector<uint16_t>{602}));
      jb.clock.AdvanceMs(retryMs + 1);
      EXPECT_EQ(jb.List(size, extended), (std::vector<uint16_t>{602}))
          << "asked again, not " << size;
      const int64_t secondAskMs = jb.clock.NowMs();
      jb.clock.SetMs(std::max(secondAskMs, restartMs + rttMs + retryMs));
      jb.List(size, extended);
      EXPECT_NE(size, 0xFFFF) << "the second ask may still be answered, "
                              << jb.clock.NowMs() - secondAskMs << " ms after it";
      EXPECT_FALSE(jb.buffer.KeyFrameWanted());
      if (resent) {
        jb.clock.SetMs(secondAskMs + rttMs);
        InsertKeyFrameEnd(jb, keyTimestamp);
      }
      jb.clock.SetMs(secondAskMs + retryMs + 1);
      jb.List(size, extended);
      EXPECT_EQ(size, resent ? 0 : 0xFFFF);
      EXPECT_EQ(jb.buffer.KeyFrameWanted(), !resent);
    }
  }
}

// A missing number is asked for when first found missing, then again once more than a retry
// interval passed (a round trip and 5 ms, at least 50 ms), as often in all as an answer, a round
// trip after its ask, can still come within a due frame's wait (three retries of 1.5 round trips
// and 5 ms, at least 300 ms): six times on a LAN, four at longer round trips, once only where the
// round trip fills the wait. A number found missing later is asked for at once, and only the new
// ones extend the list; one that arrived is asked for no more.
TEST(VCMJitterBuffer, NackListAsksForEachNumberAsOftenAsTheWaitAllowsARetryIntervalApart) {
  struct Case {
    uint32_t rttMs;
    int64_t retryMs;
    int asks;
  };
  const Case cases[] = {{0, 50, 6},    {20, 50, 6},     {40, 50, 6},
                        {100, 105, 4}, {1000, 1005, 4}, {3000, 3005, 1}};
  using Numbers = std::vector<uint16_t>;
  auto join = [](Numbers a, const Numbers& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("round trip " + std::to_string(c.rttMs) + " ms");
    NackJb jb(10);
    jb.buffer.UpdateRtt(c.rttMs);
    const int64_t startMs = jb.clock.NowMs();
    uint16_t size = 0;
    bool extended = false;
    jb.Packet(14);
    EXPECT_EQ(jb.List(size, extended), (Numbers{11, 12, 13}));
    EXPECT_TRUE(extended);
    jb.clock.SetMs(startMs + c.retryMs);
    EXPECT_EQ(jb.List(size, extended), Numbers{}) << "within the interval";
    EXPECT_FALSE(extended);
    jb.clock.SetMs(startMs + c.retryMs + 1);
    EXPECT_EQ(jb.List(size, extended), c.asks >= 2 ? (Numbers{11, 12, 13}) : Numbers{});
    EXPECT_FALSE(extended);
    jb.Packet(12);
    jb.Packet(17);
    EXPECT_EQ(jb.List(size, extended), (Numbers{15, 16}));
    EXPECT_TRUE(extended);
    // Each retry interval and a millisecond on: 11 and 13 for the (k + 1)th time, 15 and 16 for
    // the kth, while they have asks left.
    for (int k = 2; k <= c.asks + 1; ++k) {
      SCOPED_TRACE("interval " + std::to_string(k));
      jb.clock.SetMs(startMs + k * (c.retryMs + 1));
      EXPECT_EQ(jb.List(size, extended), join(k < c.asks ? Numbers{11, 13} : Numbers{},
                                              k <= c.asks ? Numbers{15, 16} : Numbers{}));
      EXPECT_FALSE(extended);
    }
    jb.clock.SetMs(startMs + 20 * c.retryMs);
    EXPECT_EQ(jb.List(size, extended), Numbers{}) << "every ask made";
  }
}

TEST(VCMJitterBuffer, HybridModeStopsWaitingAboveTheHighThreshold) {
  testbed::SettableClock clock;
  VCMJitterBuffer buffer(&clock);
  buffer.Start();
  buffer.SetNackMode(VCMNackMode::kNackHybrid, 20, 200);
  buffer.UpdateRtt(250);
  PacketBuilder builder;
  InsertFrame(buffer, builder.Type(kVideoFrameKey), 1, 3000, 1);
  buffer.ReleaseFrame(buffer.NextCompleteFrame(0));
  InsertFrame(buffer, builder.Type(kVideoFrameDelta), 5, 6000, 1);
  uint16_t size = 3;
  bool extended = true;
  EXPECT_EQ(buffer.CreateNackList(size, extended), nullptr);
  EXPECT_EQ(size, 0);
  // Without retransmissions the oldest frame goes even across the gap.
  VCMEncodedFrame* frame = buffer.NextFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->TimeStamp(), 6000u);

  buffer.ReleaseFrame(frame);
  // Below the high threshold retransmissions are awaited again.
  buffer.UpdateRtt(150);
  InsertFrame(buffer, builder, 9, 9000, 1);
  EXPECT_NE(buffer.CreateNackList(size, extended), nullptr);
  EXPECT_EQ(size, 3);
}

// Hybrid mode leaves out the gaps of upper temporal layers. Neither mode asks for what carries no
// media: the packets without media, the numbers among them, nor those between a frame's last media
// packet and them (an FEC run, which the packet that arrived already moves decoding past).
TEST(VCMJitterBuffer, NackListLeavesOutUpperLayerGapsInHybridModeAndNonMediaAlways) {
  for (VCMNackMode mode : {VCMNackMode::kNackHybrid, VCMNackMode::kNackAlways}) {
    SCOPED_TRACE(mode == VCMNackMode::kNackHybrid ? "hybrid" : "always");
    NackJb jb(10, mode);
    PacketBuilder& builder = jb.builder;
    // Temporal layer 1, missing its middle packet.
    builder.Vp8(2, 1, 0);
    InsertInto(jb.buffer, builder.Seq(11).Timestamp(6000).First().Marker(false).Build());
    InsertInto(jb.buffer, builder.Seq(13).First(false).Marker().Build());
    // Base layer, one media packet, then FEC packets 15-18 of which 16 and 18 arrive.
    builder.Vp8(3, 0, 1);
    InsertInto(jb.buffer, builder.Seq(14).Timestamp(9000).First().Marker().Build());
    builder.Codec(kRTPVideoFEC).Type(kFrameEmpty).Size(0).First(false).Marker(false);
    InsertInto(jb.buffer, builder.Seq(16).Build());
    InsertInto(jb.buffer, builder.Seq(18).Build());
    // Base layer after a lost packet.
    builder.Codec(kRTPVideoVP8).Vp8(4, 0, 2).Type(kVideoFrameDelta).Size(10);
    InsertInto(jb.buffer, builder.Seq(20).Timestamp(12000).First().Marker().Build());
    const std::vector<uint16_t> expected = mode == VCMNackMode::kNackHybrid
                                               ? std::vector<uint16_t>{19}
                                               : std::vector<uint16_t>{12, 19};
    EXPECT_EQ(jb.List(), expected);
  }
}

// Packets without media under a timestamp of their own make a frame without media: the FEC packets
// of a frame lost whole, or padding in place of a frame. What arrived is never asked for again;
// only the numbers that did not arrive are. Such a frame right after the decoded one is passed with
// its numbers, and the next frame follows on, whatever the NACK mode.
TEST(VCMJitterBuffer, FramesWithoutMediaAreNotAskedForAgain) {
  struct Case {
    const char* what;
    std::vector<uint16_t> withoutMedia;  // at 6000, after the decoded frame (10)
    std::vector<uint16_t> list;
    bool follows;  // the next frame, 15-16 at 9000
  };
  const Case cases[] = {
      {"a frame lost whole (11-12), its FEC packets 13-14 arrived", {13, 14}, {11, 12}, false},
      {"a frame lost whole, its first FEC packet lost", {14}, {11, 12, 13}, false},
      {"a frame lost whole, its last FEC packet lost", {13}, {11, 12, 14}, false},
      {"padding right after the decoded frame", {11, 12, 13, 14}, {}, true},
      {"padding right after the decoded frame, the first lost", {12, 13, 14}, {11}, false},
  };
  const std::pair<VCMNackMode, const char*> modes[] = {{VCMNackMode::kNackOff, "off: "},
                                                       {VCMNackMode::kNackAlways, "always: "},
                                                       {VCMNackMode::kNackHybrid, "hybrid: "}};
  for (const auto& [mode, modeName] : modes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(modeName) + c.what);
      NackJb jb(10, mode);
      PacketBuilder& builder = jb.builder;
      builder.Codec(kRTPVideoFEC).Type(kFrameEmpty).Size(0).First(false).Marker(false);
      for (const uint16_t seq : c.withoutMedia) {
        InsertInto(jb.buffer, builder.Seq(seq).Timestamp(6000).Build());
      }
      builder.Codec(kRTPVideoVP8).Type(kVideoFrameDelta).Size(10);
      InsertFrame(jb.buffer, builder, 15, 9000, 2);
      const std::vector<uint16_t> list =
          mode == VCMNackMode::kNackOff ? std::vector<uint16_t>{} : c.list;
      EXPECT_EQ(jb.List(), list);
      EXPECT_EQ(jb.buffer.NextFrameContinuous(), c.follows);
      jb.clock.AdvanceMs(VCMJitterBuffer::kMinNackRetryIntervalMs + 1);
      EXPECT_EQ(jb.List(), list) << "asked for again";
      VCMEncodedFrame* next = jb.buffer.NextCompleteFrame(0);
      EXPECT_EQ(next != nullptr, c.follows);
      if (next == nullptr) continue;
      EXPECT_EQ(next->TimeStamp(), 9000u);
      jb.buffer.ReleaseFrame(next);
    }
  }
}

// A datagram in the stream's name takes a number of a decoded frame: decoded first, the stream's
// own packet at that number coming after it (the frames decoded from then on rest on a picture
// that was not the stream's), or coming after the stream's own frame there (a whole key frame
// of its own, say). Either way nothing is handed out whole (to be decoded) until a key frame,
// which is taken at once, and the packet that came second is never decoded. A datagram under the
// timestamp of a decoded frame, or an older one, is a late packet: dropped, and the stream goes on.
// H.264 units rebuilt from FU-A fragments take every number from their first fragment to their
// last, whether the stream's or the datagram's.
TEST(VCMJitterBuffer, ANumberTakenTwiceLeavesNothingWholeUntilAKeyFrame) {
  enum class Stamp { kNewer, kEqual, kOlder };
  enum class Kind { kVp8, kH264Single, kH264Unit };
  struct Case {
    const char* what;
    Kind own, foreign;
    int foreignPictureId;  // -1: none
    int ownPackets;        // in the stream's frame from number 3 (an FU-A unit spans them)
    bool foreignFirst;     // the foreign frame at 3 is decoded before the stream's packet comes
    Stamp stamp;           // the foreign frame's timestamp against the last one decoded before it
    int foreignFrom = 3;   // an FU-A unit's first fragment; its last is at 3
  };
  using K = Kind;
  using S = Stamp;
  const Case cases[] = {
      {"decoded first, the next picture id, before a frame of one packet", K::kVp8, K::kVp8, 12, 1,
       true, S::kNewer},
      {"decoded first, the next picture id, before a frame of two packets", K::kVp8, K::kVp8, 12, 2,
       true, S::kNewer},
      {"decoded first, without a picture id", K::kVp8, K::kVp8, -1, 2, true, S::kNewer},
      {"a key frame after the stream's own", K::kVp8, K::kVp8, -1, 1, false, S::kNewer},
      {"after the stream's own, its timestamp", K::kVp8, K::kVp8, -1, 1, false, S::kEqual},
      {"after the stream's own, an older timestamp", K::kVp8, K::kVp8, -1, 1, false, S::kOlder},
      {"H.264 single, decoded first", K::kH264Single, K::kH264Single, -1, 1, true, S::kNewer},
      {"H.264 single, after the stream's own", K::kH264Single, K::kH264Single, -1, 2, false,
       S::kNewer},
      {"an FU-A unit decoded first, before single packets", K::kH264Single, K::kH264Unit, -1, 1,
       true, S::kNewer},
      {"an FU-A unit over decoded numbers before the stream's own unit", K::kH264Unit, K::kH264Unit,
       -1, 3, true, S::kNewer, 1},
      {"an FU-A unit after the stream's own unit", K::kH264Unit, K::kH264Unit, -1, 3, false,
       S::kNewer},
      {"an FU-A unit across the stream's own unit", K::kH264Unit, K::kH264Unit, -1, 3, false,
       S::kNewer, 2},
      {"an FU-A unit after the stream's own, its timestamp", K::kH264Unit, K::kH264Unit, -1, 2,
       false, S::kEqual},
      {"an FU-A unit after the stream's own, an older timestamp", K::kH264Single, K::kH264Unit, -1,
       1, false, S::kOlder},
  };
  // The numbers from 1 on, or from 65535 on (the decoded frames and the datagram across the wrap).
  for (const uint16_t base : {uint16_t{0}, uint16_t{65534}})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", numbers from " << uint16_t(base + 1));
      const auto at = [base](int n) { return static_cast<uint16_t>(base + n); };
      testbed::SettableClock clock{50000};
      VCMJitterBuffer buffer(&clock);
      buffer.Start();
      buffer.SetNackMode(VCMNackMode::kNackAlways, -1, -1);
      const bool ownVp8 = c.own == K::kVp8;
      PacketBuilder builder;
      builder.Codec(ownVp8 ? kRTPVideoVP8 : kRTPVideoH264);
      auto picture = [&](int id) -> PacketBuilder& {
        return ownVp8 ? builder.Vp8(id, -1, -1) : builder;
      };
      // One frame of the stream's: `packets` packets from `first`, or one FU-A unit spanning them.
      auto own = [&](uint16_t first, uint32_t timestamp, int packets) {
        if (c.own != K::kH264Unit) {
          InsertFrame(buffer, builder, first, timestamp, packets);
          return;
        }
        PacketBuilder unit = builder;
        const uint16_t last = static_cast<uint16_t>(first + packets - 1);
        InsertInto(
            buffer,
            unit.Fua().FuaFirstSeq(first).Seq(last).Timestamp(timestamp).First().Marker().Build());
      };
      auto decode = [&] {
        VCMEncodedFrame* frame = buffer.NextCompleteFrame(0);
        ASSERT_NE(frame, nullptr);
        buffer.ReleaseFrame(frame);
      };
      builder.Type(kVideoFrameKey);
      own(at(1), 3000, 1);
      decode();
      builder.Type(kVideoFrameDelta);
      own(at(2), 6000, 1);
      decode();
      PacketBuilder foreign;
      foreign.Codec(c.foreign == K::kVp8 ? kRTPVideoVP8 : kRTPVideoH264)
          .Type(c.foreignFirst ? kVideoFrameDelta : kVideoFrameKey);
      if (c.foreign == K::kVp8) foreign.Vp8(c.foreignPictureId, -1, -1);
      if (c.foreign == K::kH264Unit) foreign.Fua().FuaFirstSeq(at(c.foreignFrom));
      auto sendForeign = [&](uint32_t decodedTimestamp, uint32_t newer) {
        const uint32_t timestamp = c.stamp == S::kNewer   ? newer
                                   : c.stamp == S::kEqual ? decodedTimestamp
                                                          : decodedTimestamp - 1500;
        InsertInto(buffer, foreign.Seq(at(3)).Timestamp(timestamp).First().Marker().Build());
      };
      if (c.foreignFirst) {
        sendForeign(6000, 7500);
        // A unit from a decoded number cannot follow on: it stays undecoded.
        if (c.foreignFrom == 3) decode();
      }
      // The stream's own frames: picture 12 from number 3, then 13 and 14.
      picture(12);
      own(at(3), 9000, c.ownPackets);
      if (!c.foreignFirst) {
        decode();
        sendForeign(9000, 10500);
      }
      uint16_t seq = at(3 + c.ownPackets);
      InsertFrame(buffer, picture(13), seq++, 12000, 1);
      InsertFrame(buffer, picture(14), seq++, 15000, 1);
      std::vector<uint32_t> whole;
      for (int round = 0; round < 6; ++round) {
        VCMEncodedFrame* frame = buffer.NextCompleteFrame(0);
        if (frame == nullptr) frame = buffer.NextFrame();
        if (frame == nullptr) {
          clock.AdvanceMs(200);
          continue;
        }
        if (frame->Complete() && !frame->MissingFrame()) whole.push_back(frame->TimeStamp());
        buffer.ReleaseFrame(frame);
      }
      const std::vector<uint32_t> expected =
          c.stamp == S::kNewer ? std::vector<uint32_t>{} : std::vector<uint32_t>{12000, 15000};
      EXPECT_EQ(whole, expected) << "decoded after a number taken twice";
      InsertFrame(buffer, picture(20).Type(kVideoFrameKey), seq, 18000, 2);
      VCMEncodedFrame* key = buffer.NextCompleteFrame(0);
      if (key == nullptr) key = buffer.NextFrame();
      ASSERT_NE(key, nullptr);
      EXPECT_EQ(key->TimeStamp(), 18000u);
      EXPECT_TRUE(key->Complete() && !key->MissingFrame());
      buffer.ReleaseFrame(key);
    }
}

}  // namespace
}  // namespace tessaromedia
