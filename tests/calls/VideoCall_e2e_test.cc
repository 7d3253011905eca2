// Video calls between the device here (1001) and call_peer --media (1002), each with the real
// voice and video engines on its own virtual audio device and cameras (here the back camera, there
// the front one), through the loopback connector and its media relay: each side's camera goes to
// the other as RTP with reports both ways and is drawn in the other's remote view (and its own
// preview), a switch to voice stops the pictures while the voice goes on and a switch back brings
// them again, and the hang-up leaves neither engine holding a channel, camera or renderer. Calls
// are set up and ended on time while their displays are made or the main thread here is held.

#include <gtest/gtest.h>
#include <libyuv/rotate.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/client/CallStatisticsInfo.h"
#include "module/interface/VideoCodec.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/LatenessProbe.h"
#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/foundation/testing/UnmeasuredFigures.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/media/VideoPattern.h"
#include "platform/media/VideoPatternLook.h"
#include "platform/media/testing/HeldGlSetUp.h"
#include "servicecore/source/media/EngineMediaInterface.h"
#include "testing/connector/MediaRelay.h"
#include "testing/media/CommandOutput.h"
#include "tests/calls/VideoCallViews.h"
#include "tests/calls/VideoEngineHeld.h"
#include "tests/calls/VoiceCallEndToEnd.h"
#include "video_engine/test/FfmpegReplay.h"

namespace {

using Relay = testbed::MediaRelay;
using PatternLook = platform::media::VideoPatternLook;
using SteadyClock = std::chrono::steady_clock;

// What the relay forwarded of one side's video.
struct VideoCallFlow {
  size_t rtp = 0;
  size_t rtcp = 0;
  std::set<int> payloadTypes;
  std::set<uint32_t> ssrcs;
  SteadyClock::time_point lastRtp{};
};

// One look at a view's drawing, here or at the peer (VideoCallViews::lookLine).
struct VideoCallLook {
  PatternLook::Means means;
  bool moved = false;
  int number = -1;
  bool drawn = false;
};

// What tshark reads in the relay's capture of a call's video, each way ([0] towards the caller,
// [1] towards the called party): payload types, SSRCs and RTCP packet types ("200", or "205/1"
// with the feedback format).
struct VideoCallCapture {
  std::set<std::string> payloadTypes[2];
  std::set<std::string> ssrcs[2];
  std::map<std::string, size_t> rtcp[2];
  size_t rtp[2] = {0, 0};
  size_t malformed = 0;
  bool read = false;
};

std::vector<std::string> VideoCallSplit(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// `ports`: the relay's RTP ports of the call's video towards the caller and the called party.
VideoCallCapture VideoCallReadCapture(const std::string& path, const uint16_t (&ports)[2]) {
  std::string command = "tshark -r " + path;
  std::string filter;
  for (uint16_t port : ports) {
    command += " -d udp.port==" + std::to_string(port) +
               ",rtp -d udp.port==" + std::to_string(port + 1) + ",rtcp";
    filter += std::string(filter.empty() ? "" : " || ") + "udp.dstport==" + std::to_string(port) +
              " || udp.dstport==" + std::to_string(port + 1);
  }
  command += " -Y '" + filter +
             "' -T fields -E separator=';' -E occurrence=a -e udp.dstport -e rtp.p_type"
             " -e rtp.ssrc -e rtcp.pt -e rtcp.rtpfb.fmt -e _ws.malformed 2>/dev/null";
  VideoCallCapture capture;
  const std::optional<std::string> output = testbed::CommandOutput(command);
  if (!output) return capture;
  capture.read = true;
  std::istringstream lines(*output);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields = VideoCallSplit(line, ';');
    fields.resize(6);
    const int port = std::atoi(fields[0].c_str());
    const int to = port == ports[0] || port == ports[0] + 1 ? 0 : 1;
    if (!fields[1].empty()) {
      ++capture.rtp[to];
      capture.payloadTypes[to].insert(fields[1]);
      capture.ssrcs[to].insert(fields[2]);
    }
    // The feedback formats follow the feedback packets of a compound in order.
    const std::vector<std::string> formats = VideoCallSplit(fields[4], ',');
    size_t next = 0;
    for (const std::string& type : VideoCallSplit(fields[3], ',')) {
      const bool feedback = type == "205" && next < formats.size();
      ++capture.rtcp[to][feedback ? type + "/" + formats[next++] : type];
    }
    capture.malformed += fields[5].empty() ? 0 : 1;
  }
  return capture;
}

// The camera's picture `number` of its 640 x 480 pattern, turned `turn` quarters clockwise as the
// camera turned it.
std::vector<uint8_t> VideoCallTurnedPattern(const std::vector<uint32_t>& colours, int number,
                                            int turn) {
  constexpr int kWidth = 640;
  constexpr int kHeight = 480;
  const std::vector<uint8_t> upright =
      platform::media::VideoPatternFrame(kWidth, kHeight, colours, static_cast<uint32_t>(number));
  if (turn == 0) return upright;
  const bool sideways = turn % 2 == 1;
  const int width = sideways ? kHeight : kWidth;
  const int height = sideways ? kWidth : kHeight;
  std::vector<uint8_t> turned(upright.size());
  const uint8_t* y = upright.data();
  const uint8_t* u = y + kWidth * kHeight;
  const uint8_t* v = u + kWidth * kHeight / 4;
  uint8_t* toY = turned.data();
  uint8_t* toU = toY + width * height;
  uint8_t* toV = toU + width * height / 4;
  const libyuv::RotationMode mode = turn == 1   ? libyuv::kRotate90
                                    : turn == 2 ? libyuv::kRotate180
                                                : libyuv::kRotate270;
  libyuv::I420Rotate(y, kWidth, u, kWidth / 2, v, kWidth / 2, toY, width, toU, width / 2, toV,
                     width / 2, kWidth, kHeight, mode);
  return turned;
}

VideoCallLook VideoCallLookOf(const std::string& line) {
  VideoCallLook look;
  std::istringstream fields(line);
  int moved = 0;
  look.drawn = static_cast<bool>(fields >> look.means.y >> look.means.u >> look.means.v >> moved >>
                                 look.number);
  look.moved = moved != 0;
  return look;
}

class VideoCallEndToEnd : public voicecall::VoiceCallEndToEnd {
 protected:
  static constexpr int64_t kVideo = 1;
  static constexpr int64_t kVoice = 0;
  // The camera's third capability: 480 x 640, a phone held upright filming the 640 x 480 preset.
  static constexpr int64_t kCapability = 2;
  static constexpr int64_t kFrameRate = 15;
  static constexpr uint64_t kNotRotated = 1;
  static constexpr int64_t kVp8Switch = 7;  // the call manager's codec number of VP8
  static constexpr int kVp8PayloadType = 120;
  static constexpr int kH264PayloadType = 96;

