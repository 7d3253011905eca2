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

#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/uikit/UIView.h"
#include "servicecore/source/call/ConferenceRoomTestSupport.h"

namespace {

using namespace roomtest;

// Every tile here shows only pictures of its member's own stream as that member's decoder makes
// them: a frame the loss damaged is not shown, nor any after it until a key frame. The tile of
// the member whose packets are lost asks for a key frame within 0.5 s of the first loss (through
// the room, which passes it on), asks for the lost packets again, and shows its member's pictures
// again once the loss is over; the other tile goes on untouched.
TEST(ConferenceVideoLoss, EveryTileShowsItsMembersOwnPicturesAndALossIsAskedForAtOnce) {
  // The members keep nothing to resend: every loss stays.
  MemberRoom members(/*resends=*/false);
  ASSERT_EQ(members.Open(), "");
  testbed::RoomVideoServer& room = members.room();

  room.SetLoss(kRoom, "1002", 0.10, /*seed=*/11);
  RoomPumpFor(std::chrono::seconds(6));  // the pictures run in real time
  room.SetLoss(kRoom, "1002", 0, 0);
  const SteadyClock::time_point lossTo = SteadyClock::now();
  const size_t shownBeforeTheEnd = members.member(0).tile->Count();
  // The lossy member's tile shows its pictures again (a guard, not the test's pace).
  RoomPump([&] { return members.member(0).tile->Count() > shownBeforeTheEnd + 5; });
  for (size_t i = 0; i < 2; ++i) members.member(i).publisher->StopPictures();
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
    shown[i] = members.member(i).tile->Frames();
    unlike[i] = vietest::PicturesUnlike(shown[i], members.member(i).publisher->DecodedDigests());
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

  EXPECT_EQ(members.Leave(), 0);
}

}  // namespace
