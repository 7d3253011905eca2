#include "servicecore/source/call/VideoConferenceMembers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/testing/TemporaryFolder.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/call/CallTestEngine.h"
#include "servicecore/source/serphone_log.h"

// Member video of video conferences at the media seam: the request texts and where they go, the
// server's replies, the reply timer and the clean-up on the injected clock, release.

namespace {

using namespace std::chrono_literals;

constexpr const char* kServer = "10.9.9.9";
constexpr int kServerPort = 9000;
void* const kWindow = reinterpret_cast<void*>(0x1000);

class MemberVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(machine().setVideoConferenceAddr(kServer), 0);
    ASSERT_EQ(machine().setVideoConferenceLocalNamePrefix("dev"), 0);
  }

  ECCallStateMachine& machine() { return *engine_.machine; }
  std::vector<std::string> calls(const std::string& prefix) {
    return engine_.media->callsStartingWith(prefix);
  }

  CallTestEngine engine_{"1001"};
};

TEST_F(MemberVideoTest, RequestSendsTheTextToThePortAndAgainToPortPlusOne) {
  ASSERT_EQ(machine().requestMemberVideo("8800", nullptr, "1002", kWindow, kServerPort), 0);
  const std::vector<std::string> packets = engine_.media->sentPackets();
  ASSERT_EQ(packets.size(), 2u);
  const std::string expected =
      "kalvendropyt[client_id:dev1001,conf_id:8800,member_id:1002,conf_pass:,req_type:1]";
  EXPECT_EQ(packets[0], expected);
  EXPECT_EQ(packets[0].size(), 81u);
  std::string rtcp = expected;
  rtcp[rtcp.size() - 2] = '3';
  EXPECT_EQ(packets[1], rtcp);
  EXPECT_EQ(calls("ECMedia_sendUDPPacket"),
            (std::vector<std::string>{"ECMedia_sendUDPPacket(0,81,rtp,9000,10.9.9.9)",
                                      "ECMedia_sendUDPPacket(0,81,rtcp,9001,10.9.9.9)"}));
  // The member channel: receive-only, its send destination in host order like a call's.
  EXPECT_EQ(calls("ECMedia_video_set_send_destination"),
            std::vector<std::string>{"ECMedia_video_set_send_destination(0,10.9.9.9,9000,9001)"});
  EXPECT_EQ(calls("ECMedia_video_set_local_receiver"),
            std::vector<std::string>{"ECMedia_video_set_local_receiver(0,9082,9083)"});
  EXPECT_EQ(calls("ECMedia_setVideoConferenceFlag").size(), 1u);

  // Asking again reuses the channel.
  ASSERT_EQ(machine().requestMemberVideo("8800", "pw", "1002", kWindow, kServerPort), 0);
  EXPECT_EQ(calls("ECMedia_audio_create_channel").size(), 1u);
  EXPECT_EQ(engine_.media->sentPackets()[2],
            "kalvendropyt[client_id:dev1001,conf_id:8800,member_id:1002,conf_pass:pw,req_type:1]");
}

// A member's channel meets loss as a call's does: damaged pictures are not shown and a key frame
// is asked for; lost packets are asked for again as the video NACK switch says.
TEST_F(MemberVideoTest, AMembersChannelIsSetAgainstLossAsACallsIs) {
  for (const bool nack : {true, false}) {
    SCOPED_TRACE(nack ? "NACK on" : "NACK off");
    CallTestEngine engine("1001");
    ASSERT_EQ(engine.machine->setVideoConferenceAddr(kServer), 0);
    engine.machine->setCodecNack(true, nack);
    ASSERT_EQ(engine.machine->requestMemberVideo("8800", nullptr, "1002", kWindow, kServerPort), 0);
    EXPECT_EQ(engine.media->callsStartingWith("ECMedia_set_shield_mosaic_video"),
              std::vector<std::string>{"ECMedia_set_shield_mosaic_video(0,1)"});
    EXPECT_EQ(engine.media->callsStartingWith("ECMedia_set_NACK_status_video"),
              nack ? std::vector<std::string>{"ECMedia_set_NACK_status_video(0,1)"}
                   : std::vector<std::string>{});
  }
}

