#pragma once

#include <cstdint>
#include <deque>

#include "module/audio_processing/aec/EchoCancellation.h"

struct SpeexEchoState_;

namespace tessaromedia {

// The full echo canceller's diagnostics. Echo metrics come from the signal powers of each 10 ms
// capture frame while the far end is heard, summed over blocks of half a second: the far end, the
// microphone, the capture after the linear filter and after the residual suppressor. Delay
// metrics come from the adapted filter: every tenth frame the tap of largest magnitude gives the
// echo's delay behind the far end, and the last fifty such estimates give the median and the
// standard deviation. Not locked: its owner's lock serialises every call.
class EchoMetrics {
 public:
  // Powers (mean square) of one frame's signals at the four points.
  struct FramePowers {
    double far;
    double near;
    double linear;
    double output;
  };

  EchoMetrics();

  // Forgets the statistics (a new echo path, a new stream format): both, the echo metrics, the
  // delay estimates.
  void Reset();
  void ResetEcho();
  void ResetDelay();
  void AddFrame(const FramePowers& powers);
  // Samples the filter's delay when due: `lagSamples` are the far-end samples between the
  // capture frame and the far end matched with it, `perMs` samples per ms.
  void AddFilter(SpeexEchoState_* filter, int64_t lagSamples, int perMs);
  void Get(EchoCancellation::Metrics& metrics) const;
  // False while no estimate has been made.
  bool GetDelay(int& medianMs, int& stdMs) const;

 private:
  struct Running {
    EchoCancellation::Statistic statistic;
    double sum = 0;
    int count = 0;
    void Add(double value);
  };

  Running erl_;
  Running erle_;
  Running rerl_;
  Running aNlp_;
  FramePowers block_{};
  int blockFrames_ = 0;
  int filterCountdown_ = 0;
  std::deque<int> delays_;
};

}  // namespace tessaromedia
