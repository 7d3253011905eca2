/*
 * Keeps a video channel in step with a voice channel by delaying whichever of the two is ahead.
 * About once a second Process reads both playout delays, estimates from the RTCP time stamps how
 * much their network delays differ, and passes the combined difference to ComputeDelaysLocked.
 * That method moves the extra audio or video delay in limited steps and remembers its direction in
 * channel_delay_, so each pass builds on the one before. The results are then set on the voice
 * engine and the video coding module. ConfigureSync and Process share one lock, so the voice
 * interface cannot be swapped in mid-pass.
 */
#include "video_engine/source/ViESyncModule.h"

#include <algorithm>

#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEDefines.h"
#include "voice_engine/main/source/VoEVideoSync.h"

namespace tessaromedia {

namespace {
constexpr int kSyncIntervalMs = 1000;
constexpr int kMaxVideoDiffMs = 80;
constexpr int kMaxAudioDiffMs = 80;
constexpr int kMaxDelay = 1500;
constexpr int kMinAudioDelayMs = 40;
constexpr int kMaxNetworkDiffMs = 1000;
// NTP fraction units per millisecond, as single precision holds 2^32 / 1000.
constexpr float kNtpFracPerMs = 4.294967296E6f;

// Audio minus video. The seconds are subtracted unsigned and wrap, and the cast restores the sign:
// audio at 10 s and video at 12 s, with zero fractions, give -2000.
int NtpDifferenceMs(uint32_t audio_secs, uint32_t audio_frac, uint32_t video_secs,
                    uint32_t video_frac) {
  return static_cast<int>((audio_secs - video_secs) * 1000) +
         static_cast<int>(audio_frac / kNtpFracPerMs - video_frac / kNtpFracPerMs);
}
}  // namespace

ViESyncModule::ViESyncModule(int id, VideoCodingModule& vcm, Clock* clock)
    : data_cs_(CriticalSectionWrapper::CreateCriticalSection()),
      id_(id),
      vcm_(vcm),
      clock_(clock != nullptr ? clock : Clock::GetRealTimeClock()),
      last_sync_time_(clock_->MillisecondTimestamp()) {}

ViESyncModule::~ViESyncModule() = default;

int ViESyncModule::ConfigureSync(int voe_channel_id, VoEVideoSync* voe_sync_interface,
                                 RtpRtcp* video_rtcp_module) {
  CriticalSectionScoped lock(data_cs_.get());
  voe_sync_interface_ = voe_sync_interface;
  video_rtcp_module_ = video_rtcp_module;
  // Without an interface the voice channel is cleared, which makes Process stop early. That is a
  // success for a plain disconnect (negative id) and -1 when a real channel was asked for.
  if (voe_sync_interface == nullptr) {
    voice_channel_id_ = -1;
    return voe_channel_id >= 0 ? -1 : 0;
  }
  voice_channel_id_ = voe_channel_id;
  return 0;
}

int ViESyncModule::VoiceChannel() const { return voice_channel_id_; }

ViESyncModule::ViESyncDelay ViESyncModule::ChannelDelayForTest() const {
  CriticalSectionScoped lock(data_cs_.get());
  return channel_delay_;
}

int32_t ViESyncModule::TimeUntilNextProcess() {
  // Zero or negative once a pass is due or overdue.
  return static_cast<int32_t>(kSyncIntervalMs - (clock_->MillisecondTimestamp() - last_sync_time_));
}

int32_t ViESyncModule::Process() {
  CriticalSectionScoped lock(data_cs_.get());
  // Set before the early returns, so a pass that gives up also waits a full interval before the
  // next try.
  last_sync_time_ = clock_->MillisecondTimestamp();

  const int video_target_ms = vcm_.Delay();
  Trace::Add(kLevelInfo, kModuleVideo, id_, "Video delay (JB + decoder) is %d ms", video_target_ms);
  const int voice_channel = voice_channel_id_;
  // This and the later early returns leave the delays set by the last full pass in force.
  if (voice_channel == -1) return 0;
  if (video_rtcp_module_ == nullptr || voe_sync_interface_ == nullptr) return 0;

  int audio_delay_ms = 0;
  if (voe_sync_interface_->GetDelayEstimate(voice_channel, audio_delay_ms) != 0) {
    Trace::Add(kLevelStream, kModuleVideo, id_,
               "%s: VE_GetDelayEstimate error for voice_channel %d", "Process", voice_channel);
    return 0;
  }
  if (audio_delay_ms < kMinAudioDelayMs) {
    Trace::Add(kLevelInfo, kModuleVideo, id_, "A/V Sync: Audio delay < 40, skipping.");
    return 0;
  }
  RtpRtcp* voice_rtcp_module = nullptr;
  if (voe_sync_interface_->GetRtpRtcp(voice_channel, voice_rtcp_module) != 0 ||
      voice_rtcp_module == nullptr) {
    return 0;
  }
  uint32_t video_ntp_secs = 0, video_ntp_frac = 0, video_rtcp_secs = 0, video_rtcp_frac = 0;
  if (video_rtcp_module_->RemoteNTP(&video_ntp_secs, &video_ntp_frac, &video_rtcp_secs,
                                    &video_rtcp_frac) != 0) {
    return 0;
  }
  uint32_t audio_ntp_secs = 0, audio_ntp_frac = 0, audio_rtcp_secs = 0, audio_rtcp_frac = 0;
  if (voice_rtcp_module->RemoteNTP(&audio_ntp_secs, &audio_ntp_frac, &audio_rtcp_secs,
                                   &audio_rtcp_frac) != 0) {
    return 0;
  }
  const int ntp_diff =
      NtpDifferenceMs(audio_ntp_secs, audio_ntp_frac, video_ntp_secs, video_ntp_frac);
  const int rtcp_diff =
      NtpDifferenceMs(audio_rtcp_secs, audio_rtcp_frac, video_rtcp_secs, video_rtcp_frac);
  // A constant offset between the clock of the first stamps and that of the second cancels out
  // here. With -2000 and -2030 the result is 30, meaning video took 30 ms longer than audio.
  const int diff = ntp_diff - rtcp_diff;
  // Differences of more than one second either way are dropped as unusable, and the previous
  // network_delay stays; exactly 1000 is still accepted.
  if (diff < -kMaxNetworkDiffMs || diff > kMaxNetworkDiffMs) return 0;
  channel_delay_.network_delay = diff;
  Trace::Add(kLevelInfo, kModuleVideo, id_, "Audio delay is: %d for voice channel: %d",
             audio_delay_ms, voice_channel);
  Trace::Add(kLevelInfo, kModuleVideo, id_, "Network delay diff is: %d for voice channel: %d",
             channel_delay_.network_delay, voice_channel);

  // Positive when video is the later one. A video target of 100, a network difference of 30 and an
  // audio delay of 50 give 80, so audio should wait.
  const int current_diff_ms = video_target_ms + channel_delay_.network_delay - audio_delay_ms;
  Trace::Add(kLevelInfo, kModuleVideo, id_, "Current diff is: %d for audio channel: %d",
             current_diff_ms, voice_channel);
  int video_delay_ms = ComputeDelaysLocked(current_diff_ms, video_target_ms);
  Trace::Add(kLevelInfo, kModuleVideo, id_,
             "Sync video delay %d ms for video channel and audio delay %d for audio channel %d",
             video_delay_ms, channel_delay_.extra_audio_delay_ms, voice_channel);

  // A failure here is only traced, and the video delay below is still applied.
  if (voe_sync_interface_->SetMinimumPlayoutDelay(voice_channel,
                                                  channel_delay_.extra_audio_delay_ms) == -1) {
    Trace::Add(kLevelDebug, kModuleVideo, id_, "Error setting voice delay");
  }
  video_delay_ms = std::max(video_delay_ms, 0);
  // The minimum set on the video side never falls below the delay the module just reported.
  const int new_video_target = std::max(video_target_ms, video_delay_ms);
  vcm_.SetMinimumPlayoutDelay(static_cast<uint32_t>(new_video_target));
  Trace::Add(kLevelInfo, kModuleVideo, id_, "New Video delay target is: %d", new_video_target);
  return 0;
}

// Works on one side at a time: an extra delay on the stream that is now late is taken back before
// the other stream is delayed. Returns the wanted video delay and leaves the audio's in
// extra_audio_delay_ms. In last_sync_delay, -1 marks video as the side last adjusted, 1 audio, and
// 0 neither.
int ViESyncModule::ComputeDelaysLocked(int current_diff_ms, int video_target_ms) {
  ViESyncDelay& d = channel_delay_;
  const int half = current_diff_ms / 2;
  int video_delay_ms = video_target_ms;
  if (current_diff_ms > 0) {
    // The video needs more time than the audio.
    if (d.extra_video_delay_ms > 0) {
      // Extra video delay is removed at most 80 ms a pass. With a target of 100 and a last delay
      // of 300, this pass gives 220 and leaves 120 extra; once the target is within 80 of the last
      // delay, the rest goes at once.
      if (video_target_ms < d.last_video_delay_ms - kMaxVideoDiffMs) {
        video_delay_ms = d.last_video_delay_ms - kMaxVideoDiffMs;
        d.extra_video_delay_ms = video_delay_ms - video_target_ms;
      } else {
        d.extra_video_delay_ms = 0;
      }
      d.last_video_delay_ms = video_delay_ms;
      d.last_sync_delay = -1;
      d.extra_audio_delay_ms = 0;
    } else if (d.last_sync_delay >= 0) {
      // Half the difference is added, at most 80 ms a pass and 1500 in all: a difference of 100
      // adds 50, one of 400 adds 80 and not 200.
      d.extra_audio_delay_ms =
          std::min(d.extra_audio_delay_ms + std::min(half, kMaxAudioDiffMs), kMaxDelay);
      d.extra_video_delay_ms = 0;
      d.last_video_delay_ms = video_delay_ms;
      d.last_sync_delay = 1;
    } else {
      // Video was the side last adjusted, so this pass only resets to neutral; audio is delayed
      // from the next pass on if the difference is still positive.
      d.extra_audio_delay_ms = 0;
      d.extra_video_delay_ms = 0;
      d.last_video_delay_ms = video_delay_ms;
      d.last_sync_delay = 0;
    }
    return video_delay_ms;
  }
  // The audio needs more time than the video.
  if (d.extra_audio_delay_ms > 0) {
    // Here half is zero or negative, so the extra audio delay shrinks by at most 80. With 100
    // extra and a difference of -120, 40 is left; the same difference again would give -20, which
    // becomes 0 and neutral.
    d.extra_audio_delay_ms += std::max(half, -kMaxAudioDiffMs);
    if (d.extra_audio_delay_ms < 0) {
      d.extra_audio_delay_ms = 0;
      d.last_sync_delay = 0;
    } else {
      d.last_sync_delay = 1;
    }
    d.extra_video_delay_ms = 0;
    d.last_video_delay_ms = video_delay_ms;
    return video_delay_ms;
  }
  d.extra_audio_delay_ms = 0;
  // Subtracting a negative difference raises the delay: a target of 100 and a difference of -150
  // ask for 250.
  video_delay_ms = video_target_ms - current_diff_ms;
  if (video_delay_ms > d.last_video_delay_ms) {
    // The rise is limited to 80 ms a pass, so from a last delay of 100 the 250 becomes 180, of
    // which 80 is extra.
    video_delay_ms = std::min(video_delay_ms, d.last_video_delay_ms + kMaxVideoDiffMs);
    video_delay_ms = std::min(video_delay_ms, kMaxDelay);
  } else {
    // The way down is limited too: from 300 towards 120 this pass stops at 220, and it does not go
    // below the target.
    video_delay_ms = std::max(video_delay_ms, d.last_video_delay_ms - kMaxVideoDiffMs);
    video_delay_ms = std::max(video_delay_ms, video_target_ms);
  }
  d.extra_video_delay_ms = video_delay_ms - video_target_ms;
  d.last_video_delay_ms = video_delay_ms;
  d.last_sync_delay = -1;
  return video_delay_ms;
}

}  // namespace tessaromedia
