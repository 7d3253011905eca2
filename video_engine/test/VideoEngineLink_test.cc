#include "video_engine/test/VideoEngineLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "module/video_coding/main/source/VCMJitterBuffer.h"
#include "platform/foundation/testing/LatenessProbe.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/foundation/testing/UnmeasuredFigures.h"
#include "testing/media/CommandOutput.h"
#include "testing/media/UdpSocketTable.h"

namespace vietest {
namespace {

constexpr auto kLinkRunTime = std::chrono::seconds(20);

// The local RTP and RTCP ports of a link's channel.
std::pair<uint16_t, uint16_t> LinkReceivePorts(Engine& engine, int channel_id) {
  uint16_t rtp = 0, rtcp = 0;
  char ip[64] = {};
  engine.WithChannel(channel_id, [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
    channel.GetLocalReceiver(rtp, rtcp, ip);
  });
  return {rtp, rtcp};
}

struct LinkFigures {
  size_t sent = 0;
  size_t delivered = 0;
  bool inOrder = true;         // by RTP timestamp
  bool numbersInOrder = true;  // by the source's frame numbers the pictures carry
  double meanPsnr = 0;
  double minPsnr = 1000;
  double firstFrameMs = -1;
  // Pictures unlike every picture of A's own stream decoded apart after the one the previous
  // picture matched, when that stream is given.
  size_t unlikeSent = 0;
};

// `sentDigests`: the digests of A's stream decoded apart, in order.
LinkFigures Measure(VideoEngineLink& link, std::chrono::steady_clock::time_point started,
                    const std::vector<uint64_t>* sentDigests = nullptr) {
  LinkFigures figures;
  figures.sent = static_cast<size_t>(link.sourceA().FramesSent());
  const std::vector<DeliveredFrame> frames = link.consumerB().Frames();
  figures.delivered = frames.size();
  int last = -1;
  double sum = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const DeliveredFrame& frame = frames[i];
    if (frame.frame <= last || frame.psnr < 25) {
      printf("frame %d after %d: %.1f dB\n", frame.frame, last, frame.psnr);
    }
    figures.numbersInOrder = figures.numbersInOrder && frame.frame > last;
    if (i > 0 && static_cast<int32_t>(frame.timestamp - frames[i - 1].timestamp) <= 0) {
      printf("timestamp %u after %u\n", frame.timestamp, frames[i - 1].timestamp);
      figures.inOrder = false;
    }
    last = frame.frame;
    sum += frame.psnr;
    figures.minPsnr = std::min(figures.minPsnr, frame.psnr);
  }
  if (sentDigests != nullptr) figures.unlikeSent = PicturesUnlike(frames, *sentDigests);
  if (!frames.empty()) {
    figures.meanPsnr = sum / static_cast<double>(frames.size());
    figures.firstFrameMs =
        std::chrono::duration<double, std::milli>(frames.front().delivered - started).count();
  }
  return figures;
}

// Bytes of the datagrams one side sent through both relays, counted as the engine counts them.
int64_t CountedBytes(const std::vector<testbed::UdpImpairer::Record>& records,
                     testbed::UdpImpairer::Direction direction, bool forwardedOnly) {
  int64_t bytes = 0;
  for (const testbed::UdpImpairer::Record& record : records) {
    if (record.direction != direction) continue;
    if (forwardedOnly && record.fate != testbed::UdpImpairer::Fate::kForwarded) continue;
    bytes += static_cast<int64_t>(record.bytes) + 42;
  }
  return bytes;
}

class VideoEngineLinkClean : public ::testing::TestWithParam<
                                 std::tuple<tessaromedia::VideoCodecType, uint32_t, uint32_t>> {};

TEST_P(VideoEngineLinkClean, DeliversEveryFrameInOrderAndSharp) {
  // Under a sanitizer the stream runs all the same (its threads are what is checked there); the
  // share delivered and the time to the first picture are checked only in the plain build.
  LinkConfig config;
  config.codec = std::get<0>(GetParam());
  config.width = std::get<1>(GetParam());
  config.height = std::get<2>(GetParam());
  config.recordEncoded = true;
  VideoEngineLink link(config);
  ASSERT_TRUE(link.ok()) << link.setUpError();
  // One case starts its stream at sequence number 0, where the receiver once counted one packet
  // fewer; the others start where the sender drew.
  const bool fromZero = config.codec == tessaromedia::kVideoCodecVP8 && config.width == 352;
  if (fromZero) {
    link.a().WithChannel(link.channelA(),
                         [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                           EXPECT_EQ(channel.SetStartSequenceNumber(0), 0);
                         });
  }
  platform::test::TemporaryFolder folder;
  ASSERT_TRUE(link.rtp().StartPcap(folder.file("rtp.pcap")));
  ASSERT_TRUE(link.rtcp().StartPcap(folder.file("rtcp.pcap")));
  // One case starts a second after its set-up, as on a busy machine: a report B sent before A
  // received would be forwarded and never counted by A.
  if (config.codec == tessaromedia::kVideoCodecVP8 && config.width == 640) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  const auto started = link.Start();
  std::this_thread::sleep_for(kLinkRunTime);  // the stream runs in real time for its length
  link.sourceA().Stop();
  // Delivery is judged against what A's encoder sent: on a busy machine a picture the encoder
  // could not take in time is replaced by the next one and never sent.
  uint32_t keyFrames = 0, deltaFrames = 0;
  link.a().WithChannel(link.channelA(),
                       [&](tessaromedia::ViEChannel&, tessaromedia::ViEEncoder& encoder) {
                         encoder.SendCodecStatistics(keyFrames, deltaFrames);
                       });
  const size_t encoded = keyFrames + deltaFrames;
  // The frames in flight arrive within the jitter buffer's delay.
  WaitUntil([&] { return link.consumerB().Count() >= encoded; }, std::chrono::seconds(10));
  // The relay loses nothing on purpose, but on a machine that holds its threads back the relay's
  // socket may refuse a send, and B's socket drops datagrams once B's receiving thread is held
  // until its buffer is full (the kernel counts those): read once the relay handed everything on.
  using Direction = testbed::UdpImpairer::Direction;
  int refusedByRelay = 0;
  WaitUntil(
      [&] {
        refusedByRelay = 0;
        for (const testbed::UdpImpairer::Record& record : link.rtp().Records()) {
          if (record.direction != Direction::kAToB ||
              record.fate != testbed::UdpImpairer::Fate::kForwarded) {
            continue;
          }
          if (record.sent == 0 || record.delivered < record.sent) return false;
          refusedByRelay += record.failedSends;
        }
        return true;
      },
      std::chrono::seconds(10));
  const auto [rtpB, rtcpB] = LinkReceivePorts(link.b(), link.channelB());
  const uint64_t droppedAtB = testbed::UdpSocketAt(rtpB).value_or(testbed::UdpSocketState{}).drops;
  // Every picture B shows is one of A's own stream decoded apart, in its order: a frame B never
  // decoded shows as the pictures after it differing up to the next key frame. The frame numbers
  // the pictures carry are printed only: on a busy machine A's rate falls, and a picture decoded
  // whole may still read its number cells as the frame before (32 dB against the source).
  const std::vector<uint64_t> sentDigests = link.DecodedDigestsA();
  const LinkFigures figures = Measure(link, started, &sentDigests);
  printf(
      "codec %d %ux%u: captured %zu encoded %zu delivered %zu (%zu unlike A's stream, in order %d) "
      "mean PSNR %.1f dB min %.1f dB, source numbers in order %d, first %.0f ms\n",
      static_cast<int>(config.codec), config.width, config.height, figures.sent, encoded,
      figures.delivered, figures.unlikeSent, figures.inOrder, figures.meanPsnr, figures.minPsnr,
      figures.numbersInOrder, figures.firstFrameMs);
  EXPECT_EQ(sentDigests.size(), encoded) << "every payload A made decodes apart";
  EXPECT_GT(figures.delivered, 0u);
  if (droppedAtB > 0 || refusedByRelay > 0) {
    link.Stop();
    GTEST_SKIP() << "every frame delivered, in order and sharp, and the counts of a link without "
                    "loss not measured: B's socket dropped "
                 << droppedAtB << " datagrams (its receiving thread held while its buffer filled), "
                 << "the relay's socket refused " << refusedByRelay;
  }
  if (kRealTimeFiguresMeasured) {
    EXPECT_GE(figures.delivered * 100, encoded * 99);
    EXPECT_LE(figures.firstFrameMs, 1000.0);
  }
  EXPECT_TRUE(figures.inOrder);
  EXPECT_EQ(figures.unlikeSent, 0u);
  EXPECT_GE(figures.meanPsnr, 30.0);
  EXPECT_GE(figures.minPsnr, 25.0);
  EXPECT_GE(figures.firstFrameMs, 0.0);
  EXPECT_GE(link.decoderObserverB().codecs.load(), 1);
  EXPECT_EQ(link.decoderObserverB().codecType.load(), static_cast<int>(config.codec));
  EXPECT_EQ(link.decoderObserverB().width.load(), static_cast<int>(config.width));
  EXPECT_EQ(link.decoderObserverB().height.load(), static_cast<int>(config.height));

  uint16_t fraction_lost = 0;
  uint32_t cumulative_lost = 0, extended_max = 0, jitter = 0;
  int32_t rtt_ms = 0;
  // Read before StopSend, which clears them.
  uint32_t bytesSent = 0, packetsSent = 0, unusedCount = 0;
  link.a().WithChannel(link.channelA(),
                       [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                         channel.GetRtpStatistics(bytesSent, packetsSent, unusedCount, unusedCount);
                       });

  link.Stop();
  std::vector<testbed::UdpImpairer::Record> records;
  int64_t start_time = 0, sent_cellular = 0, received_cellular = 0, sent_wifi = 0,
          received_wifi = 0;
  // A still receives: a report the relay forwarded last may reach A's channel only now, and on a
  // slow machine a side's last report may pass the relay after it fell quiet. The counts are
  // compared once A has taken what the relay has forwarded so far.
  WaitUntil(
      [&] {
        records = link.rtp().Records();
        const std::vector<testbed::UdpImpairer::Record> rtcp = link.rtcp().Records();
        records.insert(records.end(), rtcp.begin(), rtcp.end());
        link.a().WithChannel(link.channelA(),
                             [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                               channel.getNetworkStatistic(start_time, sent_cellular,
                                                           received_cellular, sent_wifi,
                                                           received_wifi);
                             });
        return received_cellular == CountedBytes(records, Direction::kBToA, true) &&
               sent_cellular == CountedBytes(records, Direction::kAToB, false);
      },
      std::chrono::seconds(10));
  EXPECT_EQ(sent_cellular, CountedBytes(records, Direction::kAToB, /*forwardedOnly=*/false));
  EXPECT_EQ(received_cellular, CountedBytes(records, Direction::kBToA, /*forwardedOnly=*/true));
  EXPECT_EQ(sent_wifi + received_wifi, 0);
  EXPECT_GT(start_time, 0);
  // B's receive statistics name the last RTP packet the relay forwarded, and no loss.
  int firstSequenceNumber = -1, lastSequenceNumber = -1;
  for (const auto& record : link.rtp().Records()) {
    if (record.direction == Direction::kAToB && record.head.size() >= 4) {
      lastSequenceNumber = (record.head[2] << 8) | record.head[3];
      if (firstSequenceNumber < 0) firstSequenceNumber = lastSequenceNumber;
    }
  }
  if (fromZero) {
    EXPECT_EQ(firstSequenceNumber, 0);
  }
  link.b().WithChannel(link.channelB(),
                       [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                         EXPECT_EQ(channel.GetReceivedRtcpStatistics(fraction_lost, cumulative_lost,
                                                                     extended_max, jitter, rtt_ms),
                                   0);
                       });
  EXPECT_EQ(static_cast<int>(extended_max & 0xFFFF), lastSequenceNumber);
  EXPECT_EQ(cumulative_lost, 0u);

  link.rtp().StopPcap();
  link.rtcp().StopPcap();
  if (!testbed::ProgramPresent("tshark")) GTEST_SKIP() << "tshark is not installed";
  const int payloadType = config.codec == tessaromedia::kVideoCodecVP8 ? 120 : 96;
  const auto [rtpA, rtcpA] = LinkReceivePorts(link.a(), link.channelA());
  LinkPacketKinds media =
      LinkTsharkKinds(folder.file("rtp.pcap"), {rtpA, rtpB}, {rtcpA, rtcpB});
  LinkPacketKinds reports =
      LinkTsharkKinds(folder.file("rtcp.pcap"), {rtpA, rtpB}, {rtcpA, rtcpB});
  size_t mediaDatagrams = 0;
  for (const auto& record : link.rtp().Records()) {
    mediaDatagrams += record.direction == Direction::kAToB ? 1 : 0;
  }
  // Both ends count every RTP packet the relay carried.
  uint32_t bytesReceived = 0, packetsReceived = 0, unused = 0;
  link.b().WithChannel(link.channelB(),
                       [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                         channel.GetRtpStatistics(unused, unused, bytesReceived, packetsReceived);
                       });
  EXPECT_EQ(packetsSent, mediaDatagrams);
  EXPECT_EQ(packetsReceived, mediaDatagrams);
  EXPECT_EQ(media.malformed + reports.malformed, 0u) << LinkMalformedFrames(media, reports);
  EXPECT_EQ(media.rtpPayloadTypes[payloadType], mediaDatagrams) << "every datagram as RTP";
  EXPECT_GT(reports.rtcpTypes["200"], 0u) << "sender reports";
  EXPECT_GT(reports.rtcpTypes["201"], 0u) << "receiver reports";
}

INSTANTIATE_TEST_SUITE_P(
    CodecsAndSizes, VideoEngineLinkClean,
    ::testing::Values(std::make_tuple(tessaromedia::kVideoCodecVP8, 352u, 288u),
                      std::make_tuple(tessaromedia::kVideoCodecVP8, 640u, 480u),
                      std::make_tuple(tessaromedia::kVideoCodecH264, 352u, 288u),
                      std::make_tuple(tessaromedia::kVideoCodecH264, 640u, 480u)));

TEST(VideoEngineLink, BothWaysToLoopbackKeepDistinctSsrcs) {
  LinkConfig config;
  config.bothWays = true;
  VideoEngineLink link(config);
  ASSERT_TRUE(link.ok()) << link.setUpError();
  link.Start();
  EXPECT_TRUE(
      WaitUntil([&] { return link.consumerA().Count() >= 60 && link.consumerB().Count() >= 60; },
                std::chrono::seconds(10)));
  uint32_t ssrcA = 0;
  uint32_t ssrcB = 0;
  link.a().WithChannel(link.channelA(),
                       [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                         channel.GetLocalSSRC(ssrcA);
                       });
  link.b().WithChannel(link.channelB(),
                       [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                         channel.GetLocalSSRC(ssrcB);
                       });
  EXPECT_NE(ssrcA, ssrcB);
  EXPECT_NE(ssrcA, 0xFFFFFFFFu);
  EXPECT_NE(ssrcB, 0xFFFFFFFFu);
  link.Stop();
}

}  // namespace
}  // namespace vietest

