#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace tessaromedia {

class AudioProcessing;

namespace test {

// A loudspeaker-to-microphone path for echo tests: what is played comes back `delayMs` later,
// scaled by `gainDb`.
class EchoPath {
 public:
  EchoPath(int rateHz, int delayMs, double gainDb);
  // Plays `count` samples and returns the echo that reaches the microphone meanwhile.
  std::vector<int16_t> Pass(const int16_t* played, int count);

 private:
  double gain_;
  std::deque<double> line_;
};

// Runs a mono capture signal through the module in 10 ms frames at `rateHz` (the module set to
// that rate, one channel), handing the far-end signal (when not empty, same length) to the
// reverse stream before each capture frame and telling the stream delay. Returns the processed
// signal; `activity` (when given) gets each frame's VAD activity.
std::vector<int16_t> RunCapture(AudioProcessing& apm, int rateHz, const std::vector<int16_t>& near,
                                const std::vector<int16_t>& far, int delayMs,
                                std::vector<int>* activity = nullptr);

// The near-end capture of an echo test: the echo of `far` through the path plus `near`.
std::vector<int16_t> WithEcho(const std::vector<int16_t>& far, const std::vector<int16_t>& near,
                              int rateHz, int delayMs, double gainDb);

// The level in dB of samples [from, to) (in seconds).
double LevelBetweenDb(const std::vector<int16_t>& samples, int rateHz, double from, double to);

}  // namespace test
}  // namespace tessaromedia
