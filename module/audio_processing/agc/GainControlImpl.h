#pragma once

#include <cstdint>

#include "module/audio_processing/agc/DigitalLimiter.h"
#include "module/audio_processing/agc/GainControl.h"

namespace tessaromedia {

// The gain control in its fixed-digital mode: a fixed gain and a limiter over each 10 ms block.
// Used under its AudioProcessing's serialisation.
class GainControlImpl final : public GainControl {
 public:
  GainControlImpl();

  // Sets the stream format; false for a rate or channel count the limiter cannot take.
  bool SetFormat(int sampleRateHz, int channels);
  // Processes one block of interleaved samples in the configured format; an AudioProcessing code.
  int ProcessStream(int16_t* samples, int samplesPerChannel);

  // GainControl
  int Enable(bool enable) override;
  bool is_enabled() const override { return enabled_; }
  int set_mode(Mode mode) override;
  Mode mode() const override { return mode_; }
  int set_target_level_dbfs(int level) override;
  int target_level_dbfs() const override { return targetLevelDbfs_; }
  int set_compression_gain_db(int gain) override;
  int compression_gain_db() const override { return compressionGainDb_; }
  int enable_limiter(bool enable) override;
  bool is_limiter_enabled() const override { return limiterOn_; }

 private:
  bool Reconfigure(int sampleRateHz, int channels, int target, int gain, bool limiterOn);

  DigitalLimiter limiter_;
  bool enabled_ = false;
  Mode mode_ = kFixedDigital;
  int sampleRateHz_ = 16000;
  int channels_ = 1;
  int targetLevelDbfs_ = 3;
  int compressionGainDb_ = 9;
  bool limiterOn_ = true;
};

}  // namespace tessaromedia