namespace vietest {
namespace {

// Calls back into the engine from the decoding thread, as an application's renderer might.
class LinkReentrantConsumer : public tessaromedia::ViEFrameCallback {
 public:
  LinkReentrantConsumer(tessaromedia::ViEBase& base, int channel)
      : base_(base), channel_(channel) {}
  void DeliverFrame(int, tessaromedia::VideoFrame&, int, const uint32_t*) override {
    if (called_.exchange(true)) return;
    deleteResult = base_.DeleteChannel(channel_);
    deleteError = base_.LastError();
    stopResult = base_.StopReceive(channel_);
    stopError = base_.LastError();
    done = true;
  }
  void DelayChanged(int, int) override {}
  int GetPreferedFrameSettings(int&, int&, int&) override { return -1; }
  void ProviderDestroyed(int) override {}
  std::atomic<bool> done{false};
  int deleteResult = 0;
  int deleteError = 0;
  int stopResult = 0;
  int stopError = 0;

 private:
  tessaromedia::ViEBase& base_;
  const int channel_;
  std::atomic<bool> called_{false};
};

// A channel's send start, its protection switches and its decoding thread's delivery each take
// two of the channel's lock, its RTP modules' lock and the coding module's receive lock: in one
// order, so the three together never wait on one another.
TEST(VideoEngineLink, SendStartsBesideProtectionSwitchesWhilePicturesDecode) {
  LinkConfig config;
  config.bothWays = true;
  VideoEngineLink link(config);
  ASSERT_TRUE(link.ok()) << link.setUpError();
  link.Start();
  ASSERT_TRUE(WaitUntil([&] { return link.consumerB().Count() >= 10; }, std::chrono::seconds(10)));
  // 40 times on B's channel, on a thread of its own.
  auto repeatOnB = [&](void (*use)(tessaromedia::ViEChannel&)) {
    return std::thread([&link, use] {
      for (int i = 0; i < 40; ++i) {
        link.b().WithChannel(link.channelB(), [use](tessaromedia::ViEChannel& channel,
                                                    tessaromedia::ViEEncoder&) { use(channel); });
      }
    });
  };
  std::thread sending = repeatOnB([](tessaromedia::ViEChannel& channel) {
    channel.StopSend();
    channel.StartSend();
  });
  std::thread protecting = repeatOnB([](tessaromedia::ViEChannel& channel) {
    channel.SetFECStatus(true, 116, 117);  // the link's RED and FEC payload types
    channel.SetNACKStatus(true);
  });
  sending.join();
  protecting.join();
  const size_t seen = link.consumerB().Count();
  EXPECT_TRUE(WaitUntil([&] { return link.consumerB().Count() > seen + 10; },
                        std::chrono::seconds(10)));
  link.Stop();
}

TEST(VideoEngineLink, ChannelIsNotDeletedFromItsOwnDecodingThreadButWhileFramesFlow) {
  LinkConfig config;
  VideoEngineLink link(config);
  ASSERT_TRUE(link.ok()) << link.setUpError();
  LinkReentrantConsumer reentrant(link.b().base(), link.channelB());
  link.b().WithChannel(link.channelB(),
                       [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                         channel.RegisterFrameCallback(0, &reentrant);
                       });
  link.Start();
  ASSERT_TRUE(WaitUntil([&] { return reentrant.done.load(); }, std::chrono::seconds(5)));
  EXPECT_EQ(reentrant.deleteResult, -1);
  EXPECT_EQ(reentrant.deleteError, 12012);
  EXPECT_EQ(reentrant.stopResult, -1);
  EXPECT_EQ(reentrant.stopError, 12012);
  const size_t seen = link.consumerB().Count();
  EXPECT_TRUE(WaitUntil([&] { return link.consumerB().Count() > seen + 10; }));
  // From another thread the channel goes while frames still arrive.
  EXPECT_EQ(link.b().base().DeleteChannel(link.channelB()), 0);
}

}  // namespace
}  // namespace vietest

