#pragma once

#include <cstdint>

namespace tessaromedia {

// Chooses the VP8 encoder's reference flags from the receiver's acknowledgements (RPSI) and loss
// indications (SLI) in feedback mode: the golden and alt-ref buffers take turns holding a
// reference the receiver confirmed, and a loss makes the next frame predict from it only. Times
// are 90 kHz ticks, compared with wrapping unsigned subtraction. Not thread-safe.
class VP8ReferenceSelector {
 public:
  static constexpr uint32_t kMinUpdateIntervalTicks = 900;

  VP8ReferenceSelector();

  void Reset();
  void SetRtt(uint32_t rttMs);
  void OnReceivedRpsi(uint64_t pictureId);
  // Whether a refresh should be sent now (at most one per round trip).
  bool OnReceivedSli(uint32_t nowTicks);
  // libvpx encode flags for the frame with `pictureId`.
  int EncodeFlags(uint32_t pictureId, bool sendRefresh, uint32_t nowTicks);
  void OnKeyFrameEncoded(uint32_t pictureId);

  // The interval between reference updates for the present round trip.
  uint32_t UpdateInterval() const;

 private:
  const double rttConfidence_ = 1.33;
  bool updateGoldenNext_ = true;
  bool establishedGolden_ = false;
  bool receivedAck_ = false;
  uint32_t lastSentRefPictureId_ = 0;
  uint32_t lastSentRefUpdateTime_ = 0;
  uint32_t establishedRefPictureId_ = 0;
  uint32_t lastRefreshTime_ = 0;
  uint32_t rtt_ = 0;
};

}  // namespace tessaromedia
