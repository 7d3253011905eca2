// A receiving channel set up as a call's against a VP8 peer of its own (libvpx, its own
// packetiser, sender reports on a clock of its own) whose key frames come only when asked, at
// most one per 3 s: from the first key frame that arrives every frame is decoded, equal to
// ffmpeg's decoding of the same frames, and shown, and the channel's key-frame requests stay
// paced.

#include <gtest/gtest.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "module/rtp_rtcp/test/VideoFixtures.h"
#include "module/video_coding/main/source/VideoCodingModuleImpl.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/I420Size.h"
#include "testing/media/CommandOutput.h"
#include "testing/media/RtpPeer.h"
#include "video_engine/test/PeerReceiver.h"
#include "video_engine/test/VideoEngineLink.h"

namespace vietest {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint32_t kPeerWidth = 352;
constexpr uint32_t kPeerHeight = 288;
constexpr uint32_t kPeerFps = 15;
constexpr uint32_t kPeerFrameTicks = 90000 / kPeerFps;
constexpr uint32_t kPeerSsrc = 0x1CEB00DA;
constexpr uint8_t kVp8PayloadType = 120;
constexpr size_t kPeerMaxPayload = 1100;
constexpr auto kPeerKeyFrameSpacing = std::chrono::seconds(3);

// One frame the peer made.
struct PeerFrame {
  uint32_t timestamp = 0;
  bool key = false;
  std::vector<uint8_t> bytes;
};

// Whether a datagram the peer received asks for a key frame: the 8-byte full intra request on
// the RTP port, or a compound RTCP packet holding a PLI or a FIR.
bool AsksForKeyFrame(const testbed::PeerDatagram& datagram) {
  const std::vector<uint8_t>& bytes = datagram.bytes;
  if (datagram.socket == testbed::RtpPeer::kRtp) return bytes.size() == 8 && bytes[1] == 192;
  for (size_t at = 0; at + 4 <= bytes.size();) {
    const uint8_t type = bytes[at + 1];
    const uint8_t format = bytes[at] & 0x1F;
    if (type == 206 && (format == 1 || format == 4)) return true;
    at += 4 * (1 + static_cast<size_t>((bytes[at + 2] << 8) | bytes[at + 3]));
  }
  return false;
}

// Encodes numbered pictures with libvpx at a camera's pace and sends them as RTP from an RtpPeer
// to `port`, with a sender report each second to `port` + 1. The encoder makes a key frame at the
// start (lost on the way with `loseFirstKey`) and then only for a request, at most one per 3 s;
// with `pictureIds` each packet carries a 15-bit picture id, otherwise only the VP8 descriptor's
// first byte.
class Vp8Peer {
 public:
  Vp8Peer(testbed::RtpPeer& socket, uint16_t port, bool pictureIds, bool loseFirstKey)
      : socket_(socket),
        port_(port),
        pictureIds_(pictureIds),
        loseFirstKey_(loseFirstKey),
        pictures_(kPeerWidth, kPeerHeight) {}
  ~Vp8Peer() {
    Stop();
    if (encoderReady_) vpx_codec_destroy(&encoder_);
  }

