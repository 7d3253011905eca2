#pragma once

namespace tessaromedia {

// Voice detection of AudioProcessing: judges each processed capture frame speech or not and
// writes the decision into the frame's VAD activity (active or passive). Results are
// AudioProcessing codes. Owned by its AudioProcessing; any thread.
class VoiceDetection {
 public:
  // How readily a frame is judged speech: the lowest likelihood judges the fewest frames speech
  // (noise is rarely taken for speech), the highest the most (speech is rarely clipped).
  enum Likelihood {
    kVeryLowLikelihood = 0,
    kLowLikelihood = 1,
    kModerateLikelihood = 2,
    kHighLikelihood = 3
  };

  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;

  // The decision on the last processed frame; false while disabled.
  virtual bool stream_has_voice() const = 0;

  // Default kLowLikelihood; kApmBadParameterError for another value.
  virtual int set_likelihood(Likelihood likelihood) = 0;
  virtual Likelihood likelihood() const = 0;

 protected:
  virtual ~VoiceDetection() = default;
};

}  // namespace tessaromedia
