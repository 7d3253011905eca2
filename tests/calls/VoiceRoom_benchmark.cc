// Voice room budgets end to end (./run bench), each beside its baseline in the same run: the device
// here (1001) and call_peer --media (1002) in the loopback connector's rooms, the room's mixer
// between them.
//
// RoomJoinToFirstAudio: joinMeeting to the first block here holding the peer's tone, the peer in
// the room already, beside a one-to-one call's makeCallWithType to its first audio (the peer
// answers at once): join_vs_call <= 1.3.
// RoomMouthToEar: clicks reflected by the peer through the room's mixer, beside the same through
// a direct call: room_m2e_vs_call <= 1.5.
// PressToTalk: in an intercom, the peer's take request to its tone first played here, beside the
// room's mouth-to-ear plus a bare member-list request's round trip: ptt_vs_budget <= 1.5.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/client/ECCreateMeetingParams.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMeetingManager.h"
#include "engine/client/ECMeetingMember.h"
#include "engine/client/ECShareData.h"
#include "platform/media/VirtualAudioDevice.h"
#include "tests/calls/CallAudio.h"
#include "tests/calls/VoiceCallEndToEnd.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::media::VirtualAudioDevice;

constexpr int kRoomRounds = 3;
constexpr int kRoomClicks = 12;
constexpr int kListRounds = 5;
constexpr double kPeerHz = 660;
constexpr int64_t kVoiceRoom = 1;
constexpr int64_t kIntercom = 3;

double RoomMedian(std::vector<double> values) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }),
               values.end());
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The voice call fixture driven by hand, with the meeting manager here and the peer's meeting
// commands: set up on construction (echo control and noise suppression off at both ends, the
// peer's tone kPeerHz), torn down on destruction.
class BenchVoiceRoom final : public voicecall::VoiceCallEndToEnd {
 public:
  BenchVoiceRoom() {
    SetUp();
    start({"--media"});
    if (!HasFailure()) echoControlOff();
    if (!HasFailure()) noiseSuppressionOff();
    ok_ = !HasFailure() && ask("mic tone 660");
    VirtualAudioDevice::shared().setSourceSamples({});
  }
  ~BenchVoiceRoom() override { TearDown(); }
  void TestBody() override {}

  bool ok() const { return ok_ && !HasFailure(); }

  // A direct call's mouth-to-ear: clicks from here reflected by the peer.
  double CallMouthToEarMs() { return ask("mic reflect") ? callMouthToEarMs(kRoomClicks) : -1; }

  // A voice room made here without joining it; its number ("" when refused).
  std::string MakeRoom() {
    auto params = std::make_shared<ECCreateMeetingParams>();
    params->meetingName = "bench";
    params->autoJoin = false;
    return completedText([&](ECMeetingManager::TextCompletion done) {
      device_->meetingManager->createMultMeetingByType(params, std::move(done));
    });
  }
  // An intercom made here with the peer (which puts this device in it); its id.
  std::string MakeIntercom() {
    return completedText([&](ECMeetingManager::TextCompletion done) {
      device_->meetingManager->createInterphoneMeetingWithMembers({"1002"}, std::move(done));
    });
  }
  bool PeerJoins(int64_t type, const std::string& number) {
    return answer("join " + std::to_string(type) + " " + number + " -", "meeting") ==
           "joined 200 " + number;
  }
  bool JoinHere(int64_t type, const std::string& number) {
    return completedText([&](ECMeetingManager::TextCompletion done) {
             device_->meetingManager->joinMeeting(number, type, "", std::move(done));
           }) == number;
  }
  // Leaves the meeting here and waits until the engine is idle again.
  bool LeaveHere() {
    return device_->meetingManager->exitMeeting() &&
           pumpUntil([] { return ECShareData::sharedInstance().runningType == 0u; });
  }
  bool PeerLeaves() { return ask("exit"); }