  bool Start() {
    vpx_codec_enc_cfg_t config{};
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK) return false;
    config.g_w = kPeerWidth;
    config.g_h = kPeerHeight;
    config.g_timebase = {1, 90000};
    config.g_threads = 1;
    config.g_lag_in_frames = 0;
    config.rc_end_usage = VPX_CBR;
    config.rc_target_bitrate = 500;
    config.kf_mode = VPX_KF_DISABLED;
    if (vpx_codec_enc_init(&encoder_, vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK) {
      return false;
    }
    encoderReady_ = true;
    vpx_codec_control(&encoder_, VP8E_SET_CPUUSED, -8);
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<PeerFrame> Frames() const {
    std::lock_guard<std::mutex> hold(lock_);
    return frames_;
  }

 private:
  void Run() {
    const auto step = std::chrono::microseconds(1000000 / kPeerFps);
    auto next = SteadyClock::now();
    auto lastKey = next;
    size_t requestsSeen = 0;
    for (uint32_t index = 0; running_; ++index) {
      const std::vector<testbed::PeerDatagram> received = socket_.Received();
      const size_t requests = static_cast<size_t>(
          std::count_if(received.begin(), received.end(), AsksForKeyFrame));
      const bool asked = requests > requestsSeen;
      const bool forceKey = asked && SteadyClock::now() - lastKey >= kPeerKeyFrameSpacing;
      if (forceKey) {
        requestsSeen = requests;
        lastKey = SteadyClock::now();
      }
      PeerFrame frame = Encode(index, forceKey);
      if (index > 0 || !loseFirstKey_) Send(frame);
      if (index % kPeerFps == 0) SendReport(frame.timestamp);
      {
        std::lock_guard<std::mutex> hold(lock_);
        frames_.push_back(std::move(frame));
      }
      next += step;
      std::this_thread::sleep_until(next);
    }
  }

  PeerFrame Encode(uint32_t index, bool forceKey) {
    std::vector<uint8_t> picture = pictures_.Picture(index);
    vpx_image_t image{};
    vpx_img_wrap(&image, VPX_IMG_FMT_I420, kPeerWidth, kPeerHeight, 1, picture.data());
    PeerFrame frame;
    frame.timestamp = kFirstTimestamp + index * kPeerFrameTicks;
    vpx_codec_encode(&encoder_, &image, index * kPeerFrameTicks, kPeerFrameTicks,
                     forceKey ? VPX_EFLAG_FORCE_KF : 0, VPX_DL_REALTIME);
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&encoder_, &iter)) {
      if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      const auto* data = static_cast<const uint8_t*>(packet->data.frame.buf);
      frame.bytes.assign(data, data + packet->data.frame.sz);
      frame.key = (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
    }
    return frame;
  }

  void Send(const PeerFrame& frame) {
    for (size_t at = 0; at < frame.bytes.size();) {
      const size_t size = std::min(kPeerMaxPayload, frame.bytes.size() - at);
      testbed::RtpFields rtp;
      rtp.payloadType = kVp8PayloadType;
      rtp.sequenceNumber = sequenceNumber_++;
      rtp.timestamp = frame.timestamp;
      rtp.ssrc = kPeerSsrc;
      rtp.marker = at + size == frame.bytes.size();
      const uint8_t start = at == 0 ? 0x10 : 0x00;
      if (pictureIds_) {
        rtp.payload = {static_cast<uint8_t>(0x80 | start), 0x80,
                       static_cast<uint8_t>(0x80 | (pictureId_ >> 8)),
                       static_cast<uint8_t>(pictureId_)};
      } else {
        rtp.payload = {start};
      }
      rtp.payload.insert(rtp.payload.end(), frame.bytes.begin() + static_cast<ptrdiff_t>(at),
                         frame.bytes.begin() + static_cast<ptrdiff_t>(at + size));
      socket_.SendRtp(port_, rtp);
      ++packetsSent_;
      octetsSent_ += static_cast<uint32_t>(rtp.payload.size());
      at += size;
    }
    pictureId_ = (pictureId_ + 1) & 0x7FFF;
  }

  // A sender report for the frame of `timestamp`, made now, on a wall clock hours behind ours.
  void SendReport(uint32_t timestamp) {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch() - kPeerClockBehind;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    const auto fraction =
        std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch - seconds);
    socket_.SendRaw(
        static_cast<uint16_t>(port_ + 1),
        testbed::BuildRtcpSenderReport(
            kPeerSsrc, static_cast<uint32_t>(seconds.count() + kNtpFromUnixEpoch),
            static_cast<uint32_t>((static_cast<uint64_t>(fraction.count()) << 32) / 1000000),
            timestamp, packetsSent_, octetsSent_),
        testbed::RtpPeer::kRtcp);
  }

  static constexpr uint32_t kFirstTimestamp = 0x7FFFF000;
  static constexpr int64_t kNtpFromUnixEpoch = 2208988800;
  static constexpr std::chrono::minutes kPeerClockBehind{317};

