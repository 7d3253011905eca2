#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/media/VirtualAudioDevice.h"
#include "testing/media/CommandOutput.h"
#include "tests/calls/CallAudio.h"
#include "tests/calls/VoiceCallEndToEnd.h"
#include "tests/calls/VoiceCallMeasures.h"

// Speech both ways in a voice call through the relay (VoiceCallEndToEnd.h): espeak-ng's speech,
// made once per run, arrives with its envelope and its pauses stay pauses. Clicks reflected by the
// peer (echo control off there) come back within the mouth-to-ear budget.

namespace {

using platform::media::VirtualAudioDevice;
using voicecall::VoiceCallEndToEnd;

constexpr const char* kSpeechHere =
    "The quick brown fox jumps over the lazy dog. Then it rests, and runs on again.";
constexpr const char* kSpeechThere =
    "Palvor calls carry speech both ways. Each pause, stays a pause.";
// The largest lag searched, in 10 ms blocks: the path's delay is far shorter.
constexpr int kSpeechMaxLagBlocks = 100;

enum class SpeechEnvelope { kChecked, kNotChecked };

void expectSpeechCarried(const std::vector<int16_t>& source, const std::vector<int16_t>& played,
                         const char* side, SpeechEnvelope envelope) {
  SCOPED_TRACE(side);
  const voicecall::SpeechMatch match =
      voicecall::MatchSpeech(source, played, kSpeechMaxLagBlocks);
  ASSERT_GE(match.lagBlocks, 0) << "the speech was not found";
  if (envelope == SpeechEnvelope::kChecked) {
    EXPECT_GE(match.correlation, 0.9) << "by second:" << match.seconds;
  }
  EXPECT_GT(match.pauses, 10);
  EXPECT_GE(10 * match.quietPauses, 9 * match.pauses)
      << match.quietPauses << " of " << match.pauses << " pause blocks stayed under -50 dBFS";
}

// Speech each way at once; the pauses checked always, the envelopes as asked.
class VoiceCallSpeech : public VoiceCallEndToEnd {
 protected:
  void speechBothWays(SpeechEnvelope envelope) {
    if (!testbed::ProgramPresent("espeak-ng") || !testbed::ProgramPresent("sox")) {
      GTEST_SKIP() << "espeak-ng or sox is not installed";
    }
    const std::string herePath = folder_.path() + "/here.wav";
    const std::string therePath = folder_.path() + "/there.wav";
    const std::vector<int16_t> hereSpeech = voicecall::MakeSpeech(kSpeechHere, herePath);
    const std::vector<int16_t> thereSpeech = voicecall::MakeSpeech(kSpeechThere, therePath);
    ASSERT_FALSE(hereSpeech.empty() || thereSpeech.empty());

    start();
    VirtualAudioDevice& device = VirtualAudioDevice::shared();
    device.setSine(0, 0);
    ASSERT_TRUE(ask("mic silence"));
    const std::string callid = answeredCall();
    ASSERT_FALSE(callid.empty());
    ASSERT_TRUE(device.waitForPlayed(device.playedCount() + callaudio::kDeviceRateHz, kPatience));

    const uint64_t hereFrom = device.playedCount();
    const uint64_t thereFrom = peerPlayedCount();
    device.setSourceSamples(hereSpeech);
    ASSERT_TRUE(ask("mic speech " + therePath));
    const size_t longest = std::max(hereSpeech.size(), thereSpeech.size());
    ASSERT_TRUE(device.waitForPlayed(hereFrom + longest + 2 * callaudio::kDeviceRateHz, kPatience));
    ASSERT_TRUE(awaitPeerPlayed(thereFrom + longest + 2 * callaudio::kDeviceRateHz));
    const voicecall::Played here = playedHere();
    const voicecall::Played there = playedThere();
    if (envelope == SpeechEnvelope::kChecked && !devicesKeptPace("the speech's envelope")) {
      envelope = SpeechEnvelope::kNotChecked;
    }
    expectSpeechCarried(hereSpeech, there.from(thereFrom, there.end()), "at the peer", envelope);
    expectSpeechCarried(thereSpeech, here.from(hereFrom, here.end()), "here", envelope);
    EXPECT_EQ(calls_->releaseCall(callid, 0), 0);
  }
};

TEST_F(VoiceCallSpeech, GoesEachWayAndItsPausesStayPauses) {
  speechBothWays(SpeechEnvelope::kNotChecked);
}

// On a loaded host the path stalls now and then (both directions at once, the relay in this
// process held), and each jitter buffer plays on with up to a hundred milliseconds more delay,
// which it works off over the next seconds: the envelope itself arrives whole, each second
// aligned on its own. When the whole machine held the devices back longer than two blocks, the
// jitter buffers conceal and stretch across it, and only the pauses are checked.
TEST_F(VoiceCallSpeech, KeepsItsEnvelopeEachWay) {
  speechBothWays(SpeechEnvelope::kChecked);
}

// Clicks from here, reflected by the peer, come back within 1.5 times the delay budget.
TEST_F(VoiceCallEndToEnd, ReflectedClicksReturnWithinTheMouthToEarBudget) {
  constexpr int kClicks = 12;
  constexpr double kBudgetFactor = 1.5;
  start();
  VirtualAudioDevice& device = VirtualAudioDevice::shared();
  device.setSine(0, 0);
  ASSERT_TRUE(ask("echo 0"));
  ASSERT_TRUE(ask("mic reflect"));
  // The clicks here must not be taken for an echo of what comes back either.
  ASSERT_EQ(calls_->setAudioConfigEnabledWithType(kEchoControl, false, 0), 0);
  const std::string callid = answeredCall();
  ASSERT_FALSE(callid.empty());
  ASSERT_TRUE(device.waitForPlayed(device.playedCount() + callaudio::kDeviceRateHz, kPatience));

  const double mouthToEarMs = reflectedMouthToEarMs(kClicks);
  ASSERT_GT(mouthToEarMs, 0) << "no click came back";
  const double budgetMs = delayBudgetMs();
  ASSERT_GT(budgetMs, 0);
  // A delay is a real-time figure: a sanitizer's slowed threads add to it, and so does a machine
  // that held the devices back.
  if (platform::test::kRealTimeFiguresMeasured && devicesKeptPace("the mouth-to-ear delay")) {
    EXPECT_LE(mouthToEarMs, kBudgetFactor * budgetMs) << "budget " << budgetMs << " ms";
  }
  EXPECT_EQ(calls_->releaseCall(callid, 0), 0);
}

}  // namespace
