// Sixteen engines on paced driven devices in a meeting room: each sends its own tone, louder by
// member, and plays the room's mix of the three loudest others, never its own tone, without a
// clipped sample; the RTP observer and the remote CSRCs name the mixed members, and the loudest
// member leaves the mix within a second of muting itself.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "testing/media/RoomMediaMixer.h"
#include "voice_engine/main/source/VoERTP_RTCP.h"
#include "voice_engine/main/source/VoEVolumeControl.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

constexpr int kConferenceMembers = 16;
constexpr int kConferenceRate = 16000;

double ConferenceToneHz(int member) { return 400 + 100 * member; }
double ConferenceAmplitude(int member) { return 700 * std::pow(1.22, member); }

std::vector<int16_t> ConferenceTone(int member) {
  // A whole number of periods in one second, so that the looped source has no seam.
  std::vector<int16_t> out(kConferenceRate);
  for (int i = 0; i < kConferenceRate; ++i) {
    out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(
        ConferenceAmplitude(member) *
        std::sin(2 * 3.14159265358979323846 * ConferenceToneHz(member) * i / kConferenceRate)));
  }
  return out;
}

// Every CSRC change a channel reports, in order.
class ConferenceCsrcObserver : public RTPObserver {
 public:
  struct Change {
    uint32_t csrc;
    bool added;
    std::chrono::steady_clock::time_point at;
  };
  void OnIncomingCSRCChanged(int, uint32_t csrc, bool added) override {
    std::lock_guard<std::mutex> hold(lock_);
    changes_.push_back({csrc, added, std::chrono::steady_clock::now()});
  }
  void OnIncomingSSRCChanged(int, uint32_t) override {}
  std::vector<Change> Changes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return changes_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<Change> changes_;
};

// One member: an engine with one channel between its device and the room.
struct ConferenceMember {
  ConferenceMember()
      : rtp(VoERTP_RTCP::GetInterface(driven.engine)),
        volume(VoEVolumeControl::GetInterface(driven.engine)) {}
  ~ConferenceMember() {
    driven.device.StopPacing();
    if (channel >= 0) rtp->DeRegisterRTPObserver(channel);
    rtp->Release();
    volume->Release();
  }
  bool Join(testbed::RoomMediaMixer& room, int index) {
    if (driven.Init() != 0) return false;
    channel = driven.ReceivingChannel(localPort);
    if (channel < 0) return false;
    room.SetMemberDestination(index, static_cast<uint16_t>(localPort));
    driven.device.SetSource(ConferenceTone(index), /*loop=*/true);
    return driven.base->SetSendDestination(channel, room.port(index), "127.0.0.1") == 0 &&
           rtp->RegisterRTPObserver(channel, observer) == 0 &&
           rtp->GetLocalSSRC(channel, ssrc) == 0 && driven.base->StartPlayout(channel) == 0 &&
           driven.base->StartSend(channel) == 0;
  }
  std::set<uint32_t> RemoteCsrcs() {
    unsigned int csrcs[15] = {};
    const int count = rtp->GetRemoteCSRCs(channel, csrcs);
    return std::set<uint32_t>(csrcs, csrcs + std::max(count, 0));
  }

  test::DrivenEngine driven;
  VoERTP_RTCP* rtp;
  VoEVolumeControl* volume;
  ConferenceCsrcObserver observer;
  int channel = -1;
  int localPort = 0;
  unsigned int ssrc = 0;
};