TEST_F(MemberVideoTest, RequestChecksItsArgumentsInOrder) {
  CallTestEngine bare("1001");
  EXPECT_EQ(bare.machine->requestMemberVideo("8800", nullptr, "1002", kWindow, kServerPort), -6);
  bare.machine->setVideoConferenceAddr(kServer);
  bare.machine->setSelfAccount("");
  EXPECT_EQ(bare.machine->requestMemberVideo("8800", nullptr, "1002", kWindow, kServerPort), -5);
  EXPECT_EQ(bare.machine->setVideoConferenceAddr(""), kErrCallInvalidArgument);
  EXPECT_EQ(bare.machine->setVideoConferenceLocalNamePrefix(nullptr), kErrCallInvalidArgument);

  const std::string hundred(100, '9');
  struct Case {
    const char* what;
    const char* conference;
    const char* password;
    const char* member;
    void* window;
    int result;
  };
  const std::string longMember(480, 'm');
  const Case cases[] = {
      {"no member", "8800", nullptr, nullptr, kWindow, -1},
      {"no window", "8800", nullptr, "1002", nullptr, -2},
      {"no conference", nullptr, nullptr, "1002", kWindow, -3},
      {"conference number over 99", hundred.c_str(), nullptr, "1002", kWindow,
       kErrCallInvalidArgument},
      {"password over 99", "8800", hundred.c_str(), "1002", kWindow, kErrCallInvalidArgument},
      {"request over 512 bytes", "8800", nullptr, longMember.c_str(), kWindow,
       kErrCallInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(
        machine().requestMemberVideo(c.conference, c.password, c.member, c.window, kServerPort),
        c.result);
  }
  EXPECT_TRUE(engine_.media->sentPackets().empty());
  EXPECT_TRUE(calls("ECMedia_audio_create_channel").empty());
  EXPECT_EQ(machine().stopMemberVideo("8800", nullptr, "never"), -7);
  EXPECT_EQ(machine().resetVideoConfWindow("never", kWindow), -4);
  EXPECT_TRUE(engine_.media->sentPackets().empty());
}

TEST_F(MemberVideoTest, AMemberWithoutChannelIsNotRegistered) {
  engine_.media->setResult("ECMedia_audio_create_channel", -998);
  EXPECT_EQ(machine().requestMemberVideo("8800", nullptr, "1002", kWindow, kServerPort), -998);
  EXPECT_EQ(machine().membersForTest().memberCountForTest(), 0u);
  EXPECT_TRUE(engine_.media->sentPackets().empty());
}

// Another program may hold the allocator's next port: the request leaves from a port that binds.
TEST_F(MemberVideoTest, RequestBindsTheNextFreePortOrSendsNothing) {
  engine_.media->refusePort(9082);
  ASSERT_EQ(machine().requestMemberVideo("8800", nullptr, "1002", kWindow, kServerPort), 0);
  EXPECT_EQ(calls("ECMedia_video_set_local_receiver"),
            (std::vector<std::string>{"ECMedia_video_set_local_receiver(0,9082,9083)",
                                      "ECMedia_video_set_local_receiver(0,9084,9085)"}));
  EXPECT_EQ(engine_.media->sentPackets().size(), 2u);

  constexpr int kTries = ECCallStateMachine::kPortBindRetries + 1;
  for (int port = 9086; port < 9086 + 2 * kTries; port += 2) engine_.media->refusePort(port);
  EXPECT_EQ(machine().requestMemberVideo("8800", nullptr, "1003", kWindow, kServerPort), -1);
  EXPECT_EQ(calls("ECMedia_video_set_local_receiver").size(), 2u + size_t(kTries));
  EXPECT_EQ(calls("ECMedia_delete_channel").size(), 1u);
  EXPECT_EQ(engine_.media->sentPackets().size(), 2u);
  EXPECT_EQ(machine().membersForTest().memberCountForTest(), 1u);
  EXPECT_EQ(machine().stopMemberVideo("8800", nullptr, "1003"), -7);
}

TEST_F(MemberVideoTest, AcceptingReplyRendersAndReportsThenFrameSizesNameTheMember) {
  ASSERT_EQ(machine().requestMemberVideo("8800", nullptr, "1002", kWindow, kServerPort), 0);
  ASSERT_TRUE(engine_.media->fireConferenceReply(0, 0, 120));
  ASSERT_TRUE(engine_.idle());  // handled on the call thread
  EXPECT_EQ(
      calls("ECMedia_set_receive_codec_video"),
      std::vector<std::string>{"ECMedia_set_receive_codec_video(0,VP8/120/240x320@30/200-30-0)"});
  EXPECT_EQ(calls("ECMedia_add_render").size(), 1u);
  EXPECT_EQ(engine_.owner.reports(), std::vector<std::string>{"memberVideo(8800,1002,0)"});
  ASSERT_TRUE(engine_.media->fireFrameSize(0, 320, 240));
  // Applied on the call thread, never on the decoder's.
  ASSERT_TRUE(engine_.idle());
  EXPECT_EQ(engine_.owner.reports().back(), "videoRatio(8800,320,240,1,1002)");

  EXPECT_EQ(machine().resetVideoConfWindow("1002", kWindow), 0);
  EXPECT_EQ(calls("ECMedia_add_render").size(), 2u);
  EXPECT_EQ(machine().stopMemberVideo("8800", nullptr, "1002"), 0);
  EXPECT_EQ(
      engine_.media->sentPackets().back().substr(engine_.media->sentPackets().back().size() - 3),
      ":0]");
  EXPECT_EQ(calls("ECMedia_sendUDPPacket").back(), "ECMedia_sendUDPPacket(0,81,rtp,9000,10.9.9.9)");
  EXPECT_EQ(calls("ECMedia_stop_render").size(), 2u);  // the reset, and the accepted video
  EXPECT_EQ(calls("ECMedia_delete_channel(0,video)").size(), 1u);
  EXPECT_EQ(machine().membersForTest().memberCountForTest(), 0u);
  // The release completes the cancel; the server's reply to it finds nobody.
  EXPECT_EQ(engine_.owner.reports().back(), "memberVideoCancel(8800,1002,0)");
  EXPECT_TRUE(engine_.media->fireConferenceReply(0, 0, 120));
  ASSERT_TRUE(engine_.idle());
  EXPECT_EQ(engine_.owner.reports().size(), 3u);
}

// Whatever the wall clock is set to meanwhile: only time passing counts.
TEST_F(MemberVideoTest, UnansweredRequestIsCleanedUpAfterTheReplyTimer) {
  size_t requests = 0;
  for (const std::chrono::milliseconds wallStep : {0ms, 60000ms, -60000ms}) {
    SCOPED_TRACE(wallStep.count());
    ASSERT_EQ(machine().requestMemberVideo("8800", nullptr, "1002", kWindow, kServerPort), 0);
    ++requests;
    engine_.owner.manualClock().stepWallClock(wallStep);
    ASSERT_TRUE(engine_.advance(5999ms));
    EXPECT_EQ(engine_.owner.reports().size(), requests - 1);
    ASSERT_TRUE(engine_.advance(2ms));  // the 6 s reply timer: the request is over 5 s old
    ASSERT_EQ(engine_.owner.reports().size(), requests);
    EXPECT_EQ(engine_.owner.reports().back(), "memberVideo(8800,1002,-1)");
    const std::vector<std::string> deleted = calls("ECMedia_delete_channel(");
    EXPECT_EQ(std::count_if(deleted.begin(), deleted.end(),
                            [](const std::string& call) { return call.ends_with(",video)"); }),
              static_cast<std::ptrdiff_t>(requests));
    EXPECT_EQ(machine().membersForTest().memberCountForTest(), 0u);
  }
}

// Only a member query sets the local name prefix; requests made before one are completed too.
TEST(MemberVideoWithoutPrefix, UnansweredAndRefusedRequestsAreCompleted) {
  CallTestEngine engine("1001");
  ASSERT_EQ(engine.machine->setVideoConferenceAddr(kServer), 0);
  ASSERT_EQ(engine.machine->requestMemberVideo("8800", nullptr, "1002", kWindow, kServerPort), 0);
  ASSERT_EQ(engine.machine->requestMemberVideo("8800", nullptr, "1003", kWindow, kServerPort), 0);
  EXPECT_EQ(engine.media->sentPackets()[0],
            "kalvendropyt[client_id:1001,conf_id:8800,member_id:1002,conf_pass:,req_type:1]");
  ASSERT_TRUE(engine.media->fireConferenceReply(1, 2, 0));  // 1003 refused
  ASSERT_TRUE(engine.advance(6001ms));
  std::vector<std::string> reports = engine.owner.reports();
  std::sort(reports.begin(), reports.end());
  EXPECT_EQ(reports,
            (std::vector<std::string>{"memberVideo(8800,1002,-1)", "memberVideo(8800,1003,2)"}));
  EXPECT_EQ(engine.media->callsStartingWith("ECMedia_delete_channel").size(), 2u);
  EXPECT_EQ(engine.machine->membersForTest().memberCountForTest(), 0u);
}

// A decoder's picture asks whose channel it is while holding the engine's locks; a request making
// a channel meanwhile (under the member-video lock) may wait for those: the answer cannot wait.
TEST_F(MemberVideoTest, AChannelsMemberIsNamedWhileAnotherRequestIsInTheEngine) {
  ASSERT_EQ(machine().requestMemberVideo("8800", nullptr, "1002", kWindow, kServerPort), 0);
  std::optional<bool> answeredInTime;
  auto member = std::make_shared<std::string>();
  engine_.media->setListener([&](const std::string& line) {
    if (line.rfind("ECMedia_audio_create_channel", 0) != 0 || answeredInTime) return;
    // Asked from a thread of its own, which a wrong lock would hold until the request ends.
    auto named = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = named->get_future();
    std::thread([&members = machine().membersForTest(), named, member] {
      std::string conference;
      named->set_value(members.memberOfChannel(0, &conference, member.get()) &&
                       conference == "8800");
    }).detach();
    answeredInTime = answer.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (*answeredInTime) {
      EXPECT_TRUE(answer.get());
    }
  });
  ASSERT_EQ(machine().requestMemberVideo("8800", nullptr, "1003", kWindow, kServerPort), 0);
  engine_.media->setListener(nullptr);
  ASSERT_TRUE(answeredInTime.has_value());
  EXPECT_TRUE(*answeredInTime) << "the lookup waited for the request";
  EXPECT_EQ(*member, "1002");
  std::string conference, gone;
  ASSERT_EQ(machine().stopMemberVideo("8800", nullptr, "1002"), 0);
  EXPECT_FALSE(machine().membersForTest().memberOfChannel(0, &conference, &gone));
}

// Making a member's renderer waits for the main thread, which may be asking for another member's
// video meanwhile: the accepting reply must not hold the member-video lock while it renders.
TEST_F(MemberVideoTest, AnotherRequestGoesOnWhileAnAcceptedVideoGetsItsRenderer) {
  ASSERT_EQ(machine().requestMemberVideo("8800", nullptr, "1002", kWindow, kServerPort), 0);
  std::optional<bool> answeredInTime;
  std::thread other;
  engine_.media->setListener([&](const std::string& line) {
    if (line.rfind("ECMedia_add_render", 0) != 0 || answeredInTime) return;
    auto requested = std::make_shared<std::promise<int>>();
    std::future<int> answer = requested->get_future();
    other = std::thread([this, requested] {
      requested->set_value(
          machine().requestMemberVideo("8800", nullptr, "1003", kWindow, kServerPort));
    });
    answeredInTime = answer.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (*answeredInTime) {
      EXPECT_EQ(answer.get(), 0);
    }
  });
  ASSERT_TRUE(engine_.media->fireConferenceReply(0, 0, 120));
  ASSERT_TRUE(engine_.idle());
  engine_.media->setListener(nullptr);
  if (other.joinable()) other.join();
  ASSERT_TRUE(answeredInTime.has_value());
  EXPECT_TRUE(*answeredInTime) << "the request waited for the renderer";
  EXPECT_EQ(engine_.owner.reports(), std::vector<std::string>{"memberVideo(8800,1002,0)"});
  EXPECT_EQ(machine().membersForTest().memberCountForTest(), 2u);
}

// Set on a thread delivering a server reply as the engine's socket thread does.
thread_local bool tDeliveringReply = false;

// The engine's socket thread delivers a server reply while it holds its transport's lock, which
// the engine's own calls on that channel take: the delivery may neither wait for a request or a
// cancel that is in the engine nor call the engine itself; the call thread handles the reply.
TEST_F(MemberVideoTest, RepliesAreHandedToTheCallThreadWhileARequestOrACancelIsInTheEngine) {
  ASSERT_EQ(machine().requestMemberVideo("8800", nullptr, "1002", kWindow, kServerPort), 0);
  struct Step {
    const char* engineCall;  // the reply arrives while the operation is in this call
    int replyChannel;
    std::function<int()> operation;
    const char* report;
  };
  const Step steps[] = {
      {"ECMedia_video_set_local_receiver", 0,
       [&] { return machine().requestMemberVideo("8800", nullptr, "1003", kWindow, kServerPort); },
       "memberVideo(8800,1002,0)"},
      {"ECMedia_delete_channel", 1,
       [&] { return machine().stopMemberVideo("8800", nullptr, "1002"); },
       "memberVideo(8800,1003,0)"},
  };
  std::atomic<int> engineCallsOnDelivery{0};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.engineCall);
    std::optional<bool> deliveredInTime;
    std::thread socket;
    engine_.media->setListener([&](const std::string& line) {
      if (tDeliveringReply) ++engineCallsOnDelivery;
      if (line.rfind(step.engineCall, 0) != 0 || deliveredInTime) return;
      auto delivered = std::make_shared<std::promise<void>>();
      std::future<void> done = delivered->get_future();
      socket = std::thread([media = engine_.media, channel = step.replyChannel, delivered] {
        tDeliveringReply = true;
        media->fireConferenceReply(channel, 0, 120);
        delivered->set_value();
      });
      deliveredInTime = done.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    });
    const int result = step.operation();
    if (socket.joinable()) socket.join();
    ASSERT_TRUE(engine_.idle());
    engine_.media->setListener(nullptr);
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(deliveredInTime.has_value());
    EXPECT_TRUE(*deliveredInTime) << "the reply waited for the operation";
    const std::vector<std::string> reports = engine_.owner.reports();
    EXPECT_NE(std::find(reports.begin(), reports.end(), step.report), reports.end());
  }
  EXPECT_EQ(engineCallsOnDelivery.load(), 0);
  EXPECT_EQ(calls("ECMedia_add_render").size(), 2u);
  EXPECT_EQ(machine().membersForTest().memberCountForTest(), 1u);
}

