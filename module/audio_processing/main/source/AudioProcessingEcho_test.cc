#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/audio_processing/main/source/AudioProcessingTestSupport.h"

// Echo control at the module: the far end's speech comes back into the microphone through a
// 60 ms / -6 dB echo path, over a faint background; for the last seconds the near end talks too
// (a tone), so that the canceller must keep the near end while it removes the echo.
namespace tessaromedia {
namespace {

struct AudioProcessingEchoApmDeleter {
  void operator()(AudioProcessing* apm) const { AudioProcessing::Destroy(apm); }
};
using AudioProcessingEchoApmPtr = std::unique_ptr<AudioProcessing, AudioProcessingEchoApmDeleter>;

constexpr double kSeconds = 14.0;
constexpr double kNearTalkFrom = 10.0;
constexpr double kToneHz = 700.0;
constexpr int kEchoDelayMs = 60;
constexpr double kEchoGainDb = -6.0;

enum class Canceller { kOff, kFull, kMobile };

struct EchoScene {
  std::vector<int16_t> far;
  std::vector<int16_t> capture;
};

EchoScene MakeScene(int rate, double backgroundDb) {
  EchoScene scene;
  scene.far = test::MakeSpeechLike(rate, kSeconds, 11).samples;
  const int total = static_cast<int>(scene.far.size());
  std::vector<int16_t> near = test::WhiteNoise(total, backgroundDb, 17);
  const int talkFrom = static_cast<int>(kNearTalkFrom * rate);
  const std::vector<int16_t> tone = test::Sine(kToneHz, rate, total - talkFrom, 3000);
  for (int i = talkFrom; i < total; ++i) {
    near[static_cast<size_t>(i)] = static_cast<int16_t>(near[static_cast<size_t>(i)] +
                                                        tone[static_cast<size_t>(i - talkFrom)]);
  }
  scene.capture = test::WithEcho(scene.far, near, rate, kEchoDelayMs, kEchoGainDb);
  return scene;
}

// The capture processed as the voice engine sets the module up: high-pass filter on, then the
// chosen echo control.
std::vector<int16_t> Process(const EchoScene& scene, int rate, Canceller canceller,
                             int reportedDelayMs) {
  AudioProcessingEchoApmPtr apm(AudioProcessing::Create(0));
  apm->high_pass_filter()->Enable(true);
  if (canceller == Canceller::kFull) {
    EXPECT_EQ(apm->echo_cancellation()->Enable(true), kApmNoError);
  } else if (canceller == Canceller::kMobile) {
    EXPECT_EQ(apm->echo_control_mobile()->Enable(true), kApmNoError);
  }
  return test::RunCapture(*apm, rate, scene.capture, scene.far, reportedDelayMs);
}

TEST(AudioProcessingEcho, RemovesTheEchoAndKeepsTheNearEnd) {
  struct Case {
    const char* what;
    Canceller canceller;
    int rate;
    int reportedDelayMs;
    double leastReductionDb;
  };
  const Case cases[] = {
      {"full, 8 kHz", Canceller::kFull, 8000, 0, 20},
      {"full, 16 kHz", Canceller::kFull, 16000, 0, 20},
      {"full, 32 kHz", Canceller::kFull, 32000, 0, 20},
      {"full, 16 kHz, the echo's delay reported", Canceller::kFull, 16000, 60, 20},
      {"mobile, 8 kHz", Canceller::kMobile, 8000, 0, 15},
      {"mobile, 16 kHz", Canceller::kMobile, 16000, 0, 15},
      {"mobile, 16 kHz, a delay reported a little long", Canceller::kMobile, 16000, 80, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EchoScene scene = MakeScene(c.rate, -65);
    const std::vector<int16_t> off = Process(scene, c.rate, Canceller::kOff, c.reportedDelayMs);
    const std::vector<int16_t> on = Process(scene, c.rate, c.canceller, c.reportedDelayMs);
    // Echo alone, once the canceller has had a few seconds to learn the path.
    const double reduction = test::LevelBetweenDb(off, c.rate, 4.0, kNearTalkFrom) -
                             test::LevelBetweenDb(on, c.rate, 4.0, kNearTalkFrom);
    // The near end's tone while the echo goes on.
    const int from = static_cast<int>((kNearTalkFrom + 1.0) * c.rate);
    const int count = static_cast<int>((kSeconds - kNearTalkFrom - 1.0) * c.rate);
    const double toneOff = test::FitSine(&off[from], count, c.rate, kToneHz).amplitude;
    const double toneOn = test::FitSine(&on[from], count, c.rate, kToneHz).amplitude;
    const double toneChangeDb = 20 * std::log10(toneOn / toneOff);
    std::printf("%s: echo %.1f dB lower, near-end tone %+.1f dB\n", c.what, reduction,
                toneChangeDb);
    EXPECT_GE(reduction, c.leastReductionDb);
    EXPECT_NEAR(toneChangeDb, 0.0, 3.0);
  }
}

}  // namespace
}  // namespace tessaromedia
