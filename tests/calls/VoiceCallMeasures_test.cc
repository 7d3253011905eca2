#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "tests/calls/CallAudio.h"
#include "tests/calls/VoiceCallMeasures.h"

// The speech measure of the call tests against played signals made here: a delayed copy, one
// whose delay grows as a jitter buffer's does, unrelated speech, and pauses that are not quiet.

namespace {

constexpr int kMeasuresRate = callaudio::kDeviceRateHz;
constexpr int kMeasuresBlock = kMeasuresRate / 100;
constexpr int kMeasuresMaxLag = 100;

// How the played copy's delay moves after its start.
struct MeasuresDelay {
  int repeatsPerSecond = 0;  // every second, the 10 ms block before played this many times more
  size_t stallBlock = 0;     // at this block of the source (0: none), `stallBlocks` of silence
  int stallBlocks = 0;       // then every tenth block dropped until they are worked off
};

// `source` after `delaySamples` of silence, its delay moving as `delay` says: a jitter buffer
// stretching the audio while packets come late, or holding it after a stall of the path.
std::vector<int16_t> MeasuresPlayed(const std::vector<int16_t>& source, size_t delaySamples,
                                    const MeasuresDelay& delay) {
  std::vector<int16_t> played(delaySamples, 0);
  int owed = 0;
  for (size_t block = 0; block * kMeasuresBlock < source.size(); ++block) {
    const size_t at = block * kMeasuresBlock;
    if (delay.stallBlocks > 0 && block == delay.stallBlock) {
      played.resize(played.size() + static_cast<size_t>(delay.stallBlocks) * kMeasuresBlock, 0);
      owed = delay.stallBlocks;
    }
    if (owed > 0 && block > delay.stallBlock && block % 10 == 0) {
      --owed;
      continue;
    }
    const size_t end = std::min(source.size(), at + kMeasuresBlock);
    played.insert(played.end(), source.begin() + static_cast<long>(at),
                  source.begin() + static_cast<long>(end));
    if (at > 0 && at % kMeasuresRate == 0) {
      const std::vector<int16_t> last(played.end() - kMeasuresBlock, played.end());
      for (int r = 0; r < delay.repeatsPerSecond; ++r) {
        played.insert(played.end(), last.begin(), last.end());
      }
    }
  }
  played.resize(played.size() + kMeasuresRate, 0);
  return played;
}

TEST(VoiceCallMeasures, SpeechMatchFollowsTheDelayOfACopyAndTellsOtherSpeechApart) {
  const tessaromedia::test::SpeechLike speech =
      tessaromedia::test::MakeSpeechLike(kMeasuresRate, 6.0, 7);
  const tessaromedia::test::SpeechLike other =
      tessaromedia::test::MakeSpeechLike(kMeasuresRate, 7.0, 8);
  struct Case {
    const char* name;
    std::vector<int16_t> played;
    int lag;  // blocks; -1: not checked
    double lowest;
    double highest;
  };
  const Case cases[] = {
      {"a copy 230 ms late", MeasuresPlayed(speech.samples, 230 * kMeasuresRate / 1000, {}), 23,
       0.99, 1.0},
      {"a copy 45 samples off the blocks", MeasuresPlayed(speech.samples, 45, {}), 0, 0.9, 1.0},
      // 50 ms more each second: 250 ms over the speech, far beyond one lag for all of it.
      {"a copy late by 50 ms more each second", MeasuresPlayed(speech.samples, 1600, {5, 0, 0}),
       -1, 0.9, 1.0},
      // As both directions of a call on a loaded host: the path stalls for 100 ms and the jitter
      // buffers work the delay off over the next seconds.
      {"a copy held 100 ms at 2.5 s", MeasuresPlayed(speech.samples, 1600, {0, 250, 10}), -1, 0.9,
       1.0},
      {"other speech", MeasuresPlayed(other.samples, 1600, {}), -1, 0.0, 0.7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const voicecall::SpeechMatch match =
        voicecall::MatchSpeech(speech.samples, c.played, kMeasuresMaxLag);
    ASSERT_GE(match.lagBlocks, 0);
    if (c.lag >= 0) {
      EXPECT_EQ(match.lagBlocks, c.lag);
    }
    EXPECT_GE(match.correlation, c.lowest) << match.seconds;
    EXPECT_LE(match.correlation, c.highest) << match.seconds;
  }
}

TEST(VoiceCallMeasures, SpeechMatchCountsThePausesThatStayedQuiet) {
  const tessaromedia::test::SpeechLike speech =
      tessaromedia::test::MakeSpeechLike(kMeasuresRate, 6.0, 7);
  const std::vector<int16_t> plain = MeasuresPlayed(speech.samples, 1600, {});
  const voicecall::SpeechMatch kept = voicecall::MatchSpeech(speech.samples, plain, kMeasuresMaxLag);
  ASSERT_GT(kept.pauses, 10);
  EXPECT_EQ(kept.quietPauses, kept.pauses);

  // Noise at -40 dBFS under the whole copy: no pause stays under -50 dBFS.
  const std::vector<int16_t> noisy = tessaromedia::test::Mixed(
      plain, tessaromedia::test::WhiteNoise(static_cast<int>(plain.size()), -40, 3));
  const voicecall::SpeechMatch filled =
      voicecall::MatchSpeech(speech.samples, noisy, kMeasuresMaxLag);
  ASSERT_GT(filled.pauses, 10);
  EXPECT_EQ(filled.quietPauses, 0);
}

}  // namespace
