// Key-frame requests from a crafted peer reach a sending channel's encoder; a crafted frame
// claiming a huge picture does not stop a receiving channel.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "module/interface/EncodedImageCallback.h"
#include "module/rtp_rtcp/source/RtcpPacketWriter.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Encoder.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "testing/hostile/PeakMemory.h"
#include "testing/hostile/VideoBombs.h"
#include "testing/media/RtpPeer.h"
#include "video_engine/test/VideoEngineLink.h"

namespace vietest {
namespace {

constexpr uint32_t kKeyFramePeerSsrc = 0x5EE12345;
// Slow enough that the encoders' periodic key frame (every 30th frame) stays out of the run.
constexpr uint32_t kKeyFrameSourceFps = 8;

struct KeyFrameSender {
  KeyFrameSender() : pictures(176, 144) {}
  bool Start() {
    const std::vector<uint16_t> ports = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
    if (ports.size() != 2 || !peer.ok() || engine.base().CreateChannel(channel) != 0) return false;
    rtp_port = ports[0];
    rtcp_port = ports[1];
    tessaromedia::VideoCodec codec{};
    tessaromedia::VideoCodingModule::Codec(0, &codec);
    codec.width = 176;
    codec.height = 144;
    codec.startBitrate = 300;
    bool ok = false;
    engine.WithChannel(
        channel, [&](tessaromedia::ViEChannel& vie_channel, tessaromedia::ViEEncoder& encoder) {
          ok = encoder.SetEncoder(codec) == 0 && vie_channel.SetSendCodec(codec) == 0 &&
               vie_channel.SetLocalReceiver(rtp_port, rtcp_port, "127.0.0.1") == 0 &&
               vie_channel.SetSendDestination("127.0.0.1", peer.port(testbed::RtpPeer::kRtp),
                                              peer.port(testbed::RtpPeer::kRtcp), 0, 0) == 0;
          vie_channel.GetLocalSSRC(ssrc);
          source.RegisterFrameCallback(0, &encoder);
        });
    ok = ok && engine.base().StartReceive(channel) == 0 && engine.base().StartSend(channel) == 0;
    source.Start();
    return ok && WaitUntil([&] { return KeyFrames() >= 1; });
  }
  ~KeyFrameSender() {
    source.Stop();
    engine.WithChannel(channel, [&](tessaromedia::ViEChannel&, tessaromedia::ViEEncoder& encoder) {
      source.DeregisterFrameCallback(&encoder);
    });
  }
  uint32_t KeyFrames() {
    uint32_t key = 0, delta = 0;
    engine.WithChannel(channel, [&](tessaromedia::ViEChannel&, tessaromedia::ViEEncoder& encoder) {
      encoder.SendCodecStatistics(key, delta);
    });
    return key;
  }
  // A receiver report of the peer with one feedback packet after it.
  std::vector<uint8_t> RtcpWith(bool pli) {
    std::vector<uint8_t> buffer(tessaromedia::RtcpPacketWriter::kBufferSize);
    int32_t pos = 0;
    tessaromedia::RtcpPacketWriter::RR(buffer.data(), pos, kKeyFramePeerSsrc, {});
    if (pli) {
      tessaromedia::RtcpPacketWriter::PLI(buffer.data(), pos, kKeyFramePeerSsrc, ssrc);
    } else {
      tessaromedia::RtcpPacketWriter::FIR(buffer.data(), pos, kKeyFramePeerSsrc, ssrc, ++fir_seq);
    }
    buffer.resize(static_cast<size_t>(pos));
    return buffer;
  }
  // The full intra request of the RTP path: an 8-byte RTCP-typed packet on the RTP port naming
  // the stream to refresh.
  std::vector<uint8_t> RtpPathFir() const {
    return {0x80,
            192,
            0x00,
            0x01,
            static_cast<uint8_t>(ssrc >> 24),
            static_cast<uint8_t>(ssrc >> 16),
            static_cast<uint8_t>(ssrc >> 8),
            static_cast<uint8_t>(ssrc)};
  }

