// Video calls between the device here (1001) and call_peer --media (1002), each with the real
// voice and video engines on its own virtual audio device and cameras (here the back camera, there
// the front one), through the loopback connector and its media relay: each side's camera goes to
// the other as RTP with reports both ways, a switch to voice stops the pictures while the voice
// goes on and a switch back brings them again, and the hang-up leaves the engines here without the
// call's camera.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/client/CallStatisticsInfo.h"
#include "servicecore/source/media/EngineMediaInterface.h"
#include "testing/connector/MediaRelay.h"
#include "tests/calls/VoiceCallEndToEnd.h"

namespace {

using Relay = testbed::MediaRelay;

// What the relay forwarded of one side's video.
struct VideoCallFlow {
  size_t rtp = 0;
  size_t rtcp = 0;
  std::set<int> payloadTypes;
  std::set<uint32_t> ssrcs;
};

class VideoCallEndToEnd : public voicecall::VoiceCallEndToEnd {
 protected:
  static constexpr int64_t kVideo = 1;
  static constexpr int64_t kVoice = 0;
  static constexpr int64_t kCapability = 0;  // as the video call screen selects
  static constexpr int64_t kFrameRate = 15;
  static constexpr uint64_t kNotRotated = 1;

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

  // A video call from here that the peer answered as video; its id.
  std::string answeredVideoCall() {
    if (calls_->selectCamera(0, kCapability, kFrameRate, kNotRotated) != 0 ||
        !ask("camera 1 " + std::to_string(kCapability) + " " + std::to_string(kFrameRate))) {
      ADD_FAILURE() << "no camera";
      return "";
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
};

TEST_F(VideoCallEndToEnd, EachCameraReachesTheOtherSideAndTheHangUpFreesTheCamera) {
  start();
  const std::string callid = answeredVideoCall();
  ASSERT_FALSE(callid.empty());
  // Some 15 pictures a second each way: 60 datagrams take a few seconds at least.
  ASSERT_TRUE(videoGrows(callid, 0, 0, 60, std::chrono::seconds(30)))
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
    ASSERT_EQ(video.payloadTypes.size(), 1u);
    const int payloadType = *video.payloadTypes.begin();
    EXPECT_TRUE(payloadType == 96 || payloadType == 120) << payloadType;
  }
  // Each engine received what the other sent.
  pumpUntil([&] {
    const std::shared_ptr<CallStatisticsInfo> here = calls_->getCallStatisticsWithCallid(callid, 1);
    return here && here->rlPacketsReceived > 30;
  });
  const std::shared_ptr<CallStatisticsInfo> here = calls_->getCallStatisticsWithCallid(callid, 1);
  ASSERT_TRUE(here);
  EXPECT_GT(here->rlPacketsReceived, 30u);
  EXPECT_GT(here->rlPacketsSent, 30u);
  const auto [peerSent, peerReceived] = peerVideoFigures(callid);
  EXPECT_GT(peerSent, 30u);
  EXPECT_GT(peerReceived, 30u);

  ASSERT_EQ(calls_->releaseCall(callid), 0);
  ASSERT_TRUE(peerEvent("status " + callid + " 11 "));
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

TEST_F(VideoCallEndToEnd, ASwitchToVoiceStopsThePicturesAndBackBringsThem) {
  start();
  const std::string callid = answeredVideoCall();
  ASSERT_FALSE(callid.empty());
  ASSERT_TRUE(videoGrows(callid, 0, 0, 30, std::chrono::seconds(30)));

  ASSERT_EQ(calls_->requestSwitchCallMediaType(callid, kVoice), 0);
  ASSERT_TRUE(peerEvent("switchRequest " + callid + " " + std::to_string(kVoice)));
  ASSERT_TRUE(ask("respond " + callid + " " + std::to_string(kVoice)));
  // Within a second no picture moves either way, while the voice goes on.
  pumpUntil([] { return false; }, std::chrono::seconds(1));
  const size_t stoppedHere = flow(callid, true, Relay::Media::kVideo).rtp;
  const size_t stoppedThere = flow(callid, false, Relay::Media::kVideo).rtp;
  const size_t voiceHere = flow(callid, true, Relay::Media::kAudio).rtp;
  EXPECT_FALSE(videoGrows(callid, stoppedHere, stoppedThere, 1, std::chrono::seconds(2)));
  EXPECT_GT(flow(callid, true, Relay::Media::kAudio).rtp, voiceHere + 20);

  ASSERT_EQ(calls_->requestSwitchCallMediaType(callid, kVideo), 0);
  ASSERT_TRUE(peerEvent("switchRequest " + callid + " " + std::to_string(kVideo)));
  ASSERT_TRUE(ask("respond " + callid + " " + std::to_string(kVideo)));
  EXPECT_TRUE(videoGrows(callid, stoppedHere, stoppedThere, 10, std::chrono::seconds(5)));
  ASSERT_EQ(calls_->releaseCall(callid), 0);
}

}  // namespace
