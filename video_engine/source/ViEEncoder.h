#pragma once

#include <cstdint>
#include <memory>

#include "module/rtp_rtcp/source/BitrateController.h"
#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "video_engine/source/ViEFileRecorder.h"
#include "video_engine/source/ViEFrameCallback.h"

namespace tessaromedia {

class Clock;
class CriticalSectionWrapper;
class EffectFilter;
class ProcessThread;
class RtpRtcp;
class VideoCodingModule;
class VideoEncoder;
class VideoProcessingModule;
class ViEEncoder;
class ViEEncoderObserver;
struct VideoCodec;

// The encoder's registration with its channel group's bitrate controller.
class ViEBitrateObserver : public BitrateObserver {
 public:
  explicit ViEBitrateObserver(ViEEncoder* owner) : owner_(owner) {}
  void OnNetworkChanged(uint32_t bitrate_bps, uint8_t fraction_lost, uint32_t rtt) override;

 private:
  ViEEncoder* owner_;
};

// Passes the coding module's quality-mode decisions to the processing module.
class ViEQMSettingsCallback : public VCMQMSettingsCallback {
 public:
  explicit ViEQMSettingsCallback(VideoProcessingModule* vpm) : vpm_(vpm) {}
  ~ViEQMSettingsCallback() override = default;
  int32_t SetQmSettings(uint32_t frame_rate, uint32_t width, uint32_t height) override;

