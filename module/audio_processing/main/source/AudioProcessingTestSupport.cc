/*
 * Provides the signal plumbing for the audio processing tests: a simulated echo path, a loop that
 * feeds whole signals through the module frame by frame, and a level measurement over a time
 * range. WithEcho builds a capture from the far end, and RunCapture then plays that same far end
 * into the reverse stream, so the module sees an echo it can relate to its source.
 */
#include "module/audio_processing/main/source/AudioProcessingTestSupport.h"

#include <algorithm>
#include <cmath>

#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/interface/AudioFrame.h"

namespace tessaromedia::test {

// Fills the line with zeros for the length of the delay: 16000 / 1000 * 60 = 960 samples. The
// division comes first, so the delay is exact for rates in whole kHz.
EchoPath::EchoPath(int rateHz, int delayMs, double gainDb)
    : gain_(std::pow(10.0, gainDb / 20.0)),
      line_(static_cast<size_t>(rateHz / 1000 * delayMs), 0.0) {}

// Each step pushes one sample and pops one, so the line keeps its length and the echo continues
// across calls. Pushing first also makes a delay of 0 work, as the line is then never empty when
// read.
std::vector<int16_t> EchoPath::Pass(const int16_t* played, int count) {
  std::vector<int16_t> echo(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    line_.push_back(played[i] * gain_);
    // Clamped before the cast, since a positive gain can exceed the 16-bit range.
    echo[static_cast<size_t>(i)] =
        static_cast<int16_t>(std::clamp(std::nearbyint(line_.front()), -32768.0, 32767.0));
    line_.pop_front();
  }
  return echo;
}

std::vector<int16_t> RunCapture(AudioProcessing& apm, int rateHz, const std::vector<int16_t>& near,
                                const std::vector<int16_t>& far, int delayMs,
                                std::vector<int>* activity) {
  apm.set_sample_rate_hz(rateHz);
  apm.set_num_channels(1, 1);
  const int block = rateHz / 100;
  // Samples after the last whole frame are not processed and stay 0 in the result.
  std::vector<int16_t> out(near.size());
  AudioFrame frame;
  for (size_t start = 0; start + static_cast<size_t>(block) <= near.size(); start += block) {
    if (!far.empty()) {
      frame.UpdateFrame(0, 0, &far[start], block, rateHz, AudioFrame::kNormalSpeech,
                        AudioFrame::kVadUnknown);
      apm.AnalyzeReverseStream(&frame);
    }
    frame.UpdateFrame(0, 0, &near[start], block, rateHz, AudioFrame::kNormalSpeech,
                      AudioFrame::kVadUnknown);
    // Told anew before every capture frame, after the far-end frame has been handed over.
    apm.set_stream_delay_ms(delayMs);
    apm.ProcessStream(&frame);
    // ProcessStream works in place, so the processed samples are read back from the same frame.
    std::copy(frame.data_, frame.data_ + block, out.begin() + static_cast<std::ptrdiff_t>(start));
    if (activity != nullptr) activity->push_back(frame.vad_activity_);
  }
  return out;
}

std::vector<int16_t> WithEcho(const std::vector<int16_t>& far, const std::vector<int16_t>& near,
                              int rateHz, int delayMs, double gainDb) {
  EchoPath path(rateHz, delayMs, gainDb);
  const std::vector<int16_t> echo = path.Pass(far.data(), static_cast<int>(far.size()));
  return Mixed(echo, near);
}

// Only the end is limited to the signal length, so `from` must lie inside the signal and not after
// `to`. At 16000 Hz, 1.0 to 2.5 covers samples 16000 to 39999.
double LevelBetweenDb(const std::vector<int16_t>& samples, int rateHz, double from, double to) {
  const size_t begin = static_cast<size_t>(from * rateHz);
  const size_t end = std::min(samples.size(), static_cast<size_t>(to * rateHz));
  return LevelDb(samples.data() + begin, static_cast<int>(end - begin));
}

}  // namespace tessaromedia::test