  void SetUp() override {
    VoiceCallEndToEnd::SetUp();
    platform::AVCaptureDevice::resetForTest();
    views_ = std::make_unique<videocall::VideoCallViews>();
  }
  // The views go after the engines, which draw into them.
  void TearDown() override {
    VoiceCallEndToEnd::TearDown();
    views_.reset();
  }

  VideoCallFlow flow(const std::string& callid, bool fromCaller, Relay::Media media) {
    VideoCallFlow flow;
    for (const Relay::Datagram& datagram : server_.media()->Datagrams(callid)) {
      if (datagram.fromCaller != fromCaller || datagram.media != media) continue;
      const std::vector<uint8_t>& bytes = datagram.bytes;
      if (datagram.rtcp) {
        ++flow.rtcp;
        continue;
      }
      if (bytes.size() < 12) continue;
      ++flow.rtp;
      flow.lastRtp = datagram.arrived;
      flow.payloadTypes.insert(bytes[1] & 0x7F);
      flow.ssrcs.insert(static_cast<uint32_t>(bytes[8]) << 24 | bytes[9] << 16 | bytes[10] << 8 |
                        bytes[11]);
    }
    return flow;
  }
  // Waits until each side's video RTP grew by `count` datagrams from the counts given, pumping
  // the main run loop meanwhile (the camera here is sized on it).
  bool videoGrows(const std::string& callid, size_t fromHere, size_t fromThere, size_t count,
                  std::chrono::milliseconds limit) {
    return pumpUntil(
        [&] {
          return flow(callid, true, Relay::Media::kVideo).rtp >= fromHere + count &&
                 flow(callid, false, Relay::Media::kVideo).rtp >= fromThere + count;
        },
        limit);
  }

  // A video call from here that the peer answered as video; its id. Both sides draw into their
  // views; with `h264` neither offers VP8.
  std::string answeredVideoCall(bool h264 = false) {
    if (calls_->selectCamera(0, kCapability, kFrameRate, kNotRotated) != 0 ||
        !ask("camera 1 " + std::to_string(kCapability) + " " + std::to_string(kFrameRate)) ||
        calls_->setVideoView(views_->remote.get(), views_->local.get()) != 0 ||
        !ask("videoviews")) {
      ADD_FAILURE() << "no camera or views";
      return "";
    }
    if (h264) {
      calls_->setCodecEnabledWithCodec(kVp8Switch, false);
      if (!ask("codec " + std::to_string(kVp8Switch) + " 0")) return "";
    }
    const std::string callid = calls_->makeCallWithType(kVideo, "1002");
    if (callid.empty() || !peerEvent("incoming " + callid + " 1001 ") ||
        !ask("accept " + callid + " " + std::to_string(kVideo)) ||
        !heard("event " + callid + " 4 0")) {
      ADD_FAILURE() << "the video call " << callid << " was not answered";
      return "";
    }
    return callid;
  }

  // The peer's video packets sent and received in the call.
  std::pair<uint64_t, uint64_t> peerVideoFigures(const std::string& callid) {
    std::istringstream figures(answer("videostats " + callid, "videostats"));
    uint64_t sent = 0;
    uint64_t received = 0;
    figures >> sent >> received;
    return {sent, received};
  }

