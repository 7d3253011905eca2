#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "module/interface/module.h"

namespace tessaromedia {

class Clock;
class CriticalSectionWrapper;
class RtpRtcp;
class VideoCodingModule;
class VoEVideoSync;

// Lip sync of one video channel with a voice channel: once a second it compares the sender
// times of the two streams' latest RTCP sender reports with their arrival times and delays the
// audio (the voice channel's minimum playout delay) or the video (the coding module's minimum
// playout delay), by at most 80 ms a pass and to at most 1500 ms. Idle without a voice channel.
//
// Process on the process thread, ConfigureSync from API threads; the data lock serialises them
// and is held while the voice engine and the modules are called.
class ViESyncModule : public Module {
 public:
  // The control state carried from pass to pass.
  struct ViESyncDelay {
    int extra_video_delay_ms = 0;
    int last_video_delay_ms = 0;
    int extra_audio_delay_ms = 0;
    int last_sync_delay = 0;  // -1 video was delayed, 1 audio was delayed, 0 neither
    int network_delay = 120;
  };

  // `clock` (null: the real-time clock) times the passes.
  ViESyncModule(int id, VideoCodingModule& vcm, Clock* clock = nullptr);
  ~ViESyncModule() override;

  // -1 when `voe_sync_interface` is null but `voe_channel_id` names a channel; the voice channel
  // is then -1.
  int ConfigureSync(int voe_channel_id, VoEVideoSync* voe_sync_interface,
                    RtpRtcp* video_rtcp_module);
  int VoiceChannel() const;

  // Module
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  ViESyncDelay ChannelDelayForTest() const;

  ViESyncModule(const ViESyncModule&) = delete;
  ViESyncModule& operator=(const ViESyncModule&) = delete;

 private:
  // One control step from the current difference (video target + network delay - audio delay);
  // the video delay wanted.
  int ComputeDelaysLocked(int current_diff_ms, int video_target_ms);

  std::unique_ptr<CriticalSectionWrapper> data_cs_;
  const int id_;
  VideoCodingModule& vcm_;
  Clock* const clock_;
  RtpRtcp* video_rtcp_module_ = nullptr;        // Guarded by data_cs_.
  std::atomic<int> voice_channel_id_{-1};       // Written under data_cs_.
  VoEVideoSync* voe_sync_interface_ = nullptr;  // Guarded by data_cs_.
  std::atomic<int64_t> last_sync_time_;
  ViESyncDelay channel_delay_;  // Guarded by data_cs_.
};

}  // namespace tessaromedia
