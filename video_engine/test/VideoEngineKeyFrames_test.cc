// Key-frame requests from a crafted peer reach a sending channel's encoder; a crafted frame
// claiming a huge picture does not stop a receiving channel.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "module/interface/EncodedImageCallback.h"
#include "module/rtp_rtcp/source/RtcpPacketWriter.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/H264Encoder.h"
#include "module/video_coding/codecs/vp8/main/source/vp8/VP8Encoder.h"
#include "module/video_coding/codecs/vp8/test/CodecTestSupport.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "module/video_coding/main/source/VideoCodingModuleImpl.h"
#include "platform/foundation/testing/LatenessProbe.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/foundation/testing/UnmeasuredFigures.h"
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

// An aggregation packet (STAP-A) of NAL units.
std::vector<uint8_t> H264Aggregated(const std::vector<std::vector<uint8_t>>& units) {
  std::vector<uint8_t> payload{0x78};
  for (const std::vector<uint8_t>& unit : units) {
    payload.push_back(static_cast<uint8_t>(unit.size() >> 8));
    payload.push_back(static_cast<uint8_t>(unit.size()));
    payload.insert(payload.end(), unit.begin(), unit.end());
  }
  return payload;
}

// The payloads of a spoofed key frame claiming a huge picture, in `packets` packets: for VP8 a
// key frame claiming 16383 x 16383 in parts behind payload descriptors (the first starting
// partition 0); for H.264 a parameter set claiming level 6.2's 8192 x 4352, a picture parameter
// set and an IDR slice, in one aggregation packet (STAP-A), or the parameter sets aggregated and
// the slice after them, alone or in fragmentation units (FU-A). Empty when it cannot be made.
std::vector<std::vector<uint8_t>> HugePicturePackets(tessaromedia::VideoCodecType codec,
                                                     size_t packets) {
  // `bytes` in `parts` pieces of nearly equal size.
  const auto split = [](const std::vector<uint8_t>& bytes, size_t parts) {
    std::vector<std::vector<uint8_t>> pieces;
    for (size_t i = 0; i < parts; ++i) {
      pieces.emplace_back(
          bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * i / parts),
          bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * (i + 1) / parts));
    }
    return pieces;
  };
  std::vector<std::vector<uint8_t>> payloads;
  if (codec == tessaromedia::kVideoCodecVP8) {
    const std::vector<uint8_t> keyFrame = Vp8KeyFrameClaiming(16383, 16383);
    if (keyFrame.size() < packets) return {};
    for (std::vector<uint8_t>& part : split(keyFrame, packets)) {
      part.insert(part.begin(), payloads.empty() ? 0x10 : 0x00);  // partition 0 starts, or goes on
      payloads.push_back(std::move(part));
    }
    return payloads;
  }
  const std::vector<std::vector<uint8_t>> units = testbed::H264IdrClaiming(512, 272);
  if (units.size() != 3 || units[2].size() < packets) return {};
  if (packets == 1) return {H264Aggregated(units)};
  payloads.push_back(H264Aggregated({units[0], units[1]}));
  const std::vector<uint8_t>& slice = units[2];
  if (packets == 2) {
    payloads.push_back(slice);
    return payloads;
  }
  const std::vector<uint8_t> body(slice.begin() + 1, slice.end());
  const std::vector<std::vector<uint8_t>> fragments = split(body, packets - 1);
  for (size_t i = 0; i < fragments.size(); ++i) {
    const uint8_t start = i == 0 ? 0x80 : 0x00;
    const uint8_t end = i + 1 == fragments.size() ? 0x40 : 0x00;
    std::vector<uint8_t> payload{static_cast<uint8_t>((slice[0] & 0xE0) | 28),
                                 static_cast<uint8_t>(start | end | (slice[0] & 0x1F))};
    payload.insert(payload.end(), fragments[i].begin(), fragments[i].end());
    payloads.push_back(std::move(payload));
  }
  return payloads;
}