  // A look at a view here or at the peer.
  VideoCallLook lookAt(bool here, bool remote) {
    if (here) return VideoCallLookOf(views_->lookLine(remote));
    return VideoCallLookOf(
        answer(std::string("videolook ") + (remote ? "remote" : "local"), "videolook"));
  }
  // Waits until a view shows the named camera pattern: two looks 250 ms apart near its means,
  // the second one moved against the first. The preview shows the camera's still frame: it is
  // known by its means alone.
  bool showsPattern(
      bool here, bool remote, const char* pattern,
      std::chrono::milliseconds limit = platform::test::GuardOfWait(std::chrono::seconds(10))) {
    const PatternLook::Means wanted = *PatternLook::patternMeans(pattern);
    VideoCallLook last;
    bool nearBefore = false;
    SteadyClock::time_point looked{};
    const bool shown = pumpUntil(
        [&] {
          if (SteadyClock::now() - looked < std::chrono::milliseconds(250)) return false;
          looked = SteadyClock::now();
          last = lookAt(here, remote);
          const bool near = last.drawn && PatternLook::near(last.means, wanted);
          const bool passed = near && (!remote || (nearBefore && last.moved));
          nearBefore = near;
          return passed;
        },
        limit);
    if (!shown) {
      ADD_FAILURE() << (here ? "here" : "at the peer")
                    << (remote ? " the remote view" : " the preview") << " shows means "
                    << last.means.y << " " << last.means.u << " " << last.means.v << " (moved "
                    << last.moved << "), not " << pattern << "'s " << wanted.y << " " << wanted.u
                    << " " << wanted.v;
    }
    return shown;
  }

  // The far camera's pictures drawn here in `span`: their frame numbers, one look per main-loop
  // pass; `longestGap` gets the longest time between two looks.
  std::set<int> numbersDrawnHere(std::chrono::milliseconds span,
                                 std::chrono::microseconds& longestGap) {
    std::set<int> numbers;
    const SteadyClock::time_point end = SteadyClock::now() + span;
    std::optional<SteadyClock::time_point> looked;
    pumpUntil(
        [&] {
          const SteadyClock::time_point now = SteadyClock::now();
          if (looked) {
            longestGap = std::max(
                longestGap, std::chrono::duration_cast<std::chrono::microseconds>(now - *looked));
          }
          looked = now;
          const std::shared_ptr<UIImage> drawn =
              platform::uikit::Snapshot::imageOfView(*views_->remote);
          if (drawn) numbers.insert(videocall::VideoCallViews::numberIn(*drawn));
          return SteadyClock::now() >= end;
        },
        span + std::chrono::seconds(10));
    return numbers;
  }

  // Over 5 s the remote view here shows the far camera's pictures at its pace of 12 a second
  // (the numbers it filmed in between, its first and last shown, at least 11 a second), and of
  // those pictures at least the share `shown`. Both are real-time figures: under a sanitizer the
  // view only shows new pictures, and when they fell short while the far camera, this process's
  // threads or the looks here ran more than a drawing (1/15 s) behind, they were not measured
  // and the test is reported skipped.
  void expectShownAtTheCamerasPace(const char* what, double shown) {
    constexpr int kSeconds = 5;
    constexpr std::chrono::microseconds kDrawing(1000000 / 15);
    (void)answer("cameralate", "cameralate");  // from here on
    platform::test::LatenessProbe probe;
    std::chrono::microseconds longestGap{0};
    std::set<int> numbers = numbersDrawnHere(std::chrono::seconds(kSeconds), longestGap);
    probe.stop();
    const std::chrono::microseconds cameraLate(
        std::atoll(answer("cameralate", "cameralate").c_str()));
    numbers.erase(-1);
    ASSERT_GE(numbers.size(), 2u);
    const int filmed = *numbers.rbegin() - *numbers.begin() + 1;
    printf("%s: %zu of the %d pictures filmed in %d s drawn (%.1f filmed a second)\n", what,
           numbers.size(), filmed, kSeconds, static_cast<double>(filmed) / kSeconds);
    printf(
        "the far camera up to %.1f ms late, this process's threads %.1f ms, looks %.1f ms apart\n",
        static_cast<double>(cameraLate.count()) / 1000,
        static_cast<double>(probe.longest().count()) / 1000,
        static_cast<double>(longestGap.count()) / 1000);
    const bool atThePace = static_cast<double>(filmed) / kSeconds >= 11.0;
    const bool most = static_cast<double>(numbers.size()) >= shown * filmed;
    if (platform::test::kRealTimeFiguresMeasured &&
        ((atThePace && most) ||
         platform::test::PicturesKeptPace(std::max({cameraLate, probe.longest(), longestGap}),
                                          kDrawing, "the pictures drawn at the camera's pace"))) {
      EXPECT_GE(static_cast<double>(filmed) / kSeconds, 11.0);
      EXPECT_GE(static_cast<double>(numbers.size()), shown * filmed);
    }
  }