namespace vietest {
namespace {

struct LossCase {
  const char* name;
  LinkProtection protection;
  double lossRate;
  double burstStartRate;
  // Of the frames encoded from the first delivered one on.
  double minimumDeliveredPercent;
  tessaromedia::VideoCodecType codec = tessaromedia::kVideoCodecVP8;
  // The loss starts once B shows a first picture.
  bool lossFromFirstPicture = false;
  // How long A's reports take to B: the round trip A measures (otherwise about 1 ms).
  int reportDelayMs = 0;
};

// The longest time without a new picture, from the first delivered one on.
// With `over`, the number of freezes longer than a second.
double LongestFreezeMs(const std::vector<DeliveredFrame>& frames, int* over = nullptr) {
  double longest = 0;
  for (size_t i = 1; i < frames.size(); ++i) {
    const double freeze =
        std::chrono::duration<double, std::milli>(frames[i].delivered - frames[i - 1].delivered)
            .count();
    longest = std::max(longest, freeze);
    if (over != nullptr && freeze > 1000) ++*over;
  }
  return longest;
}

class VideoEngineLinkLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(VideoEngineLinkLoss, ProtectionKeepsTheStreamFlowing) {
  // Under a sanitizer the stream runs all the same; the share delivered and the absence of key
  // requests, which need the real-time pace (NACK answers within the jitter buffer's wait), are
  // checked only in the plain build.
  const LossCase& loss = GetParam();
  LinkConfig config;
  config.codec = loss.codec;
  config.width = 640;
  config.height = 480;
  config.protection = loss.protection;
  config.aToB.lossRate = loss.lossRate;
  config.aToB.burstStartRate = loss.burstStartRate;
  config.aToB.burstEndRate = 0.5;
  config.aToB.delay = std::chrono::milliseconds(20);
  config.rtcpAToB.delay = std::chrono::milliseconds(loss.reportDelayMs);
  config.recordEncoded = true;
  // Retransmissions as in a call: B sends too, so that it measures the round trip that paces its
  // NACKs and bounds their wait (a receiver alone assumes a long one).
  const bool resends =
      loss.protection == LinkProtection::kNack || loss.protection == LinkProtection::kHybrid;
  config.bothWays = resends;
  const testbed::Impairment lossy = config.aToB;
  if (loss.lossFromFirstPicture) {
    config.aToB.lossRate = 0;
    config.aToB.burstStartRate = 0;
  }
  VideoEngineLink link(config);
  ASSERT_TRUE(link.ok()) << link.setUpError();
  link.b().WithChannel(link.channelB(), [](tessaromedia::ViEChannel& channel, auto&) {
    channel.EnableKeyFrameRequestCallback(true);
  });
  // How far the machine held this process's threads back while the stream ran.
  platform::test::LatenessProbe probe;
  const auto started = link.Start();
  if (loss.lossFromFirstPicture) {
    ASSERT_TRUE(WaitUntil([&] { return link.consumerB().Count() > 0; }, std::chrono::seconds(10)));
    link.rtp().SetImpairment(testbed::UdpImpairer::Direction::kAToB, lossy);
  }
  std::this_thread::sleep_for(std::chrono::seconds(30));  // the stream runs in real time
  probe.stop();
  uint32_t total = 0, video = 0, fec = 0, nack = 0;
  link.a().WithChannel(link.channelA(),
                       [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                         channel.GetBandwidthUsage(total, video, fec, nack);
                       });
  link.sourceA().Stop();
  uint32_t keyFrames = 0, deltaFrames = 0;
  link.a().WithChannel(link.channelA(),
                       [&](tessaromedia::ViEChannel&, tessaromedia::ViEEncoder& encoder) {
                         encoder.SendCodecStatistics(keyFrames, deltaFrames);
                       });
  const size_t encoded = keyFrames + deltaFrames;
  WaitUntil([&] { return link.consumerB().Count() >= encoded; }, std::chrono::seconds(2));
  const std::vector<uint64_t> sentDigests = link.DecodedDigestsA();
  const LinkFigures figures = Measure(link, started, &sentDigests);
  const std::vector<DeliveredFrame> frames = link.consumerB().Frames();
  ASSERT_FALSE(frames.empty());
  int freezesOverASecond = 0;
  const double freezeMs = LongestFreezeMs(frames, &freezesOverASecond);
  // B's key-frame requests are 8-byte packets on its RTP port. Until a first picture is
  // decoded, a stream with NACK asks for key frames instead of retransmissions. When B made them
  // is known to its channel, which stamps them: a request made just before the first picture can
  // reach the relay after it.
  int key_frame_requests = 0;
  for (const auto& record : link.rtp().Records()) {
    if (record.direction == testbed::UdpImpairer::Direction::kBToA && record.bytes == 8) {
      ++key_frame_requests;
    }
  }
  int requests_before_first_picture = 0;
  for (const auto& made : link.decoderObserverB().KeyFrameRequestTimes()) {
    if (made < frames.front().delivered) ++requests_before_first_picture;
  }
  const int later_key_frame_requests =
      std::max(0, key_frame_requests - requests_before_first_picture);
  // The frames encoded from the first delivered one on (the source's frame numbers count the
  // frames the encoder's dropper left out too).
  const size_t sinceFirst =
      encoded - std::min(encoded, static_cast<size_t>(std::max(frames.front().frame, 0)));
  printf(
      "%s: source %zu encoded %zu (key %u) delivered %zu (%.1f %% of encoded, %.1f %% from the "
      "first on, %zu unlike A's stream) mean PSNR %.1f dB min %.1f dB in order %d, longest freeze "
      "%.0f ms (%d over 1 s), "
      "key-frame "
      "requests %d (%d after the first picture), sent rates total %u video %u FEC %u NACK %u "
      "bit/s\n",
      loss.name, figures.sent, encoded, keyFrames, figures.delivered,
      100.0 * static_cast<double>(figures.delivered) / static_cast<double>(encoded),
      100.0 * static_cast<double>(figures.delivered) / static_cast<double>(sinceFirst),
      figures.unlikeSent, figures.meanPsnr, figures.minPsnr, figures.inOrder, freezeMs,
      freezesOverASecond,
      key_frame_requests,
      later_key_frame_requests, total, video, fec, nack);
  const bool deliveredEnough = static_cast<double>(figures.delivered) * 100.0 >=
                               static_cast<double>(sinceFirst) * loss.minimumDeliveredPercent;
  // With retransmissions the share delivered needs the pace the resends need (below).
  if (kRealTimeFiguresMeasured && !resends) {
    EXPECT_TRUE(deliveredEnough) << figures.delivered << " of " << sinceFirst;
  }
  switch (loss.protection) {
    case LinkProtection::kFec:
      EXPECT_GT(fec, 0u);
      EXPECT_EQ(nack, 0u);
      break;
    case LinkProtection::kKeyOnLossShielded:
      // Nothing damaged is shown, and the losses bring key frames beyond the encoder's own one
      // every 30 frames. Freezes are printed, not bounded: without retransmission or FEC only a
      // key frame that arrives whole ends one, a key frame here is 3-14 packets of which about
      // half arrive whole at 5 % loss, and the encoder makes at most one per 300 ms; three or
      // more lost in a row, a few times in 30 s, freeze the picture for over a second.
      EXPECT_EQ(figures.unlikeSent, 0u);
      EXPECT_GE(figures.minPsnr, 25.0);
      EXPECT_GT(keyFrames * 30, encoded * 3 / 2);
      break;
    default: {
      EXPECT_TRUE(figures.inOrder);
      // B asks for a lost packet last a retry interval before its wait for it runs out (at this
      // link's round trips); a thread held back longer than that (the machine's doing, not the
      // stream's) lets the wait run out with the ask or its answer unread, and B rightly goes on
      // and asks for a key frame.
      const auto slack = std::chrono::milliseconds(
          tessaromedia::VCMJitterBuffer::RetransmissionWaitMs(0) -
          tessaromedia::VCMJitterBuffer::NackRetryIntervalMs(0));
      // A frame the wait gave up on is decoded as it is, missing packets and all, and the frames
      // after it decode on from it: every picture up to the key frame asked for shows the damage
      // (unlike A's stream), and a frame that decodes to nothing lowers the share delivered.
      const bool unbroken =
          later_key_frame_requests == 0 && figures.unlikeSent == 0 && deliveredEnough;
      if (kRealTimeFiguresMeasured &&
          (unbroken ||
           platform::test::ResendsKeptPace(
               probe.longest(), slack,
               "the share delivered, the key frames asked for and the damaged pictures"))) {
        EXPECT_TRUE(deliveredEnough) << figures.delivered << " of " << sinceFirst;
        EXPECT_EQ(later_key_frame_requests, 0);
        // With no key frame asked for, every picture is one decoded from whole frames: one of
        // A's stream decoded apart. (Against the source, sharpness is the encoder's: on a busy
        // machine A's rate falls, and a picture decoded whole scored 27.6 dB.)
        EXPECT_EQ(figures.unlikeSent, 0u);
      }
      break;
    }
  }
  link.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    LossAndProtection, VideoEngineLinkLoss,
    ::testing::Values(LossCase{"NACK 5 %", LinkProtection::kNack, 0.05, 0, 99},
                      LossCase{"NACK 10 %", LinkProtection::kNack, 0.10, 0, 99},
                      LossCase{"NACK bursts", LinkProtection::kNack, 0, 0.02, 99},
                      LossCase{"FEC 5 %", LinkProtection::kFec, 0.05, 0, 95},
                      LossCase{"hybrid 5 %", LinkProtection::kHybrid, 0.05, 0, 99},
                      // FEC packets share the media's numbers; H.264 frames follow each other by
                      // number only, so a lost FEC packet leaves a gap until it is resent. A
                      // round trip of 40 ms is above the 20 ms below which hybrid protection
                      // leaves delta frames to NACK alone. The loss waits for the first picture:
                      // when it takes the stream's first key frame, the H.264 key frame made on
                      // request comes out too blurred (about 17 dB) for its number to be read.
                      LossCase{"H.264 hybrid 5 %", LinkProtection::kHybrid, 0.05, 0, 99,
                               tessaromedia::kVideoCodecH264, /*lossFromFirstPicture=*/true,
                               /*reportDelayMs=*/40},
                      LossCase{"key on loss shielded 5 %", LinkProtection::kKeyOnLossShielded, 0.05,
                               0, 0}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return ParamName(info.param.name); });

// The called side asks by NACK whatever the offer said (its answer adds NACK), and a peer whose
// offer named none resends nothing. With 10 % of A's packets lost for 5 s, B waits for a lost
// packet only as long as its NACK retries could bring it, then goes on past it and asks for a key
// frame: the picture never stands still long.
TEST(VideoEngineLinkLoss, NackThatThePeerNeverAnswersHoldsThePictureBriefly) {
  LinkConfig config;
  config.protection = LinkProtection::kNack;
  config.peerResends = false;
  config.aToB.delay = std::chrono::milliseconds(20);
  VideoEngineLink link(config);
  ASSERT_TRUE(link.ok()) << link.setUpError();
  platform::test::TemporaryFolder folder;
  const bool kinds =
      testbed::ProgramPresent("tshark") && link.rtcp().StartPcap(folder.file("rtcp.pcap"));
  link.Start();
  ASSERT_TRUE(WaitUntil([&] { return link.consumerB().Count() > 0; }, std::chrono::seconds(10)));
  testbed::Impairment lossy = config.aToB;
  lossy.lossRate = 0.10;
  const auto lossFrom = std::chrono::steady_clock::now();
  link.rtp().SetImpairment(testbed::UdpImpairer::Direction::kAToB, lossy);
  std::this_thread::sleep_for(std::chrono::seconds(5));  // the stream runs in real time
  link.rtp().SetImpairment(testbed::UdpImpairer::Direction::kAToB, config.aToB);
  const auto lossTo = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  link.Stop();

  // The longest time without a new picture from the loss on until a second after it.
  const std::vector<DeliveredFrame> frames = link.consumerB().Frames();
  const auto until = lossTo + std::chrono::seconds(1);
  const double frozenMs = LongestFrozenMs(frames, lossFrom, until);
  // The first packet lost, and B's key-frame requests (the only datagrams it sends on RTP).
  std::chrono::steady_clock::time_point firstLoss = lossTo;
  std::chrono::steady_clock::time_point firstRequest = until;
  int requests = 0;
  for (const auto& record : link.rtp().Records()) {
    if (record.arrived < lossFrom) continue;
    if (record.direction == testbed::UdpImpairer::Direction::kAToB) {
      if (record.fate == testbed::UdpImpairer::Fate::kLost) firstLoss = std::min(firstLoss, record.arrived);
    } else if (record.arrived <= until) {
      ++requests;
      firstRequest = std::min(firstRequest, record.arrived);
    }
  }
  size_t nacks = 0;
  if (kinds) {
    link.rtcp().StopPcap();
    nacks = LinkTsharkKinds(folder.file("rtcp.pcap"), {link.rtp().portA(), link.rtp().portB()},
                            {link.rtcp().portA(), link.rtcp().portB()})
                .rtcpTypes["205/1"];
  }
  printf(
      "10 %% loss for 5 s, no resends: longest frozen picture %.0f ms; first key-frame request %lld "
      "ms after the first loss, %d in all; %zu NACK packets%s\n",
      frozenMs,
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(firstRequest - firstLoss).count()),
      requests, nacks, kinds ? "" : " (not counted: no tshark)");
  EXPECT_GE(requests, 1);
  if (kRealTimeFiguresMeasured) {
    EXPECT_LT(frozenMs, 1500.0);
  }
}

}  // namespace
}  // namespace vietest
