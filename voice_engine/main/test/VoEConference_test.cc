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

#include "platform/foundation/testing/RealTimeChecks.h"
#include "testing/media/RoomMediaMixer.h"
#include "voice_engine/main/source/VoERTP_RTCP.h"
#include "voice_engine/main/source/VoEVolumeControl.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

constexpr int kConferenceMembers = 16;
constexpr int kConferenceRate = 16000;
// Under ThreadSanitizer the seventeen audio ends run several times slower than real time: every
// device and the room then take one 10 ms block per 40 ms alike, and waits last four times as
// long. The one time the test bounds is counted in 10 ms blocks (a plain-build check).
constexpr int kConferenceSlowdown = platform::test::kThreadSanitized ? 4 : 1;
constexpr std::chrono::milliseconds kConferencePace(10 * kConferenceSlowdown);
constexpr std::chrono::milliseconds kConferenceWait(10000 * kConferenceSlowdown);

// Geometric steps, so that the mix's intermodulation products miss the other members' tones.
double ConferenceToneHz(int member) { return std::round(400 * std::pow(1.09, member)); }
// Louder by member, the four loudest in steps of their own: a member that is not mixed enters
// faded in, so that after a late packet it must outweigh the quieter member that took its place.
double ConferenceAmplitude(int member) {
  constexpr double kLoudest[] = {3000, 6000, 7500, 9000};
  return member >= kConferenceMembers - 4 ? kLoudest[member - (kConferenceMembers - 4)]
                                          : 400 * std::pow(1.1, member);
}

std::vector<int16_t> ConferenceTone(int member) {
  // Whole hertz: a whole number of periods in one second, so that the looped source has no seam.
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
           rtp->GetLocalSSRC(channel, ssrc) == 0 && driven.base->StartPlayout(channel) == 0;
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
  for (auto& member : members) member->driven.device.StartPacing(kConferencePace);
  room.StartPacing(kConferencePace);

  // Each member hears the three loudest others among those in [lowest, highest]: never itself.
  auto expectedFor = [](int listener, int lowest, int highest) {
    std::set<int> expected;
    for (int k = highest; k >= lowest && expected.size() < 3; --k) {
      if (k != listener) expected.insert(k);
    }
    return expected;
  };
  auto ssrcsOf = [&](const std::set<int>& indices) {
    std::set<uint32_t> ssrcs;
    for (int k : indices) ssrcs.insert(members[static_cast<size_t>(k)]->ssrc);
    return ssrcs;
  };
  auto roomMixes = [&](int lowest, int highest) {
    for (int i = 0; i < kConferenceMembers; ++i) {
      // With fewer than three speaking, silent members fill the places left.
      const std::vector<int> mixedList = room.MixedFor(i);
      const std::set<int> mixed(mixedList.begin(), mixedList.end());
      const std::set<int> expected = expectedFor(i, lowest, highest);
      if (!std::includes(mixed.begin(), mixed.end(), expected.begin(), expected.end())) return false;
    }
    return true;
  };
  // The members start speaking loudest first: a member not yet mixed enters faded in, so that
  // one arriving after quieter members were mixed could not outweigh them.
  const int loudest = kConferenceMembers - 1;
  for (int k = loudest; k >= 0; --k) {
    ConferenceMember& member = *members[static_cast<size_t>(k)];
    ASSERT_EQ(member.driven.base->StartSend(member.channel), 0);
    ASSERT_TRUE(test::WaitUntil([&] { return roomMixes(k, loudest); }, kConferenceWait)) << k;
  }
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        for (int i = 0; i < kConferenceMembers; ++i) {
          if (members[static_cast<size_t>(i)]->RemoteCsrcs() != ssrcsOf(expectedFor(i, 0, loudest))) {
            return false;
          }
        }
        return true;
      },
      2 * kConferenceWait));
  // A second of settled audio at every member.
  std::vector<size_t> from;
  for (auto& member : members) from.push_back(member->driven.device.Played().size());
  for (auto& member : members) {
    ASSERT_TRUE(member->driven.device.WaitForPlayedBlocks(
        member->driven.device.PlayedBlocks().size() + 100, 2 * kConferenceWait));
  }

  for (int i = 0; i < kConferenceMembers; ++i) {
    SCOPED_TRACE(i);
    const std::vector<int16_t> played = members[static_cast<size_t>(i)]->driven.device.Played();
    const std::vector<int16_t> heard(played.begin() + static_cast<long>(from[static_cast<size_t>(i)]),
                                     played.end());
    const std::set<int> expected = expectedFor(i, 0, loudest);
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
    EXPECT_GT(weakestExpected, 20 * strongestOther);
    for (int16_t s : heard) ASSERT_LT(std::abs(static_cast<int>(s)), 32767);
  }
  EXPECT_LT(room.PeakSample(), 32767);
  // The observer saw the mixed members added.
  const std::vector<ConferenceCsrcObserver::Change> before = members[0]->observer.Changes();
  std::set<uint32_t> added;
  for (const auto& change : before) {
    if (change.added) added.insert(change.csrc);
  }
  for (uint32_t ssrc : ssrcsOf(expectedFor(0, 0, loudest))) EXPECT_EQ(added.count(ssrc), 1u);

  // The loudest mutes: within a second of audio it leaves every mix and the observer reports it
  // removed.
  const uint32_t mutedSsrc = members[static_cast<size_t>(loudest)]->ssrc;
  const auto mutedAt = std::chrono::steady_clock::now();
  ASSERT_EQ(members[static_cast<size_t>(loudest)]->volume->SetInputMute(
                members[static_cast<size_t>(loudest)]->channel, true),
            0);
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        for (const auto& change : members[0]->observer.Changes()) {
          if (change.csrc == mutedSsrc && !change.added) return true;
        }
        return false;
      },
      kConferenceWait));
  const std::vector<testbed::DrivenAudioDevice::Block> ticks =
      members[static_cast<size_t>(loudest)]->driven.device.CapturedBlocks();
  for (const auto& change : members[0]->observer.Changes()) {
    if (change.csrc == mutedSsrc && !change.added) {
      const auto blocks = std::count_if(ticks.begin(), ticks.end(), [&](const auto& block) {
        return block.tickedAt > mutedAt && block.tickedAt <= change.at;
      });
      // A real-time figure: under TSan the ends may fall behind even their slowed pace.
      if (platform::test::kRealTimeFiguresMeasured) {
        EXPECT_LE(blocks, 100) << "captured blocks between the mute and the removal";
      }
    }
  }
  EXPECT_TRUE(test::WaitUntil(
      [&] { return members[0]->RemoteCsrcs() == ssrcsOf(expectedFor(0, 0, loudest - 1)); },
      kConferenceWait));
  room.StopPacing();
  for (auto& member : members) member->driven.device.StopPacing();
}

}  // namespace
}  // namespace tessaromedia