  // Neither engine holds a channel, camera or renderer once the call ended (the engines let go
  // on their own threads: waited for).
  void nothingHeldAfterTheCall() {
    videocall::VideoEngineHeld here;
    EXPECT_TRUE(pumpUntil(
        [&] {
          here = videocall::HeldByVideoEngine();
          return here.channels == 0 && here.captures == 0 && here.renderers == 0;
        },
        std::chrono::seconds(10)))
        << "held here: " << here.text();
    std::string there;
    EXPECT_TRUE(pumpUntil(
        [&] {
          there = answer("videoheld", "videoheld");
          return there == "0 0 0";
        },
        std::chrono::seconds(10)))
        << "held at the peer: " << there;
  }

  // tshark reads the relay's capture of the call's video as RTP of `payloadType` with one SSRC
  // each way and RTCP reports each way, with NACKs when `lossy`.
  void readsAsRtpAndRtcp(const std::string& callid, int payloadType, bool lossy) {
    if (!testbed::ProgramPresent("tshark")) return;
    const uint16_t ports[2] = {server_.media()->PortOf(callid, true, Relay::Media::kVideo),
                               server_.media()->PortOf(callid, false, Relay::Media::kVideo)};
    const VideoCallCapture capture = VideoCallReadCapture(capturePath(), ports);
    ASSERT_TRUE(capture.read);
    EXPECT_EQ(capture.malformed, 0u);
    for (int to = 0; to < 2; ++to) {
      SCOPED_TRACE(to == 0 ? "towards here" : "towards the peer");
      EXPECT_GT(capture.rtp[to], 30u);
      EXPECT_EQ(capture.payloadTypes[to], std::set<std::string>{std::to_string(payloadType)});
      EXPECT_EQ(capture.ssrcs[to].size(), 1u);
      EXPECT_GT(capture.rtcp[to].count("200") + capture.rtcp[to].count("201"), 0u) << "reports";
      if (lossy) {
        EXPECT_GT(capture.rtcp[to].count("205/1"), 0u) << "NACK";
      }
    }
  }

  // A video call with pictures both ways in `payloadType`, each camera drawn in the other's
  // remote view and its own preview, some 12 pictures a second shown, then hung up.
  void picturesCrossBothWays(bool h264) {
    start();
    const std::string callid = answeredVideoCall(h264);
    ASSERT_FALSE(callid.empty());
    // Some 12 pictures a second each way: 60 datagrams take a few seconds at least.
    ASSERT_TRUE(videoGrows(callid, 0, 0, 60, platform::test::GuardOfWait(std::chrono::seconds(30))))
        << flow(callid, true, Relay::Media::kVideo).rtp << " "
        << flow(callid, false, Relay::Media::kVideo).rtp;
    ASSERT_TRUE(pumpUntil([&] {
      return flow(callid, true, Relay::Media::kVideo).rtcp > 0 &&
             flow(callid, false, Relay::Media::kVideo).rtcp > 0;
    }));
    for (bool fromCaller : {true, false}) {
      SCOPED_TRACE(fromCaller ? "from here" : "from the peer");
      const VideoCallFlow video = flow(callid, fromCaller, Relay::Media::kVideo);
      EXPECT_EQ(video.ssrcs.size(), 1u);
      EXPECT_EQ(video.payloadTypes, std::set<int>{h264 ? kH264PayloadType : kVp8PayloadType});
    }
    // Each engine received what the other sent.
    pumpUntil([&] {
      const std::shared_ptr<CallStatisticsInfo> here =
          calls_->getCallStatisticsWithCallid(callid, 1);
      return here && here->rlPacketsReceived > 30;
    });
    const std::shared_ptr<CallStatisticsInfo> here = calls_->getCallStatisticsWithCallid(callid, 1);
    ASSERT_TRUE(here);
    EXPECT_GT(here->rlPacketsReceived, 30u);
    EXPECT_GT(here->rlPacketsSent, 30u);
    std::pair<uint64_t, uint64_t> peer;
    pumpUntil([&] {
      peer = peerVideoFigures(callid);
      return peer.first > 30 && peer.second > 30;
    });
    EXPECT_GT(peer.first, 30u);
    EXPECT_GT(peer.second, 30u);

    // Each side draws the other's camera in its remote view and its own in its preview.
    EXPECT_TRUE(showsPattern(/*here=*/true, /*remote=*/true, "front"));
    EXPECT_TRUE(showsPattern(/*here=*/true, /*remote=*/false, "back"));
    EXPECT_TRUE(showsPattern(/*here=*/false, /*remote=*/true, "back"));
    EXPECT_TRUE(showsPattern(/*here=*/false, /*remote=*/false, "front"));
    // The phone's camera films 12 pictures a second (numbered in turn); the remote view, drawn
    // 15 times a second from the latest picture, shows most of them (a picture that arrives
    // within one drawing of the next is never drawn).
    expectShownAtTheCamerasPace(h264 ? "H.264" : "VP8", 0.7);

    readsAsRtpAndRtcp(callid, h264 ? kH264PayloadType : kVp8PayloadType, /*lossy=*/false);
    // The peer's pictures as they reached here, replayed to ffmpeg, decode to its camera's.
    if (testbed::ProgramPresent("ffmpeg")) {
      std::vector<std::vector<uint8_t>> packets;
      for (const Relay::Datagram& datagram : server_.media()->Datagrams(callid)) {
        if (!datagram.fromCaller && datagram.media == Relay::Media::kVideo && !datagram.rtcp) {
          packets.push_back(datagram.bytes);
        }
      }
      constexpr uint32_t kWidth = videocall::VideoCallViews::kRemoteWidth;
      constexpr uint32_t kHeight = videocall::VideoCallViews::kRemoteHeight;
      const std::vector<std::vector<uint8_t>> pictures = vietest::ReplayToFfmpeg(
          folder_, packets, h264 ? tessaromedia::kVideoCodecH264 : tessaromedia::kVideoCodecVP8,
          kWidth, kHeight);
      const std::vector<uint32_t> colours =
          *platform::AVCaptureDevice::namedPatternColours("front");
      double sum = 0;
      std::set<int> numbers;
      for (const std::vector<uint8_t>& picture : pictures) {
        int turn = 0;
        const int number =
            videocall::VideoCallViews::numberIn(picture.data(), kWidth, kHeight, &turn);
        numbers.insert(number);
        const std::vector<uint8_t> source = VideoCallTurnedPattern(colours, number, turn);
        sum += testbed::I420PsnrOf(source.data(), picture.data(), kWidth, kHeight);
      }
      const double psnr = pictures.empty() ? 0 : sum / static_cast<double>(pictures.size());
      numbers.erase(-1);
      const int sent = numbers.empty() ? 0 : *numbers.rbegin() - *numbers.begin() + 1;
      printf("ffmpeg decoded %zu pictures (%zu of the %d numbers sent), mean PSNR %.1f dB\n",
             pictures.size(), numbers.size(), sent, psnr);
      // Replayed faster than real time, some packets may be dropped by ffmpeg's socket; the
      // pictures it decodes are whole.
      EXPECT_GE(numbers.size() * 2, static_cast<size_t>(sent));
      EXPECT_GT(sent, 30);
      EXPECT_GE(psnr, 28.0);
    }

    ASSERT_EQ(calls_->releaseCall(callid), 0);
    ASSERT_TRUE(peerEvent("status " + callid + " 11 "));
    nothingHeldAfterTheCall();
    // The call's camera is free again here.
    EngineMediaInterface media;
    char name[256] = {};
    char id[256] = {};
    ASSERT_EQ(media.ECMedia_get_capture_device(0, name, sizeof name, id, sizeof id), 0);
    int device = -1;
    EXPECT_TRUE(pumpUntil([&] {
      return media.ECMedia_allocate_capture_device(id, static_cast<int>(strlen(id)), device) == 0;
    }));
    EXPECT_EQ(media.ECMedia_stop_capture(device), 0);
  }

