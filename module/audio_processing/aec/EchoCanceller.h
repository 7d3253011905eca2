#pragma once

#include <cstdint>
#include <vector>

struct SpeexEchoState_;

namespace tessaromedia {

// The echo-removing core shared by the full and the mobile echo canceller: the far-end history
// and one speexdsp adaptive echo filter per capture channel. Each capture frame is matched with
// the far-end samples played `delay` ms before it, started a little earlier (the lead) so that an
// echo arriving sooner than reported is still inside the filter; the filter's tail covers echoes
// that arrive later than reported. The match is re-anchored only when the reported delay or the
// render/capture timing moves it by more than a few frames, so that call jitter does not upset
// the adapted filter. Which family (full or mobile) is on is kept here, so that the two cannot be
// on together. Not locked: its owner's lock serialises every call.
class EchoCanceller {
 public:
  enum class Family { kNone, kFull, kMobile };

  EchoCanceller();
  ~EchoCanceller();
  EchoCanceller(const EchoCanceller&) = delete;
  EchoCanceller& operator=(const EchoCanceller&) = delete;

  Family family() const { return family_; }
  void set_family(Family family) { family_ = family; }

  // Rate 8000, 16000 or 32000 Hz, 1 or 2 capture channels, tail in ms. A change drops the
  // filters (made again, untrained, by the next capture frame); a new rate also drops the history.
  void Configure(int sampleRateHz, int channels, int tailMs);
  // Appends one 10 ms far-end frame (mono).
  void AnalyzeRender(const int16_t* samples, int count);
  // Removes the echo from each capture channel of one 10 ms frame in place (unchanged when a
  // filter cannot be made). `driftSamples` are
  // stream-rate samples the capture clock gained over the playout clock since the last frame.
  void ProcessCapture(int16_t* const* channels, int channelCount, int count, int delayMs,
                      double driftSamples);
  // The filter of a capture channel, for the residual-echo suppressor; null when not made.
  SpeexEchoState_* State(int channel) const;
  // The far-end samples matched with the last capture frame, and how many far-end samples they
  // lay behind that frame.
  const int16_t* MatchedFar() const { return farFrame_.data(); }
  int64_t MatchedLagSamples() const { return matchedLag_; }

 private:
  static constexpr int kMaxChannels = 2;

  void Destroy();
  bool MakeStates();
  int16_t FarSample(int64_t index) const;

  Family family_ = Family::kNone;
  int sampleRateHz_ = 0;
  int channels_ = 0;
  int tailMs_ = 0;
  SpeexEchoState_* states_[kMaxChannels] = {nullptr, nullptr};
  std::vector<int16_t> history_;  // ring of far-end samples
  int64_t farWritten_ = 0;        // far-end samples appended so far
  bool anchored_ = false;
  int64_t readPosition_ = 0;  // the far-end sample matched with the next capture sample
  int64_t matchedLag_ = 0;
  double driftCarry_ = 0;     // fraction of a sample of drift not yet applied
  std::vector<int16_t> farFrame_;
  std::vector<int16_t> cleaned_;
};

}  // namespace tessaromedia