 private:
  VideoProcessingModule* vpm_;
};

// The send half of a video channel: takes frames from a frame provider, stamps them with the RTP
// timestamp (90 × render time), preprocesses and encodes them, and sends the payloads through its
// default RTP/RTCP module, from which the channels' modules hang. It closes the send-side
// feedback loops: bandwidth estimates become encoder rates, key-frame requests key frames (at
// most one per 300 ms; a request inside that spacing is served by the first frame after it), SLI
// and RPSI go to VP8 with the next frame, and the RTP modules' NACK and FEC state is mirrored
// into the coding module.
//
// Threads: DeliverFrame (and SendData within it) on the provider's thread; SendStatistics on the
// process thread; the RTCP observers and OnNetworkChanged on the threads that feed RTCP; the rest
// from API threads. The data lock guards the paused flag and the SLI/RPSI pairs; the callback
// lock the effect filter and the observer.
class ViEEncoder : public RtcpIntraFrameObserver,
                   public VCMPacketizationCallback,
                   public VCMProtectionCallback,
                   public VCMSendStatisticsCallback,
                   public ViEFrameCallback {
 public:
  // `clock` (null: the real-time clock) times the key-frame spacing and the frame-rate
  // decimation of the processing module. `vcm` (null: a new one) is the send-side coding module
  // the encoder owns; tests hand in one that records what the encoder asks of it.
  ViEEncoder(int32_t engine_id, int32_t channel_id, uint32_t number_of_cores,
             ProcessThread& module_process_thread, BitrateController* bitrate_controller,
             Clock* clock = nullptr, std::unique_ptr<VideoCodingModule> vcm = nullptr);
  ~ViEEncoder() override;

  bool Init();
  int Owner() const { return channel_id_; }
  void Pause();
  void Restart();
  bool PausedForTest();

  int32_t SetEncoder(const VideoCodec& video_codec);
  int32_t GetEncoder(VideoCodec& video_codec);
  int32_t GetCodecConfigParameters(unsigned char config_parameters[128],
                                   unsigned char& config_parameters_size);
  int32_t ScaleInputImage(bool enable);
  RtpRtcp* SendRtpRtcpModule() { return default_rtp_rtcp_.get(); }
  // With `internal_source` the encoder makes its own pictures (a camera's encoder): a key-frame
  // request goes to it at once rather than with the next frame.
  int32_t RegisterExternalEncoder(VideoEncoder* encoder, uint8_t pl_type,
                                  bool internal_source = false);
  int32_t DeRegisterExternalEncoder(uint8_t pl_type);
  int32_t SendKeyFrame();
  int32_t SendCodecStatistics(uint32_t& num_key_frames, uint32_t& num_delta_frames);
  int32_t EstimatedSendBandwidth(uint32_t* available_bandwidth) const;
  int CodecTargetBitrate(uint32_t* bitrate) const;
  int32_t UpdateProtectionMethod();
  int32_t RegisterCodecObserver(ViEEncoderObserver* observer);
  int32_t RegisterEffectFilter(EffectFilter* effect_filter);
  ViEFileRecorder& GetOutgoingFileRecorder() { return file_recorder_; }
  void OnNetworkChanged(uint32_t bitrate_bps, uint8_t fraction_lost, uint32_t round_trip_time_ms);

  // ViEFrameCallback
  void DeliverFrame(int id, VideoFrame& video_frame, int num_csrcs = 0,
                    const uint32_t* CSRC = nullptr) override;
  void DelayChanged(int id, int frame_delay) override;
  int GetPreferedFrameSettings(int& width, int& height, int& frame_rate) override;
  void ProviderDestroyed(int /*id*/) override {}

  // RtcpIntraFrameObserver
  void OnReceivedIntraFrameRequest(uint32_t ssrc) override;
  void OnReceivedSLI(uint32_t ssrc, uint8_t picture_id) override;
  void OnReceivedRPSI(uint32_t ssrc, uint64_t picture_id) override;

  // VCMPacketizationCallback
  int32_t SendData(PayloadFrameType frame_type, uint8_t payload_type, uint32_t time_stamp,
                   const uint8_t* payload_data, uint32_t payload_size,
                   const RTPFragmentationHeader& fragmentation_header,
                   const RTPVideoHeader* rtp_video_hdr) override;

  // VCMProtectionCallback
  int32_t ProtectionRequest(const FecParameters* delta_fec_params,
                            const FecParameters* key_fec_params, uint32_t* sent_video_rate_bps,
                            uint32_t* sent_nack_rate_bps, uint32_t* sent_fec_rate_bps) override;

  // VCMSendStatisticsCallback
  int32_t SendStatistics(uint32_t bit_rate, uint32_t frame_rate) override;

  ViEEncoder(const ViEEncoder&) = delete;
  ViEEncoder& operator=(const ViEEncoder&) = delete;

 private:
  // Asks the coding module for a key frame when a request came inside the spacing and the
  // spacing has passed. Called for each frame delivered: a camera's own encoder, whose pictures
  // come without one, keeps such a request until the next request after the spacing.
  void ServeDeferredIntraRequest();

  const int32_t engine_id_;
  const int32_t channel_id_;
  const uint32_t number_of_cores_;
  Clock* const clock_;
  VideoCodingModule* vcm_;
  VideoProcessingModule* vpm_;
  std::unique_ptr<RtpRtcp> default_rtp_rtcp_;
  std::unique_ptr<CriticalSectionWrapper> callback_cs_;
  std::unique_ptr<CriticalSectionWrapper> data_cs_;
  std::unique_ptr<ViEBitrateObserver> bitrate_observer_;
  BitrateController* const bitrate_controller_;
  bool paused_ = false;                           // Guarded by data_cs_.
  int64_t time_last_intra_request_ms_ = 0;        // Guarded by data_cs_.
  bool intra_request_deferred_ = false;           // Guarded by data_cs_.
  bool has_last_time_stamp_ = false;              // a frame was taken; guarded by data_cs_
  uint32_t last_time_stamp_ = 0;                  // the last one's RTP timestamp; data_cs_
  bool fec_enabled_ = false;                      // Guarded by data_cs_.
  bool nack_enabled_ = false;                     // Guarded by data_cs_.
  ViEEncoderObserver* codec_observer_ = nullptr;  // Guarded by callback_cs_.
  EffectFilter* effect_filter_ = nullptr;         // Guarded by callback_cs_.
  ProcessThread& module_process_thread_;
  bool has_received_sli_ = false;   // Guarded by data_cs_.
  uint8_t picture_id_sli_ = 0;      // Guarded by data_cs_.
  bool has_received_rpsi_ = false;  // Guarded by data_cs_.
  uint64_t picture_id_rpsi_ = 0;    // Guarded by data_cs_.
  ViEFileRecorder file_recorder_;
  std::unique_ptr<ViEQMSettingsCallback> qm_callback_;
};

}  // namespace tessaromedia