  // When the connector received the call event `callevent` of `callid` from `account`, the first
  // one at or after `after`; none when it did not.
  std::optional<SteadyClock::time_point> arrivalOf(const std::string& account,
                                                   const std::string& callid, uint32_t callevent,
                                                   SteadyClock::time_point after = {}) {
    for (const testbed::ConnectorServer::Received& request :
         server_.requests(kMsgTypeCallEventData)) {
      CallEventDataInner event;
      if (request.account != account || request.arrived < after ||
          !testbed::WireClient::parseLengthDelimited(request.body, &event) ||
          event.callid() != callid || event.callevent() != callevent) {
        continue;
      }
      return request.arrived;
    }
    return std::nullopt;
  }

  static int64_t msBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
  }

  // When the relay had the first RTP of `media` of `callid` from the caller or the callee.
  std::optional<SteadyClock::time_point> firstRtp(const std::string& callid, bool fromCaller,
                                                  Relay::Media media) {
    for (const Relay::Datagram& datagram : server_.media()->Datagrams(callid)) {
      if (datagram.fromCaller == fromCaller && datagram.media == media && !datagram.rtcp) {
        return datagram.arrived;
      }
    }
    return std::nullopt;
  }

  // How long after the peer's BYE of `callid` reached the server the answer from here reached
  // it (pumping the main run loop while it has not yet); none when either did not come.
  std::optional<int64_t> byeAnsweredMs(const std::string& callid) {
    const std::optional<SteadyClock::time_point> bye = arrivalOf("1002", callid, wireoffer::kBye);
    if (!bye) return std::nullopt;
    std::optional<SteadyClock::time_point> answered;
    // The release is reported as the BYE's answer is queued to go: it reaches the server later.
    pumpUntil([&] {
      answered = arrivalOf("1001", callid, wireoffer::kAnswer, *bye);
      return answered.has_value();
    });
    if (!answered) return std::nullopt;
    return msBetween(*bye, *answered);
  }