  // From `start` to when the device here began to play the first 20 ms holding the peer's tone,
  // in ms (-1 when it did not within the patience). The device plays in real time but not while
  // no call runs, so the time is read back from the moment the tone is found, not counted in
  // samples from `start`.
  double ToneHeardMs(Clock::time_point start, uint64_t from) {
    std::optional<double> heardMs;
    pumpUntil([&] {
      const voicecall::Played played = playedHere();
      const auto now = Clock::now();
      const std::vector<int16_t> samples = played.from(from, played.end());
      const double at = firstToneMs(samples, kPeerHz);
      if (at < 0) return false;
      const double afterMs = 1000.0 * static_cast<double>(samples.size()) / callaudio::kDeviceRateHz - at;
      heardMs = std::chrono::duration<double, std::milli>(now - start).count() - afterMs;
      return true;
    });
    return heardMs.value_or(-1);
  }
  // A one-to-one call's makeCallWithType to its first audio here (the peer answers at once).
  double CallToFirstAudioMs() {
    if (!ask("autoaccept 1")) return -1;
    const uint64_t from = VirtualAudioDevice::shared().playedCount();
    const auto start = Clock::now();
    const std::string callid = calls_->makeCallWithType(0, "1002");
    const double ms = callid.empty() ? -1 : ToneHeardMs(start, from);
    hangUp(callid);
    return ms;
  }
  // joinMeeting to the first block here holding the peer's tone, the peer in the room; in ms.
  double RoomFirstAudioMs(const std::string& room) {
    std::optional<int64_t> code;
    const uint64_t from = VirtualAudioDevice::shared().playedCount();
    const auto start = Clock::now();
    device_->meetingManager->joinMeeting(
        room, kVoiceRoom, "",
        [&](const ECError& error, const std::optional<std::string>&) { code = error.errorCode; });
    const double ms = ToneHeardMs(start, from);
    const bool joined = pumpUntil([&] { return code.has_value(); }) && *code == 200;
    return LeaveHere() && joined ? ms : -1;
  }
  // Clicks from here reflected by the peer through the room's mixer, both in `room`.
  double RoomMouthToEarMs(const std::string& room) {
    if (!ask("mic reflect") || !PeerJoins(kVoiceRoom, room) || !JoinHere(kVoiceRoom, room)) {
      return -1;
    }
    VirtualAudioDevice& device = VirtualAudioDevice::shared();
    device.waitForPlayed(device.playedCount() + callaudio::kDeviceRateHz, kPatience);
    const double ms = reflectedMouthToEarMs(kRoomClicks);
    const bool left = LeaveHere() && PeerLeaves();
    return left && ask("mic tone 660") ? ms : -1;
  }
  // A bare member-list request's round trip, in ms.
  double MemberListMs(int64_t type, const std::string& number) {
    bool answered = false;
    const auto start = Clock::now();
    device_->meetingManager->queryMeetingMembersByMeetingType(
        type, number,
        [&](const ECError& error,
            const std::optional<std::vector<std::shared_ptr<ECMeetingMember>>>&) {
          answered = error.errorCode == 200;
        });
    if (!pumpUntil([&] { return answered; })) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  // In `intercom`, both in it: the peer's take request to its tone first played here, in ms;
  // the peer releases the microphone after.
  double TakeToHeardMs(const std::string& intercom) {
    VirtualAudioDevice& device = VirtualAudioDevice::shared();
    const uint64_t from = device.playedCount();
    const auto start = Clock::now();
    if (answer("floor take " + intercom, "meeting") != "floor 200 1002") return -1;
    const double ms = ToneHeardMs(start, from);
    const bool released = answer("floor release " + intercom, "meeting") == "floor 200 1002";
    // The release has reached the mix before the next take.
    device.waitForPlayed(device.playedCount() + callaudio::kDeviceRateHz / 2, kPatience);
    return released ? ms : -1;
  }

 private:
  // A text completion of the meeting manager: its text on 200, else "".
  std::string completedText(const std::function<void(ECMeetingManager::TextCompletion)>& call) {
    std::optional<std::string> outcome;
    call([&](const ECError& error, const std::optional<std::string>& text) {
      outcome = error.errorCode == 200 ? text.value_or("") : "";
    });
    return pumpUntil([&] { return outcome.has_value(); }) ? *outcome : "";
  }
  bool ok_ = false;
};

void BM_RoomJoinToFirstAudio(benchmark::State& state) {
  for (auto _ : state) {
    BenchVoiceRoom rig;
    if (!rig.ok()) return state.SkipWithError("the engines did not start");
    std::vector<double> calls;
    for (int i = 0; i < kRoomRounds; ++i) calls.push_back(rig.CallToFirstAudioMs());
    const std::string room = rig.MakeRoom();
    if (room.empty() || !rig.PeerJoins(kVoiceRoom, room)) {
      return state.SkipWithError("the peer is not in a room");
    }
    std::vector<double> joins;
    for (int i = 0; i < kRoomRounds; ++i) joins.push_back(rig.RoomFirstAudioMs(room));
    const double callMs = RoomMedian(calls);
    const double joinMs = RoomMedian(joins);
    if (callMs <= 0 || joinMs <= 0) {
      return state.SkipWithError(("a measure failed: call " + std::to_string(callMs) +
                                  " ms, join " + std::to_string(joinMs) + " ms")
                                     .c_str());
    }
    state.counters["call_first_audio_ms"] = callMs;
    state.counters["join_first_audio_ms"] = joinMs;
    state.counters["join_vs_call"] = joinMs / callMs;
  }
}
BENCHMARK(BM_RoomJoinToFirstAudio)
    ->Name("RoomJoinToFirstAudio")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_RoomMouthToEar(benchmark::State& state) {
  for (auto _ : state) {
    BenchVoiceRoom rig;
    if (!rig.ok()) return state.SkipWithError("the engines did not start");
    const double callMs = rig.CallMouthToEarMs();
    const std::string room = rig.MakeRoom();
    const double roomMs = room.empty() ? -1 : rig.RoomMouthToEarMs(room);
    if (callMs <= 0 || roomMs <= 0) return state.SkipWithError("a measure failed");
    state.counters["call_m2e_ms"] = callMs;
    state.counters["room_m2e_ms"] = roomMs;
    state.counters["room_m2e_vs_call"] = roomMs / callMs;
  }
}
BENCHMARK(BM_RoomMouthToEar)->Name("RoomMouthToEar")->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PressToTalk(benchmark::State& state) {
  for (auto _ : state) {
    BenchVoiceRoom rig;
    if (!rig.ok()) return state.SkipWithError("the engines did not start");
    const std::string room = rig.MakeRoom();
    const double m2eMs = room.empty() ? -1 : rig.RoomMouthToEarMs(room);
    if (m2eMs <= 0) return state.SkipWithError("the room's mouth-to-ear failed");
    const std::string intercom = rig.MakeIntercom();
    if (intercom.empty()) return state.SkipWithError("no intercom made");
    if (!rig.PeerJoins(kIntercom, intercom)) return state.SkipWithError("the peer did not join");
    // Making the intercom put this device in it; a first turn, not counted, shows its call runs.
    if (rig.TakeToHeardMs(intercom) < 0) return state.SkipWithError("the peer was not heard");
    std::vector<double> lists;
    for (int i = 0; i < kListRounds; ++i) lists.push_back(rig.MemberListMs(kIntercom, intercom));
    std::vector<double> takes;
    for (int i = 0; i < kRoomRounds; ++i) takes.push_back(rig.TakeToHeardMs(intercom));
    const double listMs = RoomMedian(lists);
    const double takeMs = RoomMedian(takes);
    if (listMs <= 0 || takeMs <= 0) return state.SkipWithError("a measure failed");
    state.counters["ptt_ms"] = takeMs;
    state.counters["room_m2e_ms"] = m2eMs;
    state.counters["member_list_ms"] = listMs;
    state.counters["ptt_vs_budget"] = takeMs / (m2eMs + listMs);
  }
}
BENCHMARK(BM_PressToTalk)->Name("PressToTalk")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