// A request lists its member's new channel before it sends (the engine is called without the
// lock); the call thread's clean-up meanwhile must not take it for refused.
TEST_F(MemberVideoTest, TheCleanUpLeavesAMemberWhoseRequestIsNotSentYet) {
  engine_.media->setListener([&](const std::string& line) {
    if (line.rfind("ECMedia_video_start_receive", 0) == 0) machine().membersForTest().CleanUp();
  });
  ASSERT_EQ(machine().requestMemberVideo("8800", nullptr, "1002", kWindow, kServerPort), 0);
  engine_.media->setListener(nullptr);
  EXPECT_TRUE(calls("ECMedia_delete_channel").empty());
  EXPECT_TRUE(engine_.owner.reports().empty());
  EXPECT_EQ(machine().membersForTest().memberCountForTest(), 1u);
  EXPECT_EQ(engine_.media->sentPackets().size(), 2u);
}

// A reply that came while the call thread was held up (here: another member's renderer being
// made, as on a busy main thread) is no time-out: the clean-up after the hold must not close the
// member whose reply waits, which would leave its tile without pictures for good.
TEST_F(MemberVideoTest, AReplyThatCameWhileTheCallThreadWasHeldUpIsNotTimedOut) {
  ASSERT_EQ(machine().requestMemberVideo("8800", nullptr, "1002", kWindow, kServerPort), 0);
  ASSERT_EQ(machine().requestMemberVideo("8800", nullptr, "1003", kWindow, kServerPort), 0);
  bool held = false;
  engine_.media->setListener([&](const std::string& line) {
    if (line.rfind("ECMedia_add_render(0,", 0) != 0 || held) return;
    held = true;
    engine_.media->fireConferenceReply(1, 0, 120);
    engine_.owner.manualClock().advance(6000ms);
  });
  ASSERT_TRUE(engine_.media->fireConferenceReply(0, 0, 120));
  ASSERT_TRUE(engine_.idle());
  ASSERT_TRUE(engine_.idle());
  engine_.media->setListener(nullptr);
  ASSERT_TRUE(held);
  std::vector<std::string> reports = engine_.owner.reports();
  std::sort(reports.begin(), reports.end());
  EXPECT_EQ(reports,
            (std::vector<std::string>{"memberVideo(8800,1002,0)", "memberVideo(8800,1003,0)"}));
  EXPECT_TRUE(calls("ECMedia_delete_channel").empty());
  EXPECT_EQ(calls("ECMedia_add_render").size(), 2u);
  EXPECT_EQ(machine().membersForTest().memberCountForTest(), 2u);
}

