/*
 * Computes frame sizes from a target bitrate without encoding anything, and logs protection and
 * quality-mode callbacks with simulated answers.
 */
#include "module/video_coding/main/test/EncoderModel.h"

namespace testbed {

namespace {

constexpr int kKeyFrameFactor = 10;

}  // namespace

EncoderModel::Frame EncoderModel::Encode(int64_t nowMs) {
  Frame frame;
  // The first call gives a key frame; later ones go by elapsed time, so if no call is made when
  // one is due, the next call gives it.
  frame.key = lastKeyMs_ < 0 || nowMs - lastKeyMs_ >= keyIntervalMs_;
  if (frame.key) lastKeyMs_ = nowMs;
  // A key interval's bytes shared as one part per delta frame and ten per key frame.
  const int framesPerKey = keyIntervalMs_ * frameRate_ / 1000;
  const double intervalBytes = targetKbps_ * 1000.0 / 8 * keyIntervalMs_ / 1000 * overshoot_;
  // At 30 frames/s, a 3000 ms interval and 500 kbit/s, 187500 bytes are split into 89 + 10 parts:
  // 1893 bytes per delta frame and 18939 per key frame.
  const double deltaBytes = intervalBytes / (framesPerKey - 1 + kKeyFrameFactor);
  frame.bytes = static_cast<uint32_t>(deltaBytes * (frame.key ? kKeyFrameFactor : 1));
  return frame;
}

int32_t RecordingProtectionCallback::ProtectionRequest(
    const tessaromedia::FecParameters* deltaFecParams,
    const tessaromedia::FecParameters* keyFecParams, uint32_t* sentVideoRateBps,
    uint32_t* sentNackRateBps, uint32_t* sentFecRateBps) {
  // Copied, so tests can read the factors after the call has returned.
  delta.push_back(*deltaFecParams);
  key.push_back(*keyFecParams);
  *sentVideoRateBps = videoRateBps;
  *sentFecRateBps = static_cast<uint32_t>(static_cast<double>(videoRateBps) *
                                          deltaFecParams->fec_rate / 255.0);
  *sentNackRateBps = static_cast<uint32_t>(videoRateBps * lossShare);
  return 0;
}

int32_t RecordingQmCallback::SetQmSettings(uint32_t frameRate, uint32_t width, uint32_t height) {
  // Stamped with the time the test last stored in nowMs.
  settings.push_back({nowMs, frameRate, width, height});
  return 0;
}

}  // namespace testbed
