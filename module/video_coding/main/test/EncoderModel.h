#pragma once

#include <cstdint>
#include <vector>

#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"

// Stand-ins for what media optimisation talks to on the send side: an encoder whose frame sizes
// follow the target it is given (with a settable overshoot and a key frame every few seconds at
// ten times a delta frame), and recording protection and quality-mode callbacks. One thread.
namespace testbed {

class EncoderModel {
 public:
  EncoderModel(int frameRate, int keyFrameIntervalMs) : frameRate_(frameRate), keyIntervalMs_(keyFrameIntervalMs) {}

  void SetTargetKbps(uint32_t targetKbps) { targetKbps_ = targetKbps; }
  // 1.5: frames come out half again as large as the target asks.
  void SetOvershoot(double factor) { overshoot_ = factor; }

  struct Frame {
    uint32_t bytes;
    bool key;
  };
  Frame Encode(int64_t nowMs);

 private:
  int frameRate_;
  int keyIntervalMs_;
  uint32_t targetKbps_ = 0;
  double overshoot_ = 1.0;
  int64_t lastKeyMs_ = -1;
};

// Answers as the RTP layer would: the video rate it sent, FEC at the delta factor, and
// retransmissions at the loss it is told.
class RecordingProtectionCallback : public tessaromedia::VCMProtectionCallback {
 public:
  int32_t ProtectionRequest(const tessaromedia::FecParameters* deltaFecParams,
                            const tessaromedia::FecParameters* keyFecParams,
                            uint32_t* sentVideoRateBps, uint32_t* sentNackRateBps,
                            uint32_t* sentFecRateBps) override;

  uint32_t videoRateBps = 0;
  double lossShare = 0;
  std::vector<tessaromedia::FecParameters> delta;
  std::vector<tessaromedia::FecParameters> key;
};

class RecordingQmCallback : public tessaromedia::VCMQMSettingsCallback {
 public:
  int32_t SetQmSettings(uint32_t frameRate, uint32_t width, uint32_t height) override;

  struct Setting {
    int64_t atMs;
    uint32_t frameRate, width, height;
  };
  std::vector<Setting> settings;
  int64_t nowMs = 0;
};

}  // namespace testbed