  // The peer hangs up `callid` `after` it has the call answered, on a thread of its own, so that
  // the main thread here may do as it likes meanwhile. Join before reading `hungUp`.
  std::thread hangUpThereOnceAnswered(const std::string& callid, bool& hungUp,
                                      std::chrono::milliseconds after = {}) {
    return std::thread([this, callid, &hungUp, after] {
      hungUp = peer_->awaitRecord("event", "status " + callid + " 4 ", 1, kPatience);
      std::this_thread::sleep_for(after);
      hungUp = hungUp && ask("release " + callid + " 0");
    });
  }

  std::unique_ptr<videocall::VideoCallViews> views_;
};

TEST_F(VideoCallEndToEnd, EachCameraReachesTheOtherSideAndTheHangUpFreesTheCamera) {
  picturesCrossBothWays(/*h264=*/false);
}

TEST_F(VideoCallEndToEnd, AnH264CallDrawsEachCameraOnTheOtherSide) {
  picturesCrossBothWays(/*h264=*/true);
}

// Mesa's set-up of a display took seconds on a busy machine, and the call waited for it. With every
// display set-up here held for seconds, each video call, placed here or by the peer, VP8 and
// H.264, is reported answered here within half a second of the peer's 200 OK (a call placed here)
// and the peer's BYE, sent as soon as the peer has the call answered, is answered within half a
// second; the ended call leaves nothing held, its display never made.
TEST_F(VideoCallEndToEnd, CallsAreAnsweredAndEndedOnTimeWhileTheirDisplaysAreMade) {
  constexpr auto kHeld = std::chrono::seconds(5);
  constexpr int64_t kBoundMs = 500;
  start();
  ASSERT_EQ(calls_->selectCamera(0, kCapability, kFrameRate, kNotRotated), 0);
  ASSERT_TRUE(ask("camera 1 " + std::to_string(kCapability) + " " + std::to_string(kFrameRate)));
  ASSERT_EQ(calls_->setVideoView(views_->remote.get(), views_->local.get()), 0);
  ASSERT_TRUE(ask("videoviews"));
  for (bool h264 : {false, true}) {
    if (h264) {
      calls_->setCodecEnabledWithCodec(kVp8Switch, false);
      ASSERT_TRUE(ask("codec " + std::to_string(kVp8Switch) + " 0"));
    }
    for (bool placedHere : {true, false}) {
      SCOPED_TRACE(std::string(h264 ? "H.264" : "VP8") +
                   (placedHere ? ", placed here" : ", placed there"));
      platform::media::test::HeldGlSetUp held(kHeld);
      const platform::test::ThreadWaits callThreads("CallEventProc");
      std::string callid;
      if (placedHere) {
        callid = calls_->makeCallWithType(kVideo, "1002");
        ASSERT_TRUE(peerEvent("incoming " + callid + " 1001 "));
        ASSERT_TRUE(ask("accept " + callid + " " + std::to_string(kVideo)));
      } else {
        callid = answer("call " + std::to_string(kVideo) + " 1001", "callid");
        ASSERT_TRUE(heard("incoming " + callid + " 1002 "));
        ASSERT_EQ(calls_->acceptCall(callid, kVideo), 0);
      }
      // The peer hangs up as soon as it has the call answered, while the main thread here runs.
      bool hungUp = false;
      std::thread farEnd = hangUpThereOnceAnswered(callid, hungUp);
      std::optional<SteadyClock::time_point> answered;
      const bool ended = pumpUntil([&] {
        if (!answered && delegate_->has("event " + callid + " 4 ")) answered = SteadyClock::now();
        return delegate_->has("event " + callid + " 11 ");
      });
      farEnd.join();
      ASSERT_TRUE(hungUp);
      ASSERT_TRUE(ended && answered) << linesOf(callid);
      const std::optional<int64_t> byeMs = byeAnsweredMs(callid);
      ASSERT_TRUE(byeMs) << linesOf(callid);
      const std::optional<SteadyClock::time_point> ok =
          arrivalOf("1002", callid, wireoffer::kAnswer);
      ASSERT_TRUE(ok || !placedHere);
      const int64_t answerMs = placedHere ? msBetween(*ok, *answered) : 0;
      if (placedHere) {
        printf("answer reported %lld ms after the 200 OK\n", static_cast<long long>(answerMs));
      }
      printf("the BYE answered after %lld ms, %d display set-ups held\n",
             static_cast<long long>(*byeMs), held.begun());
      if (platform::test::kRealTimeFiguresMeasured &&
          platform::test::ThreadsGotHalfACpu(callThreads.sinceStart(),
                                             "the answer's and the BYE's delays")) {
        EXPECT_LT(answerMs, kBoundMs) << "the answer reported late";
        EXPECT_LT(*byeMs, kBoundMs) << "the BYE answered late";
      }
      EXPECT_EQ(held.ranOut(), 0) << "a display set-up was waited for";
      nothingHeldAfterTheCall();
    }
  }
}