TEST(VoEConference, EachMemberHearsTheThreeLoudestOthersUntilOneMutes) {
  testbed::RoomMediaMixer room(kConferenceMembers);
  ASSERT_TRUE(room.ok());
  std::vector<std::unique_ptr<ConferenceMember>> members;
  for (int i = 0; i < kConferenceMembers; ++i) {
    members.push_back(std::make_unique<ConferenceMember>());
    ASSERT_TRUE(members.back()->Join(room, i)) << i;
  }
  for (auto& member : members) member->driven.device.StartPacing();
  room.StartPacing();

  // The loudest three are 13, 14 and 15; each of them hears the next loudest instead of itself.
  auto expectedFor = [](int listener, int loudest) {
    std::set<int> expected;
    for (int k = loudest; k >= 0 && expected.size() < 3; --k) {
      if (k != listener) expected.insert(k);
    }
    return expected;
  };
  auto ssrcsOf = [&](const std::set<int>& indices) {
    std::set<uint32_t> ssrcs;
    for (int k : indices) ssrcs.insert(members[static_cast<size_t>(k)]->ssrc);
    return ssrcs;
  };
  const int loudest = kConferenceMembers - 1;
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        for (int i = 0; i < kConferenceMembers; ++i) {
          if (members[static_cast<size_t>(i)]->RemoteCsrcs() != ssrcsOf(expectedFor(i, loudest))) {
            return false;
          }
        }
        return true;
      },
      std::chrono::seconds(20)));
  // A second of settled audio at every member.
  std::vector<size_t> from;
  for (auto& member : members) from.push_back(member->driven.device.Played().size());
  for (auto& member : members) {
    ASSERT_TRUE(member->driven.device.WaitForPlayedBlocks(
        member->driven.device.PlayedBlocks().size() + 100, std::chrono::seconds(20)));
  }

  for (int i = 0; i < kConferenceMembers; ++i) {
    SCOPED_TRACE(i);
    const std::vector<int16_t> played = members[static_cast<size_t>(i)]->driven.device.Played();
    const std::vector<int16_t> heard(played.begin() + static_cast<long>(from[static_cast<size_t>(i)]),
                                     played.end());
    const std::set<int> expected = expectedFor(i, loudest);
    double weakestExpected = 1e300;
    double strongestOther = 0;
    for (int k = 0; k < kConferenceMembers; ++k) {
      const double power = test::GoertzelPower(heard, ConferenceToneHz(k), kConferenceRate);
      if (expected.count(k) != 0) {
        weakestExpected = std::min(weakestExpected, power);
      } else {
        strongestOther = std::max(strongestOther, power);
      }
    }
    EXPECT_GT(weakestExpected, 1e5);
    EXPECT_GT(weakestExpected, 100 * strongestOther);
    for (int16_t s : heard) ASSERT_LT(std::abs(static_cast<int>(s)), 32767);
  }
  EXPECT_LT(room.PeakSample(), 32767);
  // The observer saw the mixed members added.
  const std::vector<ConferenceCsrcObserver::Change> before = members[0]->observer.Changes();
  std::set<uint32_t> added;
  for (const auto& change : before) {
    if (change.added) added.insert(change.csrc);
  }
  for (uint32_t ssrc : ssrcsOf(expectedFor(0, loudest))) EXPECT_EQ(added.count(ssrc), 1u);

  // The loudest mutes: within a second it leaves every mix and the observer reports it removed.
  const uint32_t mutedSsrc = members[static_cast<size_t>(loudest)]->ssrc;
  const auto mutedAt = std::chrono::steady_clock::now();
  ASSERT_EQ(members[static_cast<size_t>(loudest)]->volume->SetInputMute(
                members[static_cast<size_t>(loudest)]->channel, true),
            0);
  ASSERT_TRUE(test::WaitUntil([&] {
    for (const auto& change : members[0]->observer.Changes()) {
      if (change.csrc == mutedSsrc && !change.added) return true;
    }
    return false;
  }));
  for (const auto& change : members[0]->observer.Changes()) {
    if (change.csrc == mutedSsrc && !change.added) {
      EXPECT_LE(change.at - mutedAt, std::chrono::seconds(1));
    }
  }
  EXPECT_TRUE(test::WaitUntil(
      [&] { return members[0]->RemoteCsrcs() == ssrcsOf(expectedFor(0, loudest - 1)); }));
  room.StopPacing();
  for (auto& member : members) member->driven.device.StopPacing();
}

}  // namespace
}  // namespace tessaromedia