  Engine engine;
  testbed::SyntheticPictureSource pictures;
  LinkFrameSource source{4099, pictures, kKeyFrameSourceFps};
  testbed::RtpPeer peer;
  int channel = -1;
  uint16_t rtp_port = 0;
  uint16_t rtcp_port = 0;
  uint32_t ssrc = 0;
  uint8_t fir_seq = 0;
};

TEST(ViEEncoder, PliRtcpFirAndRtpPathFirEachGiveAKeyFrame) {
  KeyFrameSender sender;
  ASSERT_TRUE(sender.Start());
  struct Request {
    const char* what;
    std::vector<uint8_t> bytes;
    bool toRtcpPort;
  };
  const Request requests[] = {
      {"PLI", sender.RtcpWith(/*pli=*/true), true},
      {"RTCP FIR", sender.RtcpWith(/*pli=*/false), true},
      {"FIR on the RTP port", sender.RtpPathFir(), false},
  };
  for (const Request& request : requests) {
    SCOPED_TRACE(request.what);
    // A request closer than 300 ms to the last accepted one waits for the spacing to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    const uint32_t before = sender.KeyFrames();
    ASSERT_TRUE(sender.peer.SendRaw(request.toRtcpPort ? sender.rtcp_port : sender.rtp_port,
                                    request.bytes));
    EXPECT_TRUE(
        WaitUntil([&] { return sender.KeyFrames() == before + 1; }, std::chrono::seconds(1)));
  }
}

// The first of three requests 100 ms apart gives a key frame; the others, inside the 300 ms
// spacing, give one more when it ends (a third request 300 ms after the first, as a loaded host
// may send it, is taken at once instead): two in all, never three.
TEST(ViEEncoder, RequestsAHundredMillisecondsApartGiveTwoKeyFrames) {
  KeyFrameSender sender;
  ASSERT_TRUE(sender.Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  const uint32_t before = sender.KeyFrames();
  for (int i = 0; i < 3; ++i) {
    sender.peer.SendRaw(sender.rtcp_port, sender.RtcpWith(/*pli=*/true));
    if (i < 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the peer's pace
  }
  EXPECT_TRUE(WaitUntil([&] { return sender.KeyFrames() >= before + 2; }, std::chrono::seconds(2)));
  // Frames come every 125 ms: a third key frame would have come by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(sender.KeyFrames(), before + 2);
}

// CPU time in milliseconds of this process's threads of one name, from /proc.
double KeyFrameThreadCpuMs(const std::string& name) {
  double ticks = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string thread_name;
    std::getline(comm, thread_name);
    if (thread_name != name) continue;
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the parenthesised name: state is the 3rd, utime the 14th, stime the 15th.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i >= 14) ticks += std::stod(field);
    }
  }
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(ViEChannel, ASendOnlyChannelsDecodingThreadWaitsInsteadOfSpinning) {
  KeyFrameSender sender;  // sends and receives, with no receive codec
  ASSERT_TRUE(sender.Start());
  const double before = KeyFrameThreadCpuMs("DecodingThread");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // Spinning, the thread took most of a core; waiting, a few milliseconds.
  EXPECT_LT(KeyFrameThreadCpuMs("DecodingThread") - before, 250.0);
}

// A VP8 key frame of a small picture whose header claims `width` x `height`.
std::vector<uint8_t> Vp8KeyFrameClaiming(uint16_t width, uint16_t height) {
  struct FirstFrame : tessaromedia::EncodedImageCallback {
    int32_t Encoded(tessaromedia::EncodedImage& image, const tessaromedia::CodecSpecificInfo*,
                    const tessaromedia::RTPFragmentationHeader*) override {
      if (bytes.empty()) bytes.assign(image.buffer, image.buffer + image.length);
      return 0;
    }
    std::vector<uint8_t> bytes;
  } sink;
  tessaromedia::VideoCodec codec{};
  tessaromedia::VideoCodingModule::Codec(0, &codec);
  codec.width = 176;
  codec.height = 144;
  codec.startBitrate = 100;
  tessaromedia::VP8Encoder encoder(1);
  encoder.RegisterEncodeCompleteCallback(&sink);
  std::vector<uint8_t> picture = testbed::SyntheticPictureSource(176, 144).Picture(0);
  tessaromedia::RawImage image(picture.data(), static_cast<uint32_t>(picture.size()),
                               static_cast<uint32_t>(picture.size()));
  image.width = 176;
  image.height = 144;
  if (encoder.InitEncode(&codec, 1, 1440) != 0 ||
      encoder.Encode(image, nullptr, tessaromedia::kKeyFrame) != 0 || sink.bytes.size() < 10) {
    return {};
  }
  testbed::ClaimVp8KeyFrameSize(sink.bytes, width, height);
  return sink.bytes;
}

// The payload of one spoofed packet claiming a huge picture: for VP8 a key frame claiming
// 16383 x 16383 behind its payload descriptor, for H.264 an aggregation packet (STAP-A) of a
// parameter set claiming level 6.2's 8192 x 4352, a picture parameter set and an IDR slice.
std::vector<uint8_t> HugePicturePayload(tessaromedia::VideoCodecType codec) {
  if (codec == tessaromedia::kVideoCodecVP8) {
    std::vector<uint8_t> payload{0x10};  // start of partition 0
    const std::vector<uint8_t> keyFrame = Vp8KeyFrameClaiming(16383, 16383);
    if (keyFrame.empty()) return {};
    payload.insert(payload.end(), keyFrame.begin(), keyFrame.end());
    return payload;
  }
  std::vector<uint8_t> payload{0x78};
  for (const std::vector<uint8_t>& unit : testbed::H264IdrClaiming(512, 272)) {
    payload.push_back(static_cast<uint8_t>(unit.size() >> 8));
    payload.push_back(static_cast<uint8_t>(unit.size()));
    payload.insert(payload.end(), unit.begin(), unit.end());
  }
  return payload;
}

// Sends `payload` to B's RTP `port` as one packet of A's stream (its SSRC and payload type, the
// marker set), as soon as the last packet A sent ended a frame a few milliseconds ago: its
// sequence number that one's plus `seqStep` (wrapping), its timestamp half a frame on. False when
// no frame's end comes within the wait or the packet cannot be sent.
bool SpoofAfterTheLastFrame(VideoEngineLink& link, testbed::RtpPeer& attacker, uint16_t port,
                            const std::vector<uint8_t>& payload, int32_t seqStep) {
  testbed::UdpImpairer::Record last;
  if (!WaitUntil([&] {
        const std::vector<testbed::UdpImpairer::Record> records = link.rtp().Records();
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
          if (it->direction == testbed::UdpImpairer::Direction::kAToB) {
            last = *it;
            break;
          }
        }
        return last.head.size() == testbed::UdpImpairer::kHeadBytes &&
               (last.head[1] & 0x80) != 0 &&
               std::chrono::steady_clock::now() - last.arrived >= std::chrono::milliseconds(3);
      })) {
    return false;
  }
  const auto word = [&](size_t at, size_t bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value = (value << 8) | last.head[at + i];
    return value;
  };
  testbed::RtpFields spoofed;
  spoofed.marker = true;
  spoofed.payloadType = last.head[1] & 0x7F;
  spoofed.sequenceNumber = static_cast<uint16_t>(word(2, 2) + static_cast<uint32_t>(seqStep));
  spoofed.timestamp = word(4, 4) + 1500;
  spoofed.ssrc = word(8, 4);
  spoofed.payload = payload;
  return attacker.SendRtp(port, spoofed);
}

class HugePictureSpoof : public ::testing::TestWithParam<tessaromedia::VideoCodecType> {};

// One spoofed packet into a live call: a VP8 key frame claiming 16383 x 16383 took the decoding
// thread for seconds and a gigabyte, an H.264 picture claiming 8192 x 4352 a quarter of one.
TEST_P(HugePictureSpoof, IsDroppedAsDamagedAndAKeyFrameAsked) {
  LinkConfig config;
  config.codec = GetParam();
  VideoEngineLink link(config);
  ASSERT_TRUE(link.ok()) << link.setUpError();
  link.b().WithChannel(link.channelB(),
                       [](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                         channel.EnableKeyFrameRequestCallback(true);
                       });
  link.Start();
  ASSERT_TRUE(WaitUntil([&] { return link.consumerB().Count() >= 30; },
                        platform::test::GuardOfWait(std::chrono::seconds(10))));
  uint16_t port = 0;
  uint16_t rtcpPort = 0;
  char ip[64] = {};
  link.b().WithChannel(link.channelB(),
                       [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                         channel.GetLocalReceiver(port, rtcpPort, ip);
                       });
  const std::vector<uint8_t> payload = HugePicturePayload(GetParam());
  ASSERT_FALSE(payload.empty());
  testbed::RtpPeer attacker;
  ASSERT_TRUE(attacker.ok());
  // The spoofed frame takes the next number and sits between two of the stream's frames: it
  // goes when the last packet that came ended a frame a few milliseconds ago. The stream's own
  // packets can still take the number first, and the receiver then drops the spoofed one unseen:
  // it is sent again, with new numbers, until it reaches the decoder (a key frame asked for).
  const auto spoof = [&] { return SpoofAfterTheLastFrame(link, attacker, port, payload, 1); };
  const int requestsBefore = link.decoderObserverB().keyFrameRequests;
  size_t framesBefore = 0;
  auto sent = std::chrono::steady_clock::now();
  const int64_t growth = testbed::PeakMemoryGrowth([&] {
    for (int attempt = 0; attempt < 3; ++attempt) {
      framesBefore = link.consumerB().Count();
      sent = std::chrono::steady_clock::now();
      ASSERT_TRUE(spoof());
      if (WaitUntil([&] { return link.decoderObserverB().keyFrameRequests > requestsBefore; },
                    platform::test::GuardOfWait(std::chrono::seconds(1)))) {
        break;
      }
    }
    // Two seconds of the stream after it.
    EXPECT_TRUE(WaitUntil([&] { return link.consumerB().Count() >= framesBefore + 60; },
                          std::chrono::seconds(120)));
  });
  const int requests = link.decoderObserverB().keyFrameRequests - requestsBefore;
  const auto ended = std::chrono::steady_clock::now();
  link.Stop();

  // The longest pause between two of the times (in order) around and after the spoof.
  const auto longestGapMs = [&](const std::vector<std::chrono::steady_clock::time_point>& times) {
    std::chrono::steady_clock::duration longest{};
    for (size_t i = 1; i < times.size(); ++i) {
      if (times[i] >= sent - std::chrono::milliseconds(500)) {
        longest = std::max(longest, times[i] - times[i - 1]);
      }
    }
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(longest).count());
  };
  std::vector<std::chrono::steady_clock::time_point> pictures;
  for (const DeliveredFrame& frame : link.consumerB().Frames()) pictures.push_back(frame.delivered);
  std::vector<std::chrono::steady_clock::time_point> reports;  // B's RTCP, until the wait ended
  for (const auto& record : link.rtcp().Records()) {
    if (record.direction == testbed::UdpImpairer::Direction::kBToA && record.arrived < ended) {
      reports.push_back(record.arrived);
    }
  }
  reports.push_back(ended);
  const long long gapMs = longestGapMs(pictures);
  const long long rtcpGapMs = longestGapMs(reports);
  printf(
      "spoofed huge picture: peak memory +%.1f MB, longest gap between pictures %lld ms, between "
      "the receiver's RTCP packets %lld ms, %d key-frame requests\n",
      static_cast<double>(growth) / 1e6, gapMs, rtcpGapMs, requests);
  EXPECT_GE(requests, 1) << "the refused frame counts as damaged";
  if (kRealTimeFiguresMeasured) {
    // Under a sanitizer freed memory is held back for a while: the figure is the plain build's.
    EXPECT_LT(growth, 20 * 1000 * 1000);
    EXPECT_LE(gapMs, 500);
    // Reports go every 0.5 to 1.5 s.
    EXPECT_LE(rtcpGapMs, 2500);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, HugePictureSpoof,
                         ::testing::Values(tessaromedia::kVideoCodecVP8,
                                           tessaromedia::kVideoCodecH264),
                         [](const auto& info) {
                           return info.param == tessaromedia::kVideoCodecVP8 ? "VP8" : "H264";
                         });

// H.264 IDR pictures for spoofing, as one aggregation packet's payload each: `widthMbs` x
// `heightMbs` macroblocks claimed.
std::vector<uint8_t> SpoofedIdrPayload(uint32_t widthMbs, uint32_t heightMbs) {
  std::vector<uint8_t> payload{0x78};
  for (const std::vector<uint8_t>& unit : testbed::H264IdrClaiming(widthMbs, heightMbs)) {
    payload.push_back(static_cast<uint8_t>(unit.size() >> 8));
    payload.push_back(static_cast<uint8_t>(unit.size()));
    payload.insert(payload.end(), unit.begin(), unit.end());
  }
  return payload;
}

// What the call showed over a span: the longest time without a new picture at B, A's mean send
// rate, and the extremes of B's receive estimate (its REMB).
struct BurstFigures {
  long long longestGapMs = 0;
  double meanSendRate = 0;
  uint32_t lowestEstimate = UINT32_MAX;
  uint32_t highestEstimate = 0;
};

// Bursts of spoofed H.264 IDR pictures into a call whose key frames come only on request: 30 in
// 3 s, each claiming a picture beyond the receive bound or (mixed) a small one within it, their
// sequence numbers the stream's next, far ahead of it or far behind. The picture does not stand
// still much longer than without them, the receiver does not ask for hundreds of resends of
// numbers the stream never had, and neither A's send rate nor B's estimate moves.
TEST(HugePictureSpoofBurst, FreezesNoPictureAndMovesNoRate) {
  LinkConfig config;
  config.codec = tessaromedia::kVideoCodecH264;
  config.protection = LinkProtection::kNack;
  config.bothWays = true;  // as in a call: B sends too, and each side measures the round trip
  VideoEngineLink link(config);
  ASSERT_TRUE(link.ok()) << link.setUpError();
  link.b().WithChannel(link.channelB(),
                       [](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                         channel.EnableKeyFrameRequestCallback(true);
                       });
  platform::test::TemporaryFolder folder;
  ASSERT_TRUE(link.rtcp().StartPcap(folder.file("rtcp.pcap")));
  link.Start();
  ASSERT_TRUE(WaitUntil([&] { return link.consumerB().Count() >= 30; },
                        platform::test::GuardOfWait(std::chrono::seconds(10))));
  uint16_t port = 0;
  uint16_t rtcpPort = 0;
  uint16_t portA = 0;
  uint16_t rtcpPortA = 0;
  char ip[64] = {};
  link.b().WithChannel(link.channelB(),
                       [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                         channel.GetLocalReceiver(port, rtcpPort, ip);
                       });
  link.a().WithChannel(link.channelA(),
                       [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                         channel.GetLocalReceiver(portA, rtcpPortA, ip);
                       });
  testbed::RtpPeer attacker;
  ASSERT_TRUE(attacker.ok());
  const std::vector<uint8_t> huge = SpoofedIdrPayload(512, 272);
  const std::vector<uint8_t> small = SpoofedIdrPayload(11, 9);

  // A's send rate and B's estimate, sampled while `run` lasts.
  struct Sample {
    std::chrono::steady_clock::time_point at;
    uint32_t sendRate;
    uint32_t estimate;
  };
  std::vector<Sample> samples;
  const auto sample = [&] {
    Sample now{std::chrono::steady_clock::now(), 0, 0};
    uint32_t video = 0, fec = 0, nack = 0;
    link.a().WithChannel(link.channelA(),
                         [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                           channel.GetBandwidthUsage(now.sendRate, video, fec, nack);
                         });
    link.b().WithChannel(link.channelB(),
                         [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                           channel.GetEstimatedReceiveBandwidth(&now.estimate);
                         });
    samples.push_back(now);
  };
  const auto run = [&](std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      sample();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };
  struct Burst {
    const char* what;
    bool mixed;
    std::chrono::steady_clock::time_point from;
    std::chrono::steady_clock::time_point to;
  };
  Burst bursts[] = {{"sizes over the bound", false, {}, {}}, {"mixed sizes", true, {}, {}}};
  // B's estimate settles first.
  run(std::chrono::seconds(3));
  const auto normalFrom = std::chrono::steady_clock::now();
  run(std::chrono::seconds(3));
  const auto normalTo = std::chrono::steady_clock::now();
  const int requestsBefore = link.decoderObserverB().keyFrameRequests;
  for (Burst& burst : bursts) {
    burst.from = std::chrono::steady_clock::now();
    for (int i = 0; i < 30; ++i) {
      const std::vector<uint8_t>& payload = burst.mixed && i % 2 == 1 ? small : huge;
      // The next number, one ahead of the stream, one behind it: from a few hundred numbers
      // (NACK would ask for them) to tens of thousands.
      const int32_t far = i % 2 == 0 ? 100 + (i * 37) % 400 : 1000 + (i * 997) % 20000;
      const int32_t steps[] = {1, far, -far};
      ASSERT_TRUE(SpoofAfterTheLastFrame(link, attacker, port, payload, steps[i % 3]));
      run(std::chrono::milliseconds(100));
    }
    burst.to = std::chrono::steady_clock::now();
    run(std::chrono::seconds(2));
  }
  const int requests = link.decoderObserverB().keyFrameRequests - requestsBefore;
  link.Stop();
  link.rtcp().StopPcap();

  const std::vector<DeliveredFrame> frames = link.consumerB().Frames();
  // NACK packets by the time B sent them: tshark reads them in the relay's order.
  const LinkPacketKinds kinds =
      LinkTsharkKinds(folder.file("rtcp.pcap"), {portA, port}, {rtcpPortA, rtcpPort});
  const auto figuresOf = [&](std::chrono::steady_clock::time_point from,
                             std::chrono::steady_clock::time_point to) {
    BurstFigures figures;
    std::chrono::steady_clock::time_point previous = from;
    for (const DeliveredFrame& frame : frames) {
      if (frame.delivered < from) continue;
      if (frame.delivered > to) break;
      figures.longestGapMs = std::max<long long>(
          figures.longestGapMs,
          std::chrono::duration_cast<std::chrono::milliseconds>(frame.delivered - previous)
              .count());
      previous = frame.delivered;
    }
    figures.longestGapMs = std::max<long long>(
        figures.longestGapMs,
        std::chrono::duration_cast<std::chrono::milliseconds>(to - previous).count());
    size_t count = 0;
    for (const Sample& s : samples) {
      if (s.at < from || s.at > to) continue;
      figures.meanSendRate += s.sendRate;
      ++count;
      figures.lowestEstimate = std::min(figures.lowestEstimate, s.estimate);
      figures.highestEstimate = std::max(figures.highestEstimate, s.estimate);
    }
    if (count > 0) figures.meanSendRate /= static_cast<double>(count);
    return figures;
  };
  const BurstFigures normal = figuresOf(normalFrom, normalTo);
  printf("without spoofs: longest gap %lld ms, mean send rate %.0f bit/s, estimate %u-%u bit/s\n",
         normal.longestGapMs, normal.meanSendRate, normal.lowestEstimate, normal.highestEstimate);
  for (const Burst& burst : bursts) {
    SCOPED_TRACE(burst.what);
    const BurstFigures figures = figuresOf(burst.from, burst.to + std::chrono::seconds(2));
    printf("30 spoofed IDR pictures in 3 s, %s, and 2 s after: longest gap %lld ms, mean send "
           "rate %.0f bit/s, estimate %u-%u bit/s\n",
           burst.what, figures.longestGapMs, figures.meanSendRate, figures.lowestEstimate,
           figures.highestEstimate);
    if (kRealTimeFiguresMeasured) {
      EXPECT_LE(figures.longestGapMs, normal.longestGapMs + 500);
      EXPECT_GE(figures.meanSendRate, normal.meanSendRate * 2 / 3);
      EXPECT_LE(figures.meanSendRate, normal.meanSendRate * 3 / 2);
      EXPECT_GE(figures.lowestEstimate, normal.lowestEstimate * 2 / 3);
    }
  }
  const auto nacks = kinds.rtcpTypes.find("205/1");
  const size_t nackPackets = nacks == kinds.rtcpTypes.end() ? 0 : nacks->second;
  printf("%d key-frame requests, %zu NACK packets in all\n", requests, nackPackets);
  // A spoofed number may be asked for once or twice while the stream fills the numbers below it.
  if (kRealTimeFiguresMeasured) {
    EXPECT_LE(nackPackets, 2u * 2 * 30);
  }
}

}  // namespace
}  // namespace vietest