// The main thread may be busy for seconds (a screen being built, a long block) or not run its
// loop at all for a while. A video call, VP8 or H.264, placed here or by the peer, is set up
// meanwhile: its audio starts here within half a second of the answer's last message (the peer's
// 200 OK for a call placed here, its ACK for one placed there), as the answer is reported to the
// application, and the peer's BYE, sent a second after the peer has the call answered, is
// answered within half a second, whatever the main thread does.
TEST_F(VideoCallEndToEnd, CallsAreSetUpAndEndedOnTimeWhileTheMainThreadIsHeld) {
  constexpr auto kHeld = std::chrono::seconds(3);
  constexpr int64_t kBoundMs = 500;
  struct Case {
    const char* what;
    bool h264;
    bool placedHere;
    bool heldInALoopBlock;  // else the main thread does not run its loop meanwhile
  };
  const Case cases[] = {
      {"VP8, placed here, a block of the main loop sleeps", false, true, true},
      {"VP8, placed there, the main loop is not run", false, false, false},
      {"H.264, placed here, the main loop is not run", true, true, false},
      {"H.264, placed there, a block of the main loop sleeps", true, false, true},
  };
  start();
  // The process's first video call sets up once what later calls share (codec libraries, the
  // camera and display layers): on a busy machine its audio started 300-550 ms after the 200 OK,
  // a later call's 75-275 ms, whatever the main thread did. It is made here, so that the calls
  // below show what the main thread costs them.
  const std::string first = answeredVideoCall();
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(calls_->releaseCall(first), 0);
  ASSERT_TRUE(peerEvent("status " + first + " 11 "));
  nothingHeldAfterTheCall();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.h264) {
      calls_->setCodecEnabledWithCodec(kVp8Switch, false);
      ASSERT_TRUE(ask("codec " + std::to_string(kVp8Switch) + " 0"));
    }
    const platform::test::ThreadWaits callThreads("CallEventProc");
    std::string callid;
    if (c.placedHere) {
      callid = calls_->makeCallWithType(kVideo, "1002");
      ASSERT_TRUE(peerEvent("incoming " + callid + " 1001 "));
    } else {
      callid = answer("call " + std::to_string(kVideo) + " 1001", "callid");
      ASSERT_TRUE(heard("incoming " + callid + " 1002 "));
    }
    // The main thread is held from just before the answer.
    if (c.heldInALoopBlock) {
      platform::RunLoop::main().post([kHeld] { std::this_thread::sleep_for(kHeld); });
    }
    if (c.placedHere) {
      ASSERT_TRUE(ask("accept " + callid + " " + std::to_string(kVideo)));
    } else {
      ASSERT_EQ(calls_->acceptCall(callid, kVideo), 0);
    }
    bool hungUp = false;
    std::thread farEnd = hangUpThereOnceAnswered(callid, hungUp, std::chrono::seconds(1));
    if (!c.heldInALoopBlock) std::this_thread::sleep_for(kHeld);
    const bool ended = pumpUntil([&] { return delegate_->has("event " + callid + " 11 "); });
    farEnd.join();
    ASSERT_TRUE(hungUp);
    ASSERT_TRUE(ended) << linesOf(callid);
    const std::optional<int64_t> byeMs = byeAnsweredMs(callid);
    ASSERT_TRUE(byeMs) << linesOf(callid);
    const std::optional<SteadyClock::time_point> answered =
        arrivalOf("1002", callid, c.placedHere ? wireoffer::kAnswer : wireoffer::kAck);
    const std::optional<SteadyClock::time_point> audio =
        firstRtp(callid, /*fromCaller=*/c.placedHere, Relay::Media::kAudio);
    ASSERT_TRUE(answered);
    const int64_t audioMs = audio ? msBetween(*answered, *audio) : -1;
    printf("%s: the audio from here started %lld ms after the %s, the BYE answered after %lld ms\n",
           c.what, static_cast<long long>(audioMs), c.placedHere ? "200 OK" : "ACK",
           static_cast<long long>(*byeMs));
    if (platform::test::kRealTimeFiguresMeasured &&
        platform::test::ThreadsGotHalfACpu(callThreads.sinceStart(),
                                           "the audio's start and the BYE's delay")) {
      EXPECT_TRUE(audio) << "the call ended before its audio started";
      EXPECT_LT(audioMs, kBoundMs) << "the call's media started late";
      EXPECT_LT(*byeMs, kBoundMs) << "the BYE answered late";
    }
    nothingHeldAfterTheCall();
  }
}