  testbed::RtpPeer& socket_;
  const uint16_t port_;
  const bool pictureIds_;
  const bool loseFirstKey_;
  const testbed::SyntheticPictureSource pictures_;
  vpx_codec_ctx_t encoder_{};
  bool encoderReady_ = false;
  uint16_t sequenceNumber_ = 65000;
  uint16_t pictureId_ = 0x7FF0;
  uint32_t packetsSent_ = 0;
  uint32_t octetsSent_ = 0;
  std::atomic<bool> running_{false};
  mutable std::mutex lock_;
  std::vector<PeerFrame> frames_;  // Guarded by lock_.
  std::thread thread_;
};

// ffmpeg's decoding of VP8 frames (an IVF file of them), one I420 picture each.
std::vector<std::vector<uint8_t>> FfmpegDecoding(const platform::test::TemporaryFolder& folder,
                                                 const std::vector<PeerFrame>& frames) {
  const std::string ivf = folder.file("peer.ivf");
  const std::string yuv = folder.file("peer.yuv");
  {
    std::ofstream out(ivf, std::ios::binary);
    const auto le = [&](uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i)));
    };
    out.write("DKIF", 4);
    le(0, 2);
    le(32, 2);
    out.write("VP80", 4);
    le(kPeerWidth, 2);
    le(kPeerHeight, 2);
    le(kPeerFps, 4);
    le(1, 4);
    le(static_cast<uint32_t>(frames.size()), 4);
    le(0, 4);
    for (size_t i = 0; i < frames.size(); ++i) {
      le(static_cast<uint32_t>(frames[i].bytes.size()), 4);
      le(static_cast<uint32_t>(i), 4);
      le(0, 4);
      out.write(reinterpret_cast<const char*>(frames[i].bytes.data()),
                static_cast<std::streamsize>(frames[i].bytes.size()));
    }
  }
  const std::string command = "ffmpeg -nostdin -loglevel error -i " + ivf +
                              " -f rawvideo -pix_fmt yuv420p -y " + yuv + " > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  const std::vector<uint8_t> all = tessaromedia::test::ReadFileBytes(yuv);
  const size_t size = platform::media::I420Size(kPeerWidth, kPeerHeight);
  std::vector<std::vector<uint8_t>> pictures;
  for (size_t at = 0; at + size <= all.size(); at += size) {
    pictures.emplace_back(all.begin() + static_cast<ptrdiff_t>(at),
                          all.begin() + static_cast<ptrdiff_t>(at + size));
  }
  return pictures;
}

struct Vp8PeerCase {
  const char* name;
  bool nack;  // the called side's receiver; the caller's has none unless the peer offers it
  bool pictureIds;
  bool loseFirstKey;
};

class VideoEngineVp8Peer : public ::testing::TestWithParam<Vp8PeerCase> {};