std::vector<uint8_t> HugePicturePayload(tessaromedia::VideoCodecType codec) {
  const std::vector<std::vector<uint8_t>> payloads = HugePicturePackets(codec, 1);
  return payloads.empty() ? std::vector<uint8_t>{} : payloads.front();
}

// How a spoofed run goes out after A's last frame.
struct SpoofShape {
  int32_t seqStep = 1;            // of its first number from the last packet A sent
  uint32_t timestampStep = 1500;  // of its first frame's timestamp from that packet's
  uint32_t frameStep = 3000;      // between its frames' timestamps
  bool marker = true;             // on each frame's last packet
  bool otherSource = false;       // under an SSRC of its own, not A's
};

// Sends `frames` (each the payloads of its packets) to B's RTP `port` as packets of A's stream
// (its payload type, and its SSRC unless `shape` names another) one after another, as soon as the
// last packet A sent ended a frame and the relay handed it to B: their sequence numbers from that
// one's plus `shape.seqStep` on (wrapping), their timestamps as `shape` gives them. False when no
// frame's end comes within the wait or a packet cannot be sent.
bool SpoofFramesAfterTheLastFrame(VideoEngineLink& link, testbed::RtpPeer& attacker, uint16_t port,
                                  const std::vector<std::vector<std::vector<uint8_t>>>& frames,
                                  const SpoofShape& shape) {
  testbed::UdpImpairer::Record last;
  if (!WaitUntil([&] {
        const std::vector<testbed::UdpImpairer::Record> records = link.rtp().Records();
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
          if (it->direction == testbed::UdpImpairer::Direction::kAToB) {
            last = *it;
            break;
          }
        }
        // B has the frame's last packet in its socket (and those before it): what follows comes
        // after it.
        return last.head.size() == testbed::UdpImpairer::kHeadBytes &&
               (last.head[1] & 0x80) != 0 && last.sent > 0 && last.delivered == last.sent;
      })) {
    return false;
  }
  const auto word = [&](size_t at, size_t bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value = (value << 8) | last.head[at + i];
    return value;
  };
  uint32_t sequence = word(2, 2) + static_cast<uint32_t>(shape.seqStep);
  for (size_t f = 0; f < frames.size(); ++f) {
    for (size_t i = 0; i < frames[f].size(); ++i) {
      testbed::RtpFields spoofed;
      spoofed.marker = shape.marker && i + 1 == frames[f].size();
      spoofed.payloadType = last.head[1] & 0x7F;
      spoofed.sequenceNumber = static_cast<uint16_t>(sequence++);
      spoofed.timestamp = word(4, 4) + shape.timestampStep + shape.frameStep * f;
      spoofed.ssrc = shape.otherSource ? word(8, 4) ^ 0x5A5A5A5Au : word(8, 4);
      spoofed.payload = frames[f][i];
      if (!attacker.SendRtp(port, spoofed)) return false;
    }
  }
  return true;
}

// One spoofed frame of `payloads` a number `seqStep` from A's last, half a frame on.
bool SpoofAfterTheLastFrame(VideoEngineLink& link, testbed::RtpPeer& attacker, uint16_t port,
                            const std::vector<std::vector<uint8_t>>& payloads, int32_t seqStep) {
  SpoofShape shape;
  shape.seqStep = seqStep;
  return SpoofFramesAfterTheLastFrame(link, attacker, port, {payloads}, shape);
}

