// Three members of the loopback connector's video room, all in this process: 1002 and 1003
// publish (a channel each of the process's video engine, sending to the room as a publishing
// member's call does, 352 x 288 and 320 x 240 at 15 pictures a second), and 1001 is the program
// here, whose call layer asks the room for both members' video and draws each into a view of its
// own. The room loses a share of 1002's packets on arrival for 6 s, as a lossy path between that
// member and the server would.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/uikit/UIView.h"
#include "servicecore/source/call/ECCallStateMachine.h"
#include "servicecore/source/call/VideoConferenceMembers.h"
#include "servicecore/source/media/EngineMediaInterface.h"
#include "servicecore/source/testsupport/RecordingCallOwner.h"
#include "testing/connector/RoomVideoServer.h"
#include "video_engine/source/ViEChannel.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEEncoder.h"
#include "video_engine/test/VideoEngineLink.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using Feedback = testbed::RoomVideoServer::Feedback;

constexpr const char* kRoom = "8800";
constexpr uint32_t kRoomFps = 15;
constexpr int kPublisherAttempts = 5;
constexpr std::chrono::milliseconds kRoomPatience = std::chrono::seconds(20);

double RoomMs(SteadyClock::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

// A publishing member's channel: synthetic pictures at a camera's pace through an encoder that
// keeps every payload it makes, sent to the room from its own port pair as the member's call
// sends them, answering the key-frame requests that come back.
class RoomPublisher {
 public:
  RoomPublisher(uint32_t width, uint32_t height, int motion, uint16_t roomPort, int sourceId)
      : engine_(ECMediaVideoEngineForTest()), pictures_(width, height, motion) {
    tessaromedia::VideoCodingModule::Codec(0, &codec_);  // VP8, as the room names it
    codec_.plType = testbed::RoomVideoServer::kVideoPayloadType;
    codec_.width = static_cast<uint16_t>(width);
    codec_.height = static_cast<uint16_t>(height);
    codec_.maxFramerate = static_cast<uint8_t>(kRoomFps);
    codec_.startBitrate = ECCallStateMachine::SetVideoCodeStartBitrate(codec_.width, codec_.height,
                                                                       codec_.maxFramerate);
    codec_.maxBitrate = codec_.startBitrate * 3 / 2;
    codec_.minBitrate = codec_.startBitrate / 2;
    source_ = std::make_unique<vietest::LinkFrameSource>(sourceId, pictures_, kRoomFps);
    // A port found free can be taken by another process before the channel binds it.
    for (int attempt = 0; attempt < kPublisherAttempts && !ok_; ++attempt) {
      const std::vector<uint16_t> ports = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
      if (ports.size() != 2 || engine_.base().CreateChannel(channel_) != 0) return;
      engine_.WithChannel(
          channel_, [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder& encoder) {
            ok_ = encoder.RegisterExternalEncoder(&recorder_, codec_.plType) == 0 &&
                  encoder.SetEncoder(codec_) == 0 && channel.SetSendCodec(codec_) == 0 &&
                  channel.SetLocalReceiver(ports[0], ports[1], "127.0.0.1") == 0 &&
                  channel.SetSendDestination("127.0.0.1", roomPort, roomPort + 1, 0, 0) == 0;
            if (ok_) source_->RegisterFrameCallback(0, &encoder);
          });
      if (ok_) {
        port_ = ports[0];
      } else {
        engine_.base().DeleteChannel(channel_);
      }
    }
  }
  ~RoomPublisher() {
    source_->Stop();
    if (!ok_) return;
    engine_.WithChannel(channel_,
                        [&](tessaromedia::ViEChannel&, tessaromedia::ViEEncoder& encoder) {
                          source_->DeregisterFrameCallback(&encoder);
                        });
    engine_.base().StopSend(channel_);
    engine_.base().StopReceive(channel_);
    engine_.base().DeleteChannel(channel_);
  }
  RoomPublisher(const RoomPublisher&) = delete;
  RoomPublisher& operator=(const RoomPublisher&) = delete;

  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  const testbed::SyntheticPictureSource& pictures() const { return pictures_; }
  void Start() {
    engine_.base().StartReceive(channel_);
    engine_.base().StartSend(channel_);
    source_->Start();
  }
  void StopPictures() { source_->Stop(); }
  // The digest of each picture the member's own payloads decode to, in order.
  std::vector<uint64_t> DecodedDigests() const {
    return vietest::DecodedDigests(codec_, recorder_.Payloads());
  }

 private:
  vietest::Engine engine_;
  testbed::SyntheticPictureSource pictures_;
  tessaromedia::VideoCodec codec_{};
  vietest::LinkRecordingEncoder recorder_{tessaromedia::kVideoCodecVP8};
  std::unique_ptr<vietest::LinkFrameSource> source_;
  int channel_ = -1;
  uint16_t port_ = 0;
  bool ok_ = false;
};

// The program here as a member of the room: its call layer over the process's engines.
class RoomProgram {
 public:
  RoomProgram() : machine_(owner_, std::make_unique<EngineMediaInterface>()) {
    machine_.setLocalIP("127.0.0.1");
    machine_.setSelfAccount("1001");
    machine_.startCallStateMachine();
  }
  ~RoomProgram() { machine_.StopCallEventThread(); }

  ECCallStateMachine& machine() { return machine_; }
  RecordingCallOwner& owner() { return owner_; }
  // The member video channel showing `member`; -1 when there is none.
  int ChannelOf(const std::string& member) {
    for (int channel = tessaromedia::kViEChannelIdBase;
         channel < tessaromedia::kViEChannelIdBase + tessaromedia::kViEMaxNumberOfChannels;
         ++channel) {
      std::string conference, named;
      if (machine_.membersForTest().memberOfChannel(channel, &conference, &named) &&
          named == member) {
        return channel;
      }
    }
    return -1;
  }

 private:
  RecordingCallOwner owner_;
  ECCallStateMachine machine_;
};

// Pumps the main run loop (the renderers are made there) until `done` or the patience ends.
bool RoomPump(const std::function<bool()>& done) {
  return platform::RunLoop::main().runUntil(done, kRoomPatience);
}

void RoomPumpFor(std::chrono::milliseconds span) {
  platform::RunLoop::main().runUntil([] { return false; }, span);
}

// Every tile here shows only pictures of its member's own stream as that member's decoder makes
// them: a frame the loss damaged is not shown, nor any after it until a key frame. The tile of
// the member whose packets are lost asks for a key frame within 0.5 s of the first loss (through
// the room, which passes it on), asks for the lost packets again, and shows its member's pictures
// again once the loss is over; the other tile goes on untouched.
TEST(ConferenceVideoLoss, EveryTileShowsItsMembersOwnPicturesAndALossIsAskedForAtOnce) {
  testbed::RoomVideoServer room;
  ASSERT_TRUE(room.ok());
  const uint16_t roomPort = room.RoomPort(kRoom);
  ASSERT_NE(roomPort, 0);
  RoomProgram program;
  ASSERT_NE(ECMediaVideoEngineForTest(), nullptr);
  ASSERT_EQ(program.machine().setVideoConferenceAddr("127.0.0.1"), 0);

  struct Member {
    const char* account;
    uint32_t width, height;
    int motion;
    std::unique_ptr<RoomPublisher> publisher;
    std::shared_ptr<UIView> view;
    std::unique_ptr<vietest::LinkFrameConsumer> tile;
    int channel = -1;
  };
  Member members[] = {{"1002", 352, 288, 1, nullptr, nullptr, nullptr},
                      {"1003", 320, 240, 2, nullptr, nullptr, nullptr}};
  int sourceId = 4100;
  for (Member& member : members) {
    member.publisher = std::make_unique<RoomPublisher>(member.width, member.height, member.motion,
                                                       roomPort, ++sourceId);
    ASSERT_TRUE(member.publisher->ok()) << member.account;
    room.AddMember(kRoom, member.account, member.publisher->port());
    room.Publish(kRoom, member.account, true);
    member.publisher->Start();
  }
  vietest::Engine engine(ECMediaVideoEngineForTest());
  // The tiles leave their channels before anything goes, however the test ends.
  struct TilesLeave {
    std::function<void()> leave;
    ~TilesLeave() { leave(); }
  } tilesLeave{[&] {
    for (Member& member : members) {
      if (!member.tile) continue;
      engine.WithChannel(member.channel, [&](tessaromedia::ViEChannel& channel, auto&) {
        channel.DeregisterFrameCallback(member.tile.get());
      });
    }
  }};
  for (Member& member : members) {
    SCOPED_TRACE(member.account);
    member.view = std::make_shared<UIView>(CGRectMake(0, 0, member.width, member.height));
    ASSERT_EQ(program.machine().requestMemberVideo(kRoom, nullptr, member.account,
                                                   member.view.get(), roomPort),
              0);
    const std::string accepted = std::string("memberVideo(") + kRoom + "," + member.account + ",0)";
    ASSERT_TRUE(RoomPump([&] { return !program.owner().reportsStartingWith(accepted).empty(); }))
        << room.Summary();
    member.channel = program.ChannelOf(member.account);
    ASSERT_GE(member.channel, 0);
    member.tile =
        std::make_unique<vietest::LinkFrameConsumer>(member.publisher->pictures(), /*score=*/true);
    ASSERT_TRUE(engine.WithChannel(member.channel, [&](tessaromedia::ViEChannel& channel, auto&) {
      channel.RegisterFrameCallback(0, member.tile.get());
    }));
  }
  for (Member& member : members) {
    ASSERT_TRUE(RoomPump([&] { return member.tile->Count() > 0; })) << room.Summary();
  }

  room.SetLoss(kRoom, "1002", 0.10, /*seed=*/11);
  RoomPumpFor(std::chrono::seconds(6));  // the pictures run in real time
  room.SetLoss(kRoom, "1002", 0, 0);
  const SteadyClock::time_point lossTo = SteadyClock::now();
  const size_t shownBeforeTheEnd = members[0].tile->Count();
  // The lossy member's tile shows its pictures again (a guard, not the test's pace).
  RoomPump([&] { return members[0].tile->Count() > shownBeforeTheEnd + 5; });
  for (Member& member : members) member.publisher->StopPictures();
  RoomPumpFor(std::chrono::milliseconds(300));

  const std::vector<testbed::RoomVideoServer::Lost> lost = room.LostRtp();
  ASSERT_FALSE(lost.empty());
  const SteadyClock::time_point firstLoss = lost.front().arrived;
  SteadyClock::time_point firstRequest = SteadyClock::time_point::max();
  size_t requests[2] = {0, 0};
  size_t nacks[2] = {0, 0};
  for (const Feedback& feedback : room.PassedFeedback()) {
    const size_t index = feedback.publisher == "1002" ? 0 : 1;
    if (feedback.kind == Feedback::Kind::kNack) {
      ++nacks[index];
      continue;
    }
    ++requests[index];
    if (index == 0 && feedback.passed >= firstLoss) {
      firstRequest = std::min(firstRequest, feedback.passed);
    }
  }
  size_t unlike[2] = {0, 0};
  std::vector<vietest::DeliveredFrame> shown[2];
  for (size_t i = 0; i < 2; ++i) {
    shown[i] = members[i].tile->Frames();
    unlike[i] = vietest::PicturesUnlike(shown[i], members[i].publisher->DecodedDigests());
  }
  const size_t shownAfterTheLoss = static_cast<size_t>(std::count_if(
      shown[0].begin(), shown[0].end(),
      [&](const vietest::DeliveredFrame& frame) { return frame.delivered > lossTo; }));
  printf(
      "1002 (%zu RTP lost): %zu pictures, %zu unlike its stream, %zu after the loss; first "
      "key-frame request %.0f ms after the first loss, %zu requests, %zu NACKs. 1003: %zu "
      "pictures, %zu unlike its stream, %zu requests, %zu NACKs\n",
      lost.size(), shown[0].size(), unlike[0], shownAfterTheLoss,
      firstRequest == SteadyClock::time_point::max() ? -1.0 : RoomMs(firstRequest - firstLoss),
      requests[0], nacks[0], shown[1].size(), unlike[1], requests[1], nacks[1]);

  EXPECT_EQ(unlike[0], 0u) << room.Summary();
  EXPECT_EQ(unlike[1], 0u) << room.Summary();
  ASSERT_NE(firstRequest, SteadyClock::time_point::max()) << "no key frame asked for";
  EXPECT_GT(nacks[0], 0u) << "lost packets asked for again";
  EXPECT_GT(shownAfterTheLoss, 0u) << shownBeforeTheEnd << " shown until the loss ended";
  if (platform::test::kRealTimeFiguresMeasured) {
    EXPECT_LE(RoomMs(firstRequest - firstLoss), 500.0);
  }

  tilesLeave.leave();
  for (Member& member : members) member.tile.reset();
  EXPECT_EQ(program.machine().releaseVideoConference(), 0);
}

}  // namespace