// Three seconds of delta frames, then the key frame the channel asked for, then delta frames only;
// or the key frame first. The channel's picture size is set as its receive codec's once the first
// picture is shown, as a call does.
TEST_P(VideoEngineVp8Peer, EveryFrameFromTheKeyFrameOnIsShownAndRequestsArePaced) {
  if (!testbed::ProgramPresent("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  constexpr size_t kFramesAfterKey = 30;
  const Vp8PeerCase& c = GetParam();
  testbed::RtpPeer socket;
  ASSERT_TRUE(socket.ok());
  const std::vector<uint16_t> ports = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
  ASSERT_EQ(ports.size(), 2u);
  PeerReceiver receiver(ports[0], ports[1], socket, c.nack);
  ASSERT_TRUE(receiver.ok());
  const DecodedPictures& decoded = receiver.decoded;
  const TimestampRenderer& renderer = receiver.renderer;

  Vp8Peer peer(socket, ports[0], c.pictureIds, c.loseFirstKey);
  const auto started = SteadyClock::now();
  ASSERT_TRUE(peer.Start());
  // The frames from the first key frame sent.
  const auto fromKey = [&] {
    const std::vector<PeerFrame> frames = peer.Frames();
    const ptrdiff_t lost = c.loseFirstKey ? 1 : 0;
    const auto key = std::find_if(frames.begin() + std::min<ptrdiff_t>(lost, frames.size()),
                                  frames.end(), [](const PeerFrame& frame) { return frame.key; });
    return std::vector<PeerFrame>(key, frames.end());
  };
  ASSERT_TRUE(WaitUntil([&] { return fromKey().size() >= kFramesAfterKey; },
                        std::chrono::seconds(30)))
      << "no key frame asked for";
  peer.Stop();
  const std::vector<PeerFrame> frames = fromKey();
  const auto holdsAll = [&](const auto& stamps) {
    return std::all_of(frames.begin(), frames.end(),
                       [&](const PeerFrame& frame) { return stamps.count(frame.timestamp) > 0; });
  };
  const bool allDecoded = WaitUntil([&] { return holdsAll(decoded.Stamps()); });
  // The renderer shows the newest due picture: once the last is shown, the others had their turn.
  WaitUntil([&] { return renderer.Stamps().count(frames.back().timestamp) > 0; });
  const int requests = receiver.observer.keyFrameRequests;
  receiver.Stop();

  platform::test::TemporaryFolder folder;
  const std::vector<std::vector<uint8_t>> reference = FfmpegDecoding(folder, frames);
  ASSERT_EQ(reference.size(), frames.size()) << "ffmpeg decodes every frame from the key frame";
  const std::map<uint32_t, std::vector<uint8_t>> pictures = decoded.Pictures();
  const std::set<uint32_t> shown = renderer.Stamps();
  std::string missed;
  size_t equal = 0;
  size_t shownCount = 0;
  size_t unshownRun = 0;
  size_t longestUnshownRun = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto picture = pictures.find(frames[i].timestamp);
    if (picture == pictures.end()) {
      missed += " " + std::to_string(i);
    } else {
      equal += picture->second == reference[i] ? 1 : 0;
    }
    const bool isShown = shown.count(frames[i].timestamp) > 0;
    shownCount += isShown ? 1 : 0;
    unshownRun = isShown ? 0 : unshownRun + 1;
    longestUnshownRun = std::max(longestUnshownRun, unshownRun);
  }
  const int requestsBefore = decoded.RequestsBeforeFirst();
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(renderer.First() - started).count();
  printf(
      "%s: %zu frames from the key frame, %zu decoded equal to ffmpeg's, %zu shown (longest run "
      "not shown %zu); %d key-frame requests in %lld ms before the first picture, %d after\n",
      c.name, frames.size(), equal, shownCount, longestUnshownRun, requestsBefore,
      static_cast<long long>(waited), requests - requestsBefore);
  EXPECT_TRUE(allDecoded) << "not decoded, from the key frame:" << missed;
  EXPECT_EQ(equal, frames.size());
  // A renderer lets a picture go that a slowed thread brings too late; it never stands still.
  if (kRealTimeFiguresMeasured) {
    EXPECT_LE(longestUnshownRun, kPeerFps / 2);
  }
  EXPECT_GE(receiver.SizesSet(), 1) << "the picture size was not set as the receive codec's";
  // Asked at once, then once per key-request period until the key frame came; not after it.
  if (c.loseFirstKey) {
    EXPECT_GE(requestsBefore, 1);
    EXPECT_LE(requestsBefore,
              2 + waited / tessaromedia::VideoCodingModuleImpl::kKeyRequestPeriodMs);
  } else {
    EXPECT_EQ(requestsBefore, 0);
  }
  EXPECT_EQ(requests, requestsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Receivers, VideoEngineVp8Peer,
    ::testing::Values(Vp8PeerCase{"called side, no picture ids", true, false, true},
                      Vp8PeerCase{"caller, picture ids", false, true, true},
                      Vp8PeerCase{"caller, key frame first", false, false, false}),
    [](const ::testing::TestParamInfo<Vp8PeerCase>& info) { return ParamName(info.param.name); });

}  // namespace
}  // namespace vietest