// `count` delta frames of `codec` at `width` x `height` of a stream of their own (the pictures
// after a key frame of a source unlike A's), each as the payloads of its packets (for VP8 behind
// payload descriptors): decoded against A's pictures they give junk. Empty when they cannot be
// made.
std::vector<std::vector<std::vector<uint8_t>>> JunkDeltaFrames(tessaromedia::VideoCodecType codec,
                                                               uint16_t width, uint16_t height,
                                                               size_t count) {
  const bool vp8 = codec == tessaromedia::kVideoCodecVP8;
  tessaromedia::VideoCodec settings = testbed::CodecSettings(codec, width, height, 300, 30);
  testbed::RecordingEncodedCallback sink;
  std::unique_ptr<tessaromedia::VideoEncoder> encoder;
  if (vp8) {
    encoder = std::make_unique<tessaromedia::VP8Encoder>(1);
  } else {
    encoder = std::make_unique<tessaromedia::H264Encoder>();
  }
  encoder->RegisterEncodeCompleteCallback(&sink);
  if (encoder->InitEncode(&settings, 1, 1200) != 0) return {};
  const testbed::SyntheticPictureSource pictures(width, height);
  for (size_t k = 0; k <= count; ++k) {
    std::vector<uint8_t> picture = pictures.Picture(static_cast<int>(5000 + 7 * k));
    tessaromedia::RawImage image(picture.data(), static_cast<uint32_t>(picture.size()),
                                 static_cast<uint32_t>(picture.size()));
    image.width = width;
    image.height = height;
    image.timeStamp = static_cast<uint32_t>(3000 * (k + 1));
    if (encoder->Encode(image, nullptr,
                        k == 0 ? tessaromedia::kKeyFrame : tessaromedia::kDeltaFrame) != 0) {
      return {};
    }
  }
  encoder->Release();
  std::vector<std::vector<std::vector<uint8_t>>> frames;
  for (size_t i = 0; i < sink.payloads.size(); ++i) {
    const testbed::RecordedPayload& payload = sink.payloads[i];
    if (payload.frameType == tessaromedia::kKeyFrame || payload.bytes.empty()) continue;
    // A frame for each VP8 payload, and for each new H.264 timestamp.
    if (vp8 || frames.empty() || payload.timeStamp != sink.payloads[i - 1].timeStamp) {
      frames.emplace_back();
    }
    if (vp8) {
      // One packet each: a delta frame of this size fits.
      std::vector<uint8_t> packet{0x10};
      packet.insert(packet.end(), payload.bytes.begin(), payload.bytes.end());
      frames.back().push_back(std::move(packet));
    } else {
      frames.back().push_back(payload.bytes);
    }
  }
  if (frames.size() > count) frames.resize(count);
  return frames.size() == count ? frames : std::vector<std::vector<std::vector<uint8_t>>>{};
}

// The ports a channel receives on.
struct ReceivePorts {
  uint16_t rtp = 0;
  uint16_t rtcp = 0;
};

// Starts `link` with B's key-frame requests counted and waits for B's first pictures: the ports
// B receives on, 0 when the pictures do not come.
ReceivePorts StartCallForSpoofing(VideoEngineLink& link) {
  link.b().WithChannel(link.channelB(),
                       [](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                         channel.EnableKeyFrameRequestCallback(true);
                       });
  link.Start();
  if (!WaitUntil([&] { return link.consumerB().Count() >= 30; },
                 platform::test::GuardOfWait(std::chrono::seconds(10)))) {
    return {};
  }
  ReceivePorts ports;
  char ip[64] = {};
  link.b().WithChannel(link.channelB(),
                       [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                         channel.GetLocalReceiver(ports.rtp, ports.rtcp, ip);
                       });
  return ports;
}

class HugePictureSpoof : public ::testing::TestWithParam<tessaromedia::VideoCodecType> {};

// One spoofed packet into a live call: a VP8 key frame claiming 16383 x 16383 took the decoding
// thread for seconds and a gigabyte, an H.264 picture claiming 8192 x 4352 a quarter of one.
TEST_P(HugePictureSpoof, IsDroppedAsDamagedAndAKeyFrameAsked) {
  LinkConfig config;
  config.codec = GetParam();
  VideoEngineLink link(config);
  ASSERT_TRUE(link.ok()) << link.setUpError();
  const uint16_t port = StartCallForSpoofing(link).rtp;
  ASSERT_NE(port, 0);
  const std::vector<uint8_t> payload = HugePicturePayload(GetParam());
  ASSERT_FALSE(payload.empty());
  testbed::RtpPeer attacker;
  ASSERT_TRUE(attacker.ok());
  // The spoofed frame takes the next number and sits between two of the stream's frames: it
  // goes when the last packet that came ended a frame a few milliseconds ago. The stream's own
  // packets can still take the number first, and the receiver then drops the spoofed one unseen:
  // it is sent again, with new numbers, until it reaches the decoder (a key frame asked for).
  const auto spoof = [&] { return SpoofAfterTheLastFrame(link, attacker, port, {payload}, 1); };
  const int requestsBefore = link.decoderObserverB().keyFrameRequests;
  size_t framesBefore = 0;
  auto sent = std::chrono::steady_clock::now();
  platform::test::LatenessProbe probe;  // how far the machine held the process's threads back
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
  probe.stop();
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
    if (platform::test::PauseMeasured(gapMs, 500, probe.longest(),
                                      "the longest the picture stood still")) {
      EXPECT_LE(gapMs, 500);
    }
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
  return H264Aggregated(testbed::H264IdrClaiming(widthMbs, heightMbs));
}

