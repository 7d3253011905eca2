#pragma once

// A loopback video room for the call layer's conference tests: publishing members made from the
// process's video engine and the program here as the member who watches them.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "platform/foundation/RunLoop.h"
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

namespace roomtest {

using SteadyClock = std::chrono::steady_clock;
using Feedback = testbed::RoomVideoServer::Feedback;

constexpr const char* kRoom = "8800";
constexpr uint32_t kRoomFps = 15;
constexpr int kPublisherAttempts = 5;
constexpr std::chrono::milliseconds kRoomPatience = std::chrono::seconds(20);

inline double RoomMs(SteadyClock::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

// A publishing member's channel: synthetic pictures at a camera's pace through an encoder that
// keeps every payload it makes, sent to the room from its own port pair as the member's call
// sends them, answering the key-frame requests that come back.
class RoomPublisher {
 public:
  // `resends`: the member keeps what it sends and resends what a viewer asks for again.
  RoomPublisher(uint32_t width, uint32_t height, int motion, uint16_t roomPort, int sourceId,
                bool resends = false)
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
                  channel.SetSendDestination("127.0.0.1", roomPort, roomPort + 1, 0, 0) == 0 &&
                  (!resends || channel.SetNACKStatus(true) == 0);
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
  // The member's call ends (its pictures and sending stop) ...
  void Leave() {
    source_->Stop();
    engine_.base().StopSend(channel_);
  }
  // ... and a new one sends again from the same ports, as `ssrc` from `sequenceNumber` on.
  void Rejoin(uint32_t ssrc, uint16_t sequenceNumber) {
    engine_.WithChannel(channel_, [&](tessaromedia::ViEChannel& channel, auto&) {
      channel.SetSSRC(ssrc, 0, 0);
      channel.SetStartSequenceNumber(sequenceNumber);
    });
    engine_.base().StartSend(channel_);
    source_->Start();
  }
  uint32_t Ssrc() {
    uint32_t ssrc = 0;
    engine_.WithChannel(
        channel_, [&](tessaromedia::ViEChannel& channel, auto&) { channel.GetLocalSSRC(ssrc); });
    return ssrc;
  }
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
inline bool RoomPump(const std::function<bool()>& done) {
  return platform::RunLoop::main().runUntil(done, kRoomPatience);
}

inline void RoomPumpFor(std::chrono::milliseconds span) {
  platform::RunLoop::main().runUntil([] { return false; }, span);
}

// A three-member room: 1002 (352 x 288) and 1003 (320 x 240) publish, and the program (1001)
// watches both, each member's pictures drawn into a view of its own and scored by a tile.
class MemberRoom {
 public:
  struct Member {
    const char* account;
    uint32_t width, height;
    int motion;
    std::unique_ptr<RoomPublisher> publisher;
    std::shared_ptr<UIView> view;
    std::unique_ptr<vietest::LinkFrameConsumer> tile;
    int channel = -1;
  };

  // `resends`: the members resend what the program asks for again.
  explicit MemberRoom(bool resends = true)
      : engine_(ECMediaVideoEngineForTest()), resends_(resends) {}
  ~MemberRoom() { Leave(); }

  // Empty when the room is up and both tiles show pictures; else what failed.
  std::string Open() {
    if (!room_.ok()) return "room";
    roomPort_ = room_.RoomPort(kRoom);
    if (roomPort_ == 0) return "room port";
    if (program_.machine().setVideoConferenceAddr("127.0.0.1") != 0) return "address";
    int sourceId = 4200;
    for (Member& member : members_) {
      member.publisher = std::make_unique<RoomPublisher>(member.width, member.height, member.motion,
                                                         roomPort_, ++sourceId, resends_);
      if (!member.publisher->ok()) return std::string("publisher ") + member.account;
      room_.AddMember(kRoom, member.account, member.publisher->port());
      room_.Publish(kRoom, member.account, true);
      member.publisher->Start();
    }
    for (Member& member : members_) {
      member.view = std::make_shared<UIView>(CGRectMake(0, 0, member.width, member.height));
      if (program_.machine().requestMemberVideo(kRoom, nullptr, member.account, member.view.get(),
                                                roomPort_) != 0) {
        return std::string("request ") + member.account;
      }
      const std::string accepted =
          std::string("memberVideo(") + kRoom + "," + member.account + ",0)";
      if (!RoomPump([&] { return !program_.owner().reportsStartingWith(accepted).empty(); })) {
        return std::string("answer ") + member.account + "\n" + room_.Summary();
      }
      member.channel = program_.ChannelOf(member.account);
      if (member.channel < 0) return "channel";
      member.tile = std::make_unique<vietest::LinkFrameConsumer>(member.publisher->pictures(),
                                                                 /*score=*/true);
      engine_.WithChannel(member.channel, [&](tessaromedia::ViEChannel& channel, auto&) {
        channel.RegisterFrameCallback(0, member.tile.get());
      });
    }
    for (Member& member : members_) {
      if (!RoomPump([&] { return member.tile->Count() > 0; })) {
        return std::string("no picture of ") + member.account + "\n" + room_.Summary();
      }
    }
    return "";
  }
  // The tiles leave their channels, then the program leaves the room: its result (0 when done
  // before).
  int Leave() {
    for (Member& member : members_) {
      if (!member.tile) continue;
      engine_.WithChannel(member.channel, [&](tessaromedia::ViEChannel& channel, auto&) {
        channel.DeregisterFrameCallback(member.tile.get());
      });
      member.tile.reset();
    }
    const int released = left_ ? 0 : program_.machine().releaseVideoConference();
    left_ = true;
    return released;
  }

  testbed::RoomVideoServer& room() { return room_; }
  uint16_t roomPort() const { return roomPort_; }
  Member& member(size_t index) { return members_[index]; }
  vietest::Engine& engine() { return engine_; }
  // The program's receive port for a member's video.
  uint16_t ReceivePort(size_t index) {
    uint16_t rtp = 0, rtcp = 0;
    char ip[64] = {};
    engine_.WithChannel(members_[index].channel, [&](tessaromedia::ViEChannel& channel, auto&) {
      channel.GetLocalReceiver(rtp, rtcp, ip);
    });
    return rtp;
  }
  struct Statistics {
    uint8_t fractionLost = 0;
    uint32_t cumulativeLost = 0, extendedMax = 0, jitter = 0, remoteSsrc = 0;
  };
  Statistics ReceiveStatistics(size_t index) {
    Statistics s;
    engine_.WithChannel(members_[index].channel, [&](tessaromedia::ViEChannel& channel, auto&) {
      channel.rtp_rtcp()->StatisticsRTP(&s.fractionLost, &s.cumulativeLost, &s.extendedMax,
                                        &s.jitter);
      s.remoteSsrc = channel.rtp_rtcp()->RemoteSSRC();
    });
    return s;
  }
  // Key-frame requests and NACKs the program passed to `publisher` through the room since `from`.
  std::vector<Feedback> FeedbackTo(const std::string& publisher, SteadyClock::time_point from,
                                   bool nacks) {
    std::vector<Feedback> out;
    for (const Feedback& feedback : room_.PassedFeedback()) {
      if (feedback.publisher != publisher || feedback.passed < from) continue;
      if ((feedback.kind == Feedback::Kind::kNack) != nacks) continue;
      out.push_back(feedback);
    }
    return out;
  }

 private:
  testbed::RoomVideoServer room_;
  RoomProgram program_;
  vietest::Engine engine_;
  Member members_[2] = {{"1002", 352, 288, 1, nullptr, nullptr, nullptr},
                        {"1003", 320, 240, 2, nullptr, nullptr, nullptr}};
  const bool resends_;
  uint16_t roomPort_ = 0;
  bool left_ = false;
};

}  // namespace roomtest