TEST_F(VideoCallEndToEnd, AtFivePercentLossNacksRepairThePicturesAndTheyKeepComing) {
  server_.media()->SetLoss(Relay::Media::kVideo, 0.05, /*seed=*/57);
  start();
  const std::string callid = answeredVideoCall();
  ASSERT_FALSE(callid.empty());
  ASSERT_TRUE(videoGrows(callid, 0, 0, 60, platform::test::GuardOfWait(std::chrono::seconds(30))));
  ASSERT_TRUE(showsPattern(/*here=*/true, /*remote=*/true, "front"));
  ASSERT_TRUE(showsPattern(/*here=*/false, /*remote=*/true, "back"));
  expectShownAtTheCamerasPace("at 5 % loss", 0.7);
  // Each side sends lost packets again when asked: they pass the relay after later ones.
  for (bool fromCaller : {true, false}) {
    SCOPED_TRACE(fromCaller ? "from here" : "from the peer");
    std::optional<uint16_t> newest;
    size_t packets = 0;
    size_t late = 0;
    for (const Relay::Datagram& datagram : server_.media()->Datagrams(callid)) {
      if (datagram.fromCaller != fromCaller || datagram.media != Relay::Media::kVideo ||
          datagram.rtcp || datagram.bytes.size() < 12) {
        continue;
      }
      ++packets;
      const auto sequence = static_cast<uint16_t>(datagram.bytes[2] << 8 | datagram.bytes[3]);
      if (newest && static_cast<int16_t>(sequence - *newest) < 0) {
        ++late;
      } else {
        newest = sequence;
      }
    }
    printf("%zu video packets, %zu sent again\n", packets, late);
    EXPECT_GT(late, 0u);
  }
  printf("at 5 %% loss: %zu video packets lost\n", server_.media()->LostCount(callid));
  EXPECT_GT(server_.media()->LostCount(callid), 0u);
  readsAsRtpAndRtcp(callid, kVp8PayloadType, /*lossy=*/true);
  ASSERT_EQ(calls_->releaseCall(callid), 0);
}

TEST_F(VideoCallEndToEnd, ASwitchToVoiceStopsThePicturesAndBackBringsThem) {
  start();
  const std::string callid = answeredVideoCall();
  ASSERT_FALSE(callid.empty());
  ASSERT_TRUE(videoGrows(callid, 0, 0, 30, platform::test::GuardOfWait(std::chrono::seconds(30))));
  ASSERT_TRUE(showsPattern(/*here=*/true, /*remote=*/true, "front"));

  ASSERT_EQ(calls_->requestSwitchCallMediaType(callid, kVoice), 0);
  ASSERT_TRUE(peerEvent("switchRequest " + callid + " " + std::to_string(kVoice)));
  const SteadyClock::time_point toVoice = SteadyClock::now();
  ASSERT_TRUE(ask("respond " + callid + " " + std::to_string(kVoice)));
  // Within a second (a plain-build figure) no picture moves either way, while the voice goes on.
  pumpWhileDraining([&] {
    return flow(callid, true, Relay::Media::kVideo).rtp +
           flow(callid, false, Relay::Media::kVideo).rtp;
  });
  const VideoCallFlow stoppedHere = flow(callid, true, Relay::Media::kVideo);
  const VideoCallFlow stoppedThere = flow(callid, false, Relay::Media::kVideo);
  const size_t voiceHere = flow(callid, true, Relay::Media::kAudio).rtp;
  EXPECT_FALSE(videoGrows(callid, stoppedHere.rtp, stoppedThere.rtp, 1, std::chrono::seconds(2)));
  for (const VideoCallFlow* stopped : {&stoppedHere, &stoppedThere}) {
    if (platform::test::kRealTimeFiguresMeasured) {
      EXPECT_LE(stopped->lastRtp - toVoice, std::chrono::seconds(1))
          << std::chrono::duration_cast<std::chrono::milliseconds>(stopped->lastRtp - toVoice)
                 .count()
          << " ms after the answer";
    }
  }
  EXPECT_GT(flow(callid, true, Relay::Media::kAudio).rtp, voiceHere + 20);

  ASSERT_EQ(calls_->requestSwitchCallMediaType(callid, kVideo), 0);
  ASSERT_TRUE(peerEvent("switchRequest " + callid + " " + std::to_string(kVideo)));
  const int frozen = videocall::VideoCallViews::drawnNumber(
      videocall::VideoCallViews::look(*views_->remote).value_or(videocall::VideoCallViews::Look{}));
  const SteadyClock::time_point toVideo = SteadyClock::now();
  ASSERT_TRUE(ask("respond " + callid + " " + std::to_string(kVideo)));
  // Within two seconds the far camera's new pictures are drawn here again (a real-time figure: a
  // sanitizer build waits longer).
  int number = frozen;
  EXPECT_TRUE(pumpUntil(
      [&] {
        const std::optional<videocall::VideoCallViews::Look> look =
            videocall::VideoCallViews::look(*views_->remote);
        number = look ? videocall::VideoCallViews::drawnNumber(*look) : -1;
        return look && number != frozen &&
               PatternLook::near(look->means, *PatternLook::patternMeans("front"));
      },
      platform::test::GuardOfWait(std::chrono::seconds(2))))
      << "still picture " << number << " (" << frozen << " before the switch)";
  printf("back to video: a new picture drawn %lld ms after the answer\n",
         static_cast<long long>(
             std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - toVideo)
                 .count()));
  EXPECT_TRUE(videoGrows(callid, stoppedHere.rtp, stoppedThere.rtp, 10,
                         platform::test::GuardOfWait(std::chrono::seconds(5))));
  ASSERT_EQ(calls_->releaseCall(callid), 0);
}

}  // namespace