// A live link's figures, sampled every 100 ms while a test waits in Run: A's send rate and
// loss-based estimate, B's receive estimate (its REMB), B's last report of A's stream as A holds
// it, and A's key frames; B's pictures and key-frame requests are read with the figures. A probe
// thread beside it keeps how far the machine held the process's threads back meanwhile.
class LinkSampler {
 public:
  // What the call showed over a span.
  struct Window {
    long long longestGapMs = 0;  // without a new picture at B
    double meanSendRate = 0;
    uint32_t lowestSendEstimate = UINT32_MAX;
    uint32_t lowestEstimate = UINT32_MAX;  // B's
    uint32_t highestEstimate = 0;
    int highestFractionLost = 0;  // in B's reports, in 1/256
    int64_t lost = 0;             // B's cumulative figure at the end less at the start
    size_t keyRequests = 0;       // B's
    uint32_t keyFrames = 0;       // A's
    std::chrono::microseconds late{0};  // the longest a thread of the process was held back
  };

  explicit LinkSampler(VideoEngineLink& link) : link_(link) {}

  void Run(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      TakeSample();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  Window Figures(std::chrono::steady_clock::time_point from,
                 std::chrono::steady_clock::time_point to) const {
    Window figures;
    std::chrono::steady_clock::time_point previous = from;
    for (const DeliveredFrame& frame : link_.consumerB().Frames()) {
      if (frame.delivered < from) continue;
      if (frame.delivered > to) break;
      figures.longestGapMs = std::max(figures.longestGapMs, Ms(frame.delivered - previous));
      previous = frame.delivered;
    }
    figures.longestGapMs = std::max(figures.longestGapMs, Ms(to - previous));
    for (const auto& request : link_.decoderObserverB().KeyFrameRequestTimes()) {
      figures.keyRequests += request >= from && request <= to;
    }
    const Sample* first = nullptr;
    const Sample* last = nullptr;
    size_t count = 0;
    for (const Sample& s : samples_) {
      if (s.at < from || s.at > to) continue;
      if (first == nullptr) first = &s;
      last = &s;
      ++count;
      figures.meanSendRate += s.sendRate;
      figures.lowestSendEstimate = std::min(figures.lowestSendEstimate, s.sendEstimate);
      figures.lowestEstimate = std::min(figures.lowestEstimate, s.estimate);
      figures.highestEstimate = std::max(figures.highestEstimate, s.estimate);
      figures.highestFractionLost = std::max<int>(figures.highestFractionLost, s.fractionLost);
    }
    // Each sample holds the lateness since the one before: the one after the span ends it.
    for (const Sample& s : samples_) {
      if (s.at < from) continue;
      figures.late = std::max(figures.late, s.late);
      if (s.at > to) break;
    }
    if (count > 0) {
      figures.meanSendRate /= static_cast<double>(count);
      figures.lost = static_cast<int64_t>(last->cumulativeLost) - first->cumulativeLost;
      figures.keyFrames = last->keyFrames - first->keyFrames;
    }
    return figures;
  }

  static std::string Describe(const Window& w) {
    char text[400];
    std::snprintf(text, sizeof(text),
                  "longest gap %lld ms, mean send rate %.0f bit/s, lowest send estimate %u bit/s, "
                  "B's estimate %u-%u bit/s, highest fraction lost %d/256, %lld lost, %zu key "
                  "requests, %u key frames",
                  w.longestGapMs, w.meanSendRate, w.lowestSendEstimate, w.lowestEstimate,
                  w.highestEstimate, w.highestFractionLost, static_cast<long long>(w.lost),
                  w.keyRequests, w.keyFrames);
    return text;
  }

 private:
  struct Sample {
    std::chrono::steady_clock::time_point at;
    uint32_t sendRate = 0;
    uint32_t sendEstimate = 0;
    uint32_t estimate = 0;
    uint16_t fractionLost = 0;
    uint32_t cumulativeLost = 0;
    uint32_t keyFrames = 0;
    std::chrono::microseconds late{0};  // since the sample before
  };

  static long long Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  }

