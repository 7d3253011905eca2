#pragma once

namespace tessaromedia {

// The mobile echo canceller of AudioProcessing: a lighter echo control for phones, tuned by the
// route the sound takes from loudspeaker to microphone, with optional comfort noise in place of
// the suppressed echo. Like the full canceller it works from AnalyzeReverseStream and the stream
// delay, and it cannot be on together with it. Results are AudioProcessing codes. Owned by its
// AudioProcessing; any thread.
class EchoControlMobile {
 public:
  // From the quietest echo path to the loudest.
  enum RoutingMode {
    kQuietEarpieceOrHeadset = 0,
    kEarpiece = 1,
    kLoudEarpiece = 2,
    kSpeakerphone = 3,
    kLoudSpeakerphone = 4
  };

  // kApmBadParameterError when enabling while the full echo canceller is on.
  virtual int Enable(bool enable) = 0;
  virtual bool is_enabled() const = 0;

  // Default kSpeakerphone; kApmBadParameterError for another value.
  virtual int set_routing_mode(RoutingMode mode) = 0;
  virtual RoutingMode routing_mode() const = 0;

  // Comfort noise fills what the suppressor removed with noise at the level of the near end's
  // background, so that pauses do not fall silent. Default on.
  virtual int enable_comfort_noise(bool enable) = 0;
  virtual bool is_comfort_noise_enabled() const = 0;

 protected:
  virtual ~EchoControlMobile() = default;
};

}  // namespace tessaromedia
