/*
 * Checks AudioProcessing through its public interface: which settings and frames it refuses, how
 * it routes channels, and what the high-pass filter, level estimator and voice detection make of
 * synthetic signals. Tests get their instances from MakeApm and then either fill frames by hand or
 * pass a whole signal to test::RunCapture and measure what comes back. Expected levels are worked
 * out from the signals themselves and compared within tolerances, so no recordings are needed.
 */
#include "module/audio_processing/main/source/AudioProcessing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_processing/main/source/AudioProcessingTestSupport.h"
#include "module/interface/AudioFrame.h"

namespace tessaromedia {
namespace {

// Instances from Create go back through Destroy. Holding them in a smart pointer with this deleter
// also releases them when a failed ASSERT leaves the test early.
struct AudioProcessingApmDeleter {
  void operator()(AudioProcessing* apm) const { AudioProcessing::Destroy(apm); }
};
using AudioProcessingApmPtr = std::unique_ptr<AudioProcessing, AudioProcessingApmDeleter>;

AudioProcessingApmPtr MakeApm() { return AudioProcessingApmPtr(AudioProcessing::Create(0)); }

// Tries one bad value per setting on a new instance, then checks the defaults that the table leans
// on and how the stream delay treats values below and above its range.
TEST(AudioProcessing, RefusesSettingsOutsideTheirRanges) {
  struct Case {
    const char* what;
    std::function<int(AudioProcessing&)> call;
  };
  // Several values lie just one step outside the range, so a limit that slips by one is noticed.
  // Two depend on defaults: 256 is one above the default analog maximum of 255, and 481 is one
  // more than the 480 samples that 10 ms hold at the default device rate of 48000 Hz.
  const Case cases[] = {
      {"rate 44100", [](AudioProcessing& a) { return a.set_sample_rate_hz(44100); }},
      {"three input channels", [](AudioProcessing& a) { return a.set_num_channels(3, 1); }},
      {"more outputs than inputs", [](AudioProcessing& a) { return a.set_num_channels(1, 2); }},
      {"no output", [](AudioProcessing& a) { return a.set_num_channels(2, 0); }},
      {"three reverse channels", [](AudioProcessing& a) { return a.set_num_reverse_channels(3); }},
      {"negative delay", [](AudioProcessing& a) { return a.set_stream_delay_ms(-1); }},
      {"noise level 4",
       [](AudioProcessing& a) {
         // The cast makes a value that the enum does not name; kVeryHigh, the last level, is 3.
         return a.noise_suppression()->set_level(static_cast<NoiseSuppression::Level>(4));
       }},
      {"gain mode 3",
       [](AudioProcessing& a) {
         return a.gain_control()->set_mode(static_cast<GainControl::Mode>(3));
       }},
      {"target 32 dB", [](AudioProcessing& a) { return a.gain_control()->set_target_level_dbfs(32); }},
      {"compression 91 dB",
       [](AudioProcessing& a) { return a.gain_control()->set_compression_gain_db(91); }},
      {"limits upside down",
       [](AudioProcessing& a) { return a.gain_control()->set_analog_level_limits(10, 5); }},
      {"analog level above the limits",
       [](AudioProcessing& a) { return a.gain_control()->set_stream_analog_level(256); }},
      {"routing mode 5",
       [](AudioProcessing& a) {
         return a.echo_control_mobile()->set_routing_mode(
             static_cast<EchoControlMobile::RoutingMode>(5));
       }},
      {"suppression level 3",
       [](AudioProcessing& a) {
         return a.echo_cancellation()->set_suppression_level(
             static_cast<EchoCancellation::SuppressionLevel>(3));
       }},
      {"device rate 4000",
       [](AudioProcessing& a) { return a.echo_cancellation()->set_device_sample_rate_hz(4000); }},
      {"drift beyond a device frame",
       [](AudioProcessing& a) { return a.echo_cancellation()->set_stream_drift_samples(481); }},
      {"likelihood 4",
       [](AudioProcessing& a) {
         return a.voice_detection()->set_likelihood(static_cast<VoiceDetection::Likelihood>(4));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new instance per case keeps an earlier call from influencing the result of a later one.
    AudioProcessingApmPtr apm = MakeApm();
    EXPECT_EQ(c.call(*apm), kApmBadParameterError);
  }
  AudioProcessingApmPtr apm = MakeApm();
  EXPECT_EQ(apm->sample_rate_hz(), 16000);
  EXPECT_EQ(apm->num_input_channels(), 1);
  EXPECT_EQ(apm->gain_control()->analog_level_maximum(), 255);
  EXPECT_EQ(apm->echo_cancellation()->device_sample_rate_hz(), 48000);
  // The two ends differ: a negative delay is refused and the earlier 80 stays, while 900 is
  // accepted with kApmNoError but stored as 500. Callers therefore get no error for a delay that
  // was cut.
  ASSERT_EQ(apm->set_stream_delay_ms(80), kApmNoError);
  EXPECT_EQ(apm->set_stream_delay_ms(-5), kApmBadParameterError);
  EXPECT_EQ(apm->stream_delay_ms(), 80);
  EXPECT_EQ(apm->set_stream_delay_ms(900), kApmNoError);
  EXPECT_EQ(apm->stream_delay_ms(), 500);
}

// The cancellers exclude each other in both directions. The second one is refused and stays off,
// and the first keeps running, so changing over means disabling the old one before enabling the
// new one.
TEST(AudioProcessing, KeepsTheTwoEchoCancellersApart) {
  AudioProcessingApmPtr apm = MakeApm();
  ASSERT_EQ(apm->echo_control_mobile()->Enable(true), kApmNoError);
  EXPECT_EQ(apm->echo_cancellation()->Enable(true), kApmBadParameterError);
  EXPECT_FALSE(apm->echo_cancellation()->is_enabled());
  // Switching the one that is off off again leaves the other on.
  EXPECT_EQ(apm->echo_cancellation()->Enable(false), kApmNoError);
  EXPECT_TRUE(apm->echo_control_mobile()->is_enabled());
  ASSERT_EQ(apm->echo_control_mobile()->Enable(false), kApmNoError);
  ASSERT_EQ(apm->echo_cancellation()->Enable(true), kApmNoError);
  EXPECT_EQ(apm->echo_control_mobile()->Enable(true), kApmBadParameterError);
  EXPECT_TRUE(apm->echo_cancellation()->is_enabled());
}

// A refused frame must come back with its samples and channel count as they were, from the capture
// path as well as the reverse path.
TEST(AudioProcessing, RefusesFramesOfAnotherFormatAndLeavesThemAlone) {
  struct Case {
    const char* what;
    int rate, channels, samples, error;
  };
  // Each frame is wrong in one respect only, so the error code is unambiguous: 80 samples are a
  // proper 10 ms at 8000 Hz, the stereo frame has the right rate and length, and the last one is
  // merely twice too long.
  const Case cases[] = {
      {"another rate", 8000, 1, 80, kApmBadSampleRateError},
      {"stereo into mono", 16000, 2, 160, kApmBadNumberChannelsError},
      {"20 ms", 16000, 1, 320, kApmBadDataLengthError},
  };
  AudioProcessingApmPtr apm = MakeApm();
  // Two processing steps are on so that a frame processed by mistake would show it: the high-pass
  // filter alone would turn a first sample of 1234 into about 1172.
  apm->high_pass_filter()->Enable(true);
  apm->noise_suppression()->Enable(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioFrame frame;
    std::vector<int16_t> samples(static_cast<size_t>(c.samples * c.channels), 1234);
    frame.UpdateFrame(0, 0, samples.data(), c.samples, c.rate, AudioFrame::kNormalSpeech,
                      AudioFrame::kVadUnknown, c.channels);
    EXPECT_EQ(apm->ProcessStream(&frame), c.error);
    EXPECT_EQ(apm->AnalyzeReverseStream(&frame), c.error);
    EXPECT_EQ(frame.data_[0], 1234);
    EXPECT_EQ(frame.num_channels_, c.channels);
  }
  EXPECT_EQ(apm->ProcessStream(nullptr), kApmNullPointerError);
}

// Nothing is enabled here, so the fold to mono is the only thing that can change the samples.
TEST(AudioProcessing, FoldsTwoInputsIntoOneOutput) {
  AudioProcessingApmPtr apm = MakeApm();
  ASSERT_EQ(apm->set_sample_rate_hz(8000), kApmNoError);
  ASSERT_EQ(apm->set_num_channels(2, 1), kApmNoError);
  ASSERT_EQ(apm->set_num_reverse_channels(2), kApmNoError);
  AudioFrame frame;
  std::vector<int16_t> stereo(160);
  for (size_t i = 0; i < stereo.size(); i += 2) {
    stereo[i] = 1000;
    // The odd sum tests the rounding: (1000 - 3001) / 2 is -1000.5, and the expected -1001 shows
    // that the half is not cut toward zero, which would give -1000.
    stereo[i + 1] = -3001;
  }
  frame.UpdateFrame(0, 0, stereo.data(), 80, 8000, AudioFrame::kNormalSpeech,
                    AudioFrame::kVadUnknown, 2);
  // The reverse stream takes the frame first, because ProcessStream then turns this same frame
  // into mono and it would no longer match the two reverse channels.
  EXPECT_EQ(apm->AnalyzeReverseStream(&frame), kApmNoError);
  ASSERT_EQ(apm->ProcessStream(&frame), kApmNoError);
  EXPECT_EQ(frame.num_channels_, 1);
  EXPECT_EQ(frame.samples_per_channel_, 80);
  EXPECT_EQ(frame.data_[0], -1001);
  EXPECT_EQ(frame.data_[79], -1001);
}

// Sends silence on the left and a tone on the right with the high-pass filter on, so that filter
// memory shared between the channels would leak the tone into the silent side.
TEST(AudioProcessing, KeepsStereoChannelsApartWhenBothGoOut) {
  AudioProcessingApmPtr apm = MakeApm();
  ASSERT_EQ(apm->set_num_channels(2, 2), kApmNoError);
  apm->high_pass_filter()->Enable(true);
  const std::vector<int16_t> tone = test::Sine(1000, 16000, 16000, 8000);
  AudioFrame frame;
  std::vector<int16_t> stereo(320);
  double left = 0, right = 0;
  for (int b = 0; b < 100; ++b) {
    for (int i = 0; i < 160; ++i) {
      stereo[2 * i] = 0;
      stereo[2 * i + 1] = tone[b * 160 + i];
    }
    frame.UpdateFrame(0, 0, stereo.data(), 160, 16000, AudioFrame::kNormalSpeech,
                      AudioFrame::kVadUnknown, 2);
    ASSERT_EQ(apm->ProcessStream(&frame), kApmNoError);
    ASSERT_EQ(frame.num_channels_, 2);
    for (int i = 0; i < 160; ++i) {
      left += std::abs(frame.data_[2 * i]);
      right += std::abs(frame.data_[2 * i + 1]);
    }
  }
  // Exactly zero is right here: a filter whose memory is zero and whose input is zero gives zero,
  // so even the smallest leak counts as a failure.
  EXPECT_EQ(left, 0);
  // The mean magnitude of a sine is 2/pi of its peak, about 5093 for 8000. Requiring an average
  // above 4000 over the 16000 samples leaves room for the filter's settling but not for a lost or
  // halved channel.
  EXPECT_GT(right, 100 * 160 * 4000);
}

TEST(AudioProcessing, HighPassFilterRemovesHumAndKeepsSpeechBand) {
  for (int rate : {8000, 16000, 32000}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    // The limits are the allowed change in dB. A fourth-order Butterworth filter with its corner
    // at 100 Hz lowers 50 Hz by about 24 dB, which clears the 20 dB demanded, and hardly touches
    // 1000 Hz.
    for (const auto& [hz, lowestDb, highestDb] :
         {std::tuple{50.0, -100.0, -20.0}, std::tuple{1000.0, -0.5, 0.5}}) {
      SCOPED_TRACE(testing::Message() << hz << " Hz tone");
      AudioProcessingApmPtr apm = MakeApm();
      ASSERT_EQ(apm->high_pass_filter()->Enable(true), kApmNoError);
      const std::vector<int16_t> tone = test::Sine(hz, rate, 2 * rate, 10000);
      const std::vector<int16_t> out = test::RunCapture(*apm, rate, tone, {}, 0);
      // Only the second of the two seconds is measured, on input and output alike, so the filter's
      // start-up transient does not count.
      const double change =
          test::LevelBetweenDb(out, rate, 1.0, 2.0) - test::LevelBetweenDb(tone, rate, 1.0, 2.0);
      EXPECT_GE(change, lowestDb);
      EXPECT_LE(change, highestDb);
    }
  }
}

// Reads sines of known amplitude at three rates. RMS() also restarts the measurement, so the order
// of the calls is part of what is tested.
TEST(AudioProcessing, LevelEstimatorReadsRmsInDbov) {
  AudioProcessingApmPtr apm = MakeApm();
  EXPECT_EQ(apm->level_estimator()->RMS(), 127);  // disabled
  ASSERT_EQ(apm->level_estimator()->Enable(true), kApmNoError);
  EXPECT_EQ(apm->level_estimator()->RMS(), 127);  // nothing measured yet
  for (int rate : {8000, 16000, 32000}) {
    for (double amplitude : {32767.0 / 10, 32767.0 / 100, 32767.0 / 1000}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, amplitude " << amplitude);
      const std::vector<int16_t> tone = test::Sine(440, rate, rate / 2, amplitude);
      test::RunCapture(*apm, rate, tone, {}, 0);
      // A sine's mean square is half its peak's.
      const double expected = -20 * std::log10(amplitude / 32767.0) + 10 * std::log10(2.0);
      EXPECT_NEAR(apm->level_estimator()->RMS(), expected, 1.0);
      EXPECT_EQ(apm->level_estimator()->RMS(), 127);  // a new measurement starts
    }
  }
  // Here frames were processed but their squares sum to zero, a different case from having no
  // frames; both must read 127, since the logarithm of zero has no usable value.
  const std::vector<int16_t> silence(1600, 0);
  test::RunCapture(*apm, 16000, silence, {}, 0);
  EXPECT_EQ(apm->level_estimator()->RMS(), 127);
}

TEST(AudioProcessing, VoiceDetectionMarksSpeechActiveAndSettledPausesPassive) {
  for (int rate : {8000, 16000, 32000}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    const test::SpeechLike speech = test::MakeSpeechLike(rate, 20.0, 3);
    // The noise lies 20 dB below the speech, so pauses are not digital silence and the detector
    // has something to reject.
    const std::vector<int16_t> noise =
        test::WhiteNoise(static_cast<int>(speech.samples.size()), speech.speechLevelDb - 20, 5);
    const std::vector<int16_t> capture = test::Mixed(speech.samples, noise);
    AudioProcessingApmPtr apm = MakeApm();
    ASSERT_EQ(apm->voice_detection()->Enable(true), kApmNoError);
    std::vector<int> activity;
    test::RunCapture(*apm, rate, capture, {}, 0, &activity);
    // Pause blocks that are not yet settled enter neither count, so a detector that holds its
    // decision for a while after speech is not penalised.
    const std::vector<bool> settled = test::SettledPauses(speech, 20);
    int speechBlocks = 0, speechActive = 0, pauseBlocks = 0, pausePassive = 0;
    for (size_t b = 0; b < activity.size(); ++b) {
      if (speech.blocks[b] == test::SpeechLike::Block::kSpeech) {
        ++speechBlocks;
        speechActive += activity[b] == AudioFrame::kVadActive;
      } else if (settled[b]) {
        ++pauseBlocks;
        pausePassive += activity[b] == AudioFrame::kVadPassive;
      }
    }
    // Whole-number arithmetic that multiplies before dividing: 57 speech blocks need at least 513
    // / 10 = 51 active ones. Pauses need only 8 in 10, so missed speech is judged more strictly
    // than false alarms.
    EXPECT_GE(speechActive, speechBlocks * 9 / 10);
    EXPECT_GE(pausePassive, pauseBlocks * 8 / 10);
    // The getter must agree with the activity written into the last frame.
    EXPECT_EQ(apm->voice_detection()->stream_has_voice(),
              activity.back() == AudioFrame::kVadActive);
  }
  // Without voice detection the frame's activity stays as it came.
  AudioProcessingApmPtr apm = MakeApm();
  std::vector<int> activity;
  test::RunCapture(*apm, 16000, test::MakeSpeechLike(16000, 1.0, 3).samples, {}, 0, &activity);
  for (int a : activity) EXPECT_EQ(a, AudioFrame::kVadUnknown);
}

}  // namespace
}  // namespace tessaromedia