  void TakeSample() {
    Sample now;
    now.at = std::chrono::steady_clock::now();
    now.late = probe_.takeLongest();
    link_.a().WithChannel(link_.channelA(), [&](tessaromedia::ViEChannel& channel,
                                                tessaromedia::ViEEncoder& encoder) {
      uint32_t video = 0, fec = 0, nack = 0, extended = 0, jitter = 0, delta = 0;
      int32_t rtt = 0;
      channel.GetBandwidthUsage(now.sendRate, video, fec, nack);
      encoder.EstimatedSendBandwidth(&now.sendEstimate);
      channel.GetSendRtcpStatistics(now.fractionLost, now.cumulativeLost, extended, jitter, rtt);
      encoder.SendCodecStatistics(now.keyFrames, delta);
    });
    link_.b().WithChannel(link_.channelB(),
                          [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                            channel.GetEstimatedReceiveBandwidth(&now.estimate);
                          });
    samples_.push_back(now);
  }

  VideoEngineLink& link_;
  std::vector<Sample> samples_;
  platform::test::LatenessProbe probe_;
};

class SpoofedRuns : public ::testing::TestWithParam<tessaromedia::VideoCodecType> {};

// Every kind of spoofed run of A's stream into B's video port while the stream goes on: key frames
// claiming a huge picture in one, two or ten packets and runs of ten junk delta frames; far ahead
// or behind, a little ahead with timestamps seconds on, or just behind (numbers B already took)
// with newer timestamps; with and without marker, under A's source or another. None of it is
// taken as the stream: B reports no loss it did not see, A's rate holds, B shows no picture unlike
// A's own stream, asks for no key frame for it, and the picture stands still no longer than
// without it.
TEST_P(SpoofedRuns, MoveNeitherTheSendersRateNorThePictures) {
  LinkConfig config;
  config.codec = GetParam();
  config.protection = LinkProtection::kNack;
  config.bothWays = true;  // as in a call: B sends too, and each side measures the round trip
  config.recordEncoded = true;
  // A path's delay, as a call has: the relay holds each of A's packets a while after it came.
  config.aToB.delay = std::chrono::milliseconds(20);
  VideoEngineLink link(config);
  ASSERT_TRUE(link.ok()) << link.setUpError();
  const uint16_t port = StartCallForSpoofing(link).rtp;
  ASSERT_NE(port, 0);
  testbed::RtpPeer attacker;
  ASSERT_TRUE(attacker.ok());
  const std::vector<std::vector<std::vector<uint8_t>>> junk = JunkDeltaFrames(
      GetParam(), static_cast<uint16_t>(config.width), static_cast<uint16_t>(config.height), 10);
  ASSERT_EQ(junk.size(), 10u);
  struct Row {
    const char* what;
    size_t keyFramePackets;  // a huge key frame in so many packets; 0: the junk frames
    SpoofShape shape;
    int times;  // 0.7 s apart
  };
  const Row rows[] = {
      {"2 packets 1000 ahead", 2, {1000}, 1},
      {"10 packets 1000 ahead", 10, {1000}, 1},
      {"2 packets 5000 behind", 2, {-5000}, 1},
      {"single packets 255 ahead", 1, {255}, 2},
      {"single packets 10 ahead, 1 s on", 1, {10, 90000}, 2},
      {"single packets 255 ahead, 10 s on", 1, {255, 900000}, 2},
      {"pairs 3 behind, newer", 2, {-3}, 2},
      {"pairs 255 behind, newer", 2, {-255}, 2},
      {"ten junk delta frames 1000 ahead, newer", 0, {1000}, 1},
      {"ten junk delta frames 1000 behind, newer", 0, {-1000}, 1},
      {"ten junk delta frames 1000 ahead, no marker", 0, {1000, 1500, 3000, false}, 1},
      {"another source's ten junk delta frames", 0, {37, 1500, 3000, true, true}, 1},
  };
  constexpr auto kWindow = std::chrono::milliseconds(3500);
  LinkSampler sampler(link);
  sampler.Run(std::chrono::seconds(3));  // B's estimate settles
  const auto normalFrom = std::chrono::steady_clock::now();
  sampler.Run(kWindow);
  const auto normalTo = std::chrono::steady_clock::now();
  std::vector<std::chrono::steady_clock::time_point> from;
  for (const Row& row : rows) {
    std::vector<std::vector<std::vector<uint8_t>>> frames = junk;
    if (row.keyFramePackets > 0) {
      frames = {HugePicturePackets(GetParam(), row.keyFramePackets)};
      ASSERT_EQ(frames[0].size(), row.keyFramePackets) << row.what;
    }
    from.push_back(std::chrono::steady_clock::now());
    for (int i = 0; i < row.times; ++i) {
      if (i > 0) sampler.Run(std::chrono::milliseconds(700));
      ASSERT_TRUE(SpoofFramesAfterTheLastFrame(link, attacker, port, frames, row.shape))
          << row.what;
    }
    sampler.Run(std::chrono::duration_cast<std::chrono::milliseconds>(
        kWindow - (std::chrono::steady_clock::now() - from.back())));
  }
  link.Stop();

  // The pictures B showed in a span that are unlike every picture of A's stream decoded apart.
  const std::vector<uint64_t> sentDigests = link.DecodedDigestsA();
  const std::vector<DeliveredFrame> shown = link.consumerB().Frames();
  const auto unlikeIn = [&](std::chrono::steady_clock::time_point start,
                            std::chrono::steady_clock::time_point end) {
    std::vector<DeliveredFrame> frames;
    for (const DeliveredFrame& frame : shown) {
      if (frame.delivered >= start && frame.delivered <= end) frames.push_back(frame);
    }
    return PicturesUnlike(frames, sentDigests);
  };
  const LinkSampler::Window normal = sampler.Figures(normalFrom, normalTo);
  const size_t normalUnlike = unlikeIn(normalFrom, normalTo);
  printf("without spoofs: %s, %zu pictures unlike A's stream\n",
         LinkSampler::Describe(normal).c_str(), normalUnlike);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    const LinkSampler::Window figures = sampler.Figures(from[i], from[i] + kWindow);
    const size_t unlike = unlikeIn(from[i], from[i] + kWindow);
    printf("%s: %s, %zu pictures unlike A's stream\n", rows[i].what,
           LinkSampler::Describe(figures).c_str(), unlike);
    // Nothing is lost on the relay: B reports no loss it did not see, and no fraction that
    // would cut A's rate (over 10 %).
    EXPECT_LE(figures.lost, normal.lost);
    EXPECT_LE(figures.highestFractionLost, 26);
    EXPECT_LE(unlike, normalUnlike) << "pictures shown that A never sent";
    if (kRealTimeFiguresMeasured &&
        platform::test::PauseMeasured(figures.longestGapMs, normal.longestGapMs + 200, figures.late,
                                      "the longest the picture stood still")) {
      EXPECT_LE(figures.longestGapMs, normal.longestGapMs + 200);
    }
    if (kRealTimeFiguresMeasured) {
      EXPECT_GE(figures.meanSendRate, normal.meanSendRate * 2 / 3);
      EXPECT_GE(figures.lowestSendEstimate, normal.lowestSendEstimate * 2 / 3);
      EXPECT_LE(figures.keyRequests, normal.keyRequests) << "key frames asked for the spoofs";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, SpoofedRuns,
                         ::testing::Values(tessaromedia::kVideoCodecVP8,
                                           tessaromedia::kVideoCodecH264),
                         [](const auto& info) {
                           return info.param == tessaromedia::kVideoCodecVP8 ? "VP8" : "H264";
                         });

class HugePictureSpoofBurst : public ::testing::TestWithParam<tessaromedia::VideoCodecType> {};

// Bursts of spoofed key frames into a call: 30 in 3 s, each claiming a picture beyond the
// receive bound or (mixed) a small one within it, in one packet or two in sequence, their sequence
// numbers the stream's next, far ahead of it or far behind, or (for the decoder to see every one)
// the stream's next only. The
// picture does not stand still much longer than without them, the receiver does not ask for
// hundreds of resends of numbers the stream never had, neither A's send rate nor B's estimate
// moves, and the key frames the decoder refuses answer no key-frame request: B asks once per
// key-request period, or after a key frame of A's decoded, not after each, so A makes no key frame
// for each.
TEST_P(HugePictureSpoofBurst, FreezesNoPictureAndMovesNoRate) {
  LinkConfig config;
  config.codec = GetParam();
  config.protection = LinkProtection::kNack;
  config.bothWays = true;  // as in a call: B sends too, and each side measures the round trip
  VideoEngineLink link(config);
  ASSERT_TRUE(link.ok()) << link.setUpError();
  platform::test::TemporaryFolder folder;
  ASSERT_TRUE(link.rtcp().StartPcap(folder.file("rtcp.pcap")));
  const ReceivePorts portsB = StartCallForSpoofing(link);
  const uint16_t port = portsB.rtp;
  ASSERT_NE(port, 0);
  const uint16_t rtcpPort = portsB.rtcp;
  uint16_t portA = 0;
  uint16_t rtcpPortA = 0;
  char ip[64] = {};
  link.a().WithChannel(link.channelA(),
                       [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                         channel.GetLocalReceiver(portA, rtcpPortA, ip);
                       });
  testbed::RtpPeer attacker;
  ASSERT_TRUE(attacker.ok());
  const bool vp8 = GetParam() == tessaromedia::kVideoCodecVP8;
  const std::vector<uint8_t> huge = HugePicturePayload(GetParam());
  ASSERT_FALSE(huge.empty());
  std::vector<uint8_t> small = SpoofedIdrPayload(11, 9);
  if (vp8) {
    small = Vp8KeyFrameClaiming(176, 144);
    ASSERT_FALSE(small.empty());
    small.insert(small.begin(), 0x10);
  }

  // The huge key frame in two packets in sequence, the second with the marker.
  const std::vector<std::vector<uint8_t>> hugePair = HugePicturePackets(GetParam(), 2);
  ASSERT_EQ(hugePair.size(), 2u);

  struct Burst {
    const char* what;
    bool mixed;
    bool nextOnly;
    bool pairs;
    std::chrono::steady_clock::time_point from;
    std::chrono::steady_clock::time_point to;
  };
  Burst bursts[] = {{"sizes over the bound", false, false, false, {}, {}},
                    {"mixed sizes", true, false, false, {}, {}},
                    {"sizes over the bound, the next numbers", false, true, false, {}, {}},
                    {"sizes over the bound, each in two packets", false, false, true, {}, {}}};
  constexpr auto kAfter = std::chrono::seconds(2);
  LinkSampler sampler(link);
  sampler.Run(std::chrono::seconds(3));  // B's estimate settles
  const auto normalFrom = std::chrono::steady_clock::now();
  sampler.Run(std::chrono::seconds(5));
  const auto normalTo = std::chrono::steady_clock::now();
  for (Burst& burst : bursts) {
    burst.from = std::chrono::steady_clock::now();
    for (int i = 0; i < 30; ++i) {
      const std::vector<uint8_t>& payload = burst.mixed && i % 2 == 1 ? small : huge;
      const std::vector<std::vector<uint8_t>> payloads =
          burst.pairs ? hugePair : std::vector<std::vector<uint8_t>>{payload};
      // The next number, one ahead of the stream, one behind it: from a few hundred numbers
      // (NACK would ask for them) to tens of thousands.
      const int32_t far = i % 2 == 0 ? 100 + (i * 37) % 400 : 1000 + (i * 997) % 20000;
      const int32_t steps[] = {1, far, -far};
      ASSERT_TRUE(SpoofAfterTheLastFrame(link, attacker, port, payloads,
                                         burst.nextOnly ? 1 : steps[i % 3]));
      sampler.Run(std::chrono::milliseconds(100));
    }
    burst.to = std::chrono::steady_clock::now();
    sampler.Run(kAfter);
  }
  link.Stop();
  link.rtcp().StopPcap();

  // NACK packets by the time B sent them: tshark reads them in the relay's order.
  const LinkPacketKinds kinds =
      LinkTsharkKinds(folder.file("rtcp.pcap"), {portA, port}, {rtcpPortA, rtcpPort});
  const LinkSampler::Window normal = sampler.Figures(normalFrom, normalTo);
  printf("without spoofs, 5 s: %s\n", LinkSampler::Describe(normal).c_str());
  for (const Burst& burst : bursts) {
    SCOPED_TRACE(burst.what);
    const auto to = burst.to + kAfter;
    const LinkSampler::Window figures = sampler.Figures(burst.from, to);
    printf("30 spoofed key frames in 3 s, %s, and 2 s after: %s\n", burst.what,
           LinkSampler::Describe(figures).c_str());
    // For the refused frames at once, then once per key-request period; a damaged frame of the
    // stream may ask once more after each of A's key frames that answered.
    constexpr int64_t kPeriodMs = tessaromedia::VideoCodingModuleImpl::kKeyRequestPeriodMs;
    const int64_t spanMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(to - burst.from).count();
    EXPECT_LE(figures.keyRequests, static_cast<size_t>(1 + spanMs / kPeriodMs) + figures.keyFrames);
    if (kRealTimeFiguresMeasured) {
      // Each refused frame leaves the decoder wanting a key frame. Where every one reaches it,
      // the picture waits for the paced request (up to a period) and the answer, which the
      // sender's encoder spaces 300 ms from its last key frame.
      const long long gapBoundMs = normal.longestGapMs + (burst.nextOnly ? kPeriodMs + 300 : 500);
      if (platform::test::PauseMeasured(figures.longestGapMs, gapBoundMs, figures.late,
                                        "the longest the picture stood still")) {
        EXPECT_LE(figures.longestGapMs, gapBoundMs);
      }
      EXPECT_GE(figures.meanSendRate, normal.meanSendRate * 2 / 3);
      // B's estimate still climbs through the test: A's rate may follow it.
      EXPECT_LE(figures.meanSendRate,
                std::max(normal.meanSendRate * 3 / 2, static_cast<double>(figures.lowestEstimate)));
      EXPECT_GE(figures.lowestEstimate, normal.lowestEstimate * 2 / 3);
      // The encoder's own and one for each request at most.
      EXPECT_LE(figures.keyFrames, normal.keyFrames + figures.keyRequests);
    }
  }
  const auto nacks = kinds.rtcpTypes.find("205/1");
  const size_t nackPackets = nacks == kinds.rtcpTypes.end() ? 0 : nacks->second;
  printf("%zu NACK packets in all\n", nackPackets);
  // A spoofed number may be asked for once or twice while the stream fills the numbers below it.
  if (kRealTimeFiguresMeasured) {
    EXPECT_LE(nackPackets, 2u * std::size(bursts) * 30);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, HugePictureSpoofBurst,
                         ::testing::Values(tessaromedia::kVideoCodecVP8,
                                           tessaromedia::kVideoCodecH264),
                         [](const auto& info) {
                           return info.param == tessaromedia::kVideoCodecVP8 ? "VP8" : "H264";
                         });

}  // namespace
}  // namespace vietest