TEST_F(MemberVideoTest, ReleaseCancelsEveryMember) {
  for (const char* member : {"1002", "1003", "1004"}) {
    ASSERT_EQ(machine().requestMemberVideo("8800", nullptr, member, kWindow, kServerPort), 0);
  }
  EXPECT_EQ(machine().releaseVideoConference(), 0);
  int cancels = 0;
  for (const std::string& packet : engine_.media->sentPackets()) {
    cancels += packet.substr(packet.size() - 3) == ":0]" ? 1 : 0;
  }
  EXPECT_EQ(cancels, 3);
  EXPECT_TRUE(engine_.owner.reports().empty()) << "the application cancelled nothing";
  EXPECT_EQ(calls("ECMedia_delete_channel").size(), 3u);
  EXPECT_EQ(machine().membersForTest().memberCountForTest(), 0u);
  EXPECT_EQ(machine().membersForTest().prefixForTest(), "");
}

TEST_F(MemberVideoTest, PasswordAndAccountsStayOutOfTheLog) {
  platform::test::TemporaryFolder folder;
  std::mutex lock;
  std::vector<std::string> lines;
  serphone_log_set_callback([&](int, const char* line) {
    std::lock_guard<std::mutex> hold(lock);
    lines.push_back(line);
  });
  serphone_log_open(folder.file("core.log").c_str());
  machine().requestMemberVideo("8800", "s3cret-pw", "13800138000", kWindow, kServerPort);
  machine().stopMemberVideo("8800", "s3cret-pw", "13800138000");
  serphone_log_close();
  serphone_log_set_callback(nullptr);
  std::lock_guard<std::mutex> hold(lock);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("s3cret-pw"), std::string::npos) << line;
    EXPECT_EQ(line.find("13800138000"), std::string::npos) << line;
  }
}

}  // namespace
