/*
 * Runs the send side of one video channel: captured frames come in through DeliverFrame, are
 * stamped, filtered, recorded, preprocessed by vpm_ and encoded by vcm_, and the encoded data
 * returns through SendData to the RTP module. Init connects the modules and callbacks, and
 * SetEncoder then configures preprocessing, RTP and coding for a codec and starts sending.
 * Feedback runs the other way: bandwidth estimates, key frame requests and picture loss reports
 * change the encoder's settings or are stored for a later frame. data_cs_ guards the pause,
 * timestamp, feedback and protection state, while callback_cs_ guards the registered observer and
 * effect filter.
 */
#include "video_engine/source/ViEEncoder.h"

#include <vector>

#include "module/interface/RTPFragmentationHeader.h"
#include "module/interface/VideoCodec.h"
#include "module/interface/VideoFrame.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/utility/source/ProcessThread.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "module/video_coding/main/source/CodecSpecificInfo.h"
#include "module/video_processing/main/source/VideoProcessingModule.h"
#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEImageProcess.h"

namespace tessaromedia {

namespace {
// Shortest time between two key frames asked for by the receiver; requests that come sooner are
// deferred, not lost.
constexpr int64_t kMinKeyFrameRequestIntervalMs = 300;
// RTP ticks per millisecond of the 90 kHz video clock, so frames 40 ms apart differ by 3600 ticks.
constexpr uint32_t kRtpVideoClockKhz = 90;
// Must match the 128-byte array that GetCodecConfigParameters takes: an array parameter is only a
// pointer, so this limit is what bounds the write. It also keeps the size within an unsigned char.
constexpr int32_t kMaxCodecConfigBytes = 128;
}  // namespace

// Forwards to the owning encoder through a raw pointer, so the observer must be removed from the
// controller before the encoder goes away.
void ViEBitrateObserver::OnNetworkChanged(uint32_t bitrate_bps, uint8_t fraction_lost,
                                          uint32_t rtt) {
  owner_->OnNetworkChanged(bitrate_bps, fraction_lost, rtt);
}

// The two interfaces order their arguments differently: the frame rate comes first here and last
// in vpm_. A call with (15, 320, 240) becomes SetTargetResolution(320, 240, 15).
int32_t ViEQMSettingsCallback::SetQmSettings(uint32_t frame_rate, uint32_t width, uint32_t height) {
  return vpm_->SetTargetResolution(width, height, frame_rate);
}

// A null clock selects the real-time clock, and a null vcm makes the encoder create its own
// module. A vcm passed in is released from its unique_ptr, so vcm_ is a raw owning pointer in both
// cases and the destructor frees it. The vpm_ initializer reads clock_, and members are
// initialized in declaration order, so clock_ has to stay declared before vpm_. The bitrate
// controller may be null; it is checked before each use.
ViEEncoder::ViEEncoder(int32_t engine_id, int32_t channel_id, uint32_t number_of_cores,
                       ProcessThread& module_process_thread, BitrateController* bitrate_controller,
                       Clock* clock, std::unique_ptr<VideoCodingModule> vcm)
    : engine_id_(engine_id),
      channel_id_(channel_id),
      number_of_cores_(number_of_cores),
      clock_(clock != nullptr ? clock : Clock::GetRealTimeClock()),
      vcm_(vcm != nullptr ? vcm.release()
                          : VideoCodingModule::Create(ViEModuleId(engine_id, channel_id))),
      vpm_(VideoProcessingModule::Create(ViEModuleId(engine_id, channel_id), *clock_)),
      callback_cs_(CriticalSectionWrapper::CreateCriticalSection()),
      data_cs_(CriticalSectionWrapper::CreateCriticalSection()),
      bitrate_controller_(bitrate_controller),
      module_process_thread_(module_process_thread),
      file_recorder_(channel_id) {
  Trace::Add(kLevelMemory, kModuleVideo, ViEId(engine_id, channel_id),
             "%s(engine_id: %d) 0x%p - Constructor", "ViEEncoder", engine_id,
             static_cast<void*>(this));
  RtpRtcp::Configuration configuration;
  configuration.id = ViEModuleId(engine_id_, channel_id_);
  configuration.audio = false;
  default_rtp_rtcp_.reset(RtpRtcp::CreateRtpRtcp(configuration));
  // The controller learns of this observer only in SetEncoder, when the codec's bitrate limits are
  // known.
  bitrate_observer_ = std::make_unique<ViEBitrateObserver>(this);
}

ViEEncoder::~ViEEncoder() {
  Trace::Add(kLevelMemory, kModuleVideo, ViEId(engine_id_, channel_id_),
             "ViEEncoder Destructor 0x%p, engine_id: %d", static_cast<void*>(this), engine_id_);
  // The group's controller outlives the encoder and must not call a freed observer.
  if (bitrate_controller_ != nullptr) {
    bitrate_controller_->RemoveBitrateObserver(bitrate_observer_.get());
  }
  // Both modules leave the process thread before they are freed, so that it holds no pointer to a
  // dead module. default_rtp_rtcp_ itself is freed later, with the other members.
  module_process_thread_.DeRegisterModule(vcm_);
  module_process_thread_.DeRegisterModule(default_rtp_rtcp_.get());
  // vcm_ goes before vpm_ because its QM callback holds a pointer to vpm_.
  VideoCodingModule::Destroy(vcm_);
  VideoProcessingModule::Destroy(vpm_);
}

// Stops at the first failure and returns false without undoing the steps already taken; the
// destructor does the deregistering. SetEncoder relies on the sender having been initialized here.
bool ViEEncoder::Init() {
  const int32_t id = ViEId(engine_id_, channel_id_);
  if (vcm_->InitializeSender() != 0) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s InitializeSender failure", "Init");
    return false;
  }
  // With temporal decimation on, vpm_ may drop frames to meet the target frame rate, which is why
  // DeliverFrame treats a dropped frame as a normal result.
  vpm_->EnableTemporalDecimation(true);
  vpm_->EnableContentAnalysis(false);
  if (module_process_thread_.RegisterModule(vcm_) != 0) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s RegisterModule failure", "Init");
    return false;
  }
  if (module_process_thread_.RegisterModule(default_rtp_rtcp_.get()) != 0) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s RegisterModule failure", "Init");
    return false;
  }
  // Created before the registration below, which hands vcm_ a raw pointer to it.
  qm_callback_ = std::make_unique<ViEQMSettingsCallback>(vpm_);
  // From here on vcm_ delivers encoded data to SendData. Like the registrations that follow, it
  // keeps a plain pointer, so this object must outlive its use by vcm_.
  if (vcm_->RegisterTransportCallback(this) != 0) {
    Trace::Add(kLevelError, kModuleVideo, id, "ViEEncoder: VCM::RegisterTransportCallback failure");
    return false;
  }
  if (vcm_->RegisterSendStatisticsCallback(this) != 0) {
    Trace::Add(kLevelError, kModuleVideo, id,
               "ViEEncoder: VCM::RegisterSendStatisticsCallback failure");
    return false;
  }
  if (vcm_->RegisterQMCallback(qm_callback_.get()) != 0) {
    Trace::Add(kLevelError, kModuleVideo, id, "VCM::RegisterQMCallback failure");
    return false;
  }
  return true;
}

// Pausing leaves the RTP module's sending status alone. It works through the flag alone:
// DeliverFrame ignores new frames, and SendData discards data already encoded.
void ViEEncoder::Pause() {
  CriticalSectionScoped lock(data_cs_.get());
  paused_ = true;
}

void ViEEncoder::Restart() {
  CriticalSectionScoped lock(data_cs_.get());
  paused_ = false;
}

bool ViEEncoder::PausedForTest() {
  CriticalSectionScoped lock(data_cs_.get());
  return paused_;
}

// Applies the codec step by step and returns -1 at the first failure, leaving the earlier steps in
// effect. It can be called again to change codec, since sending is started only if it is not
// already on.
int32_t ViEEncoder::SetEncoder(const VideoCodec& video_codec) {
  const int32_t id = ViEId(engine_id_, channel_id_);
  Trace::Add(kLevelInfo, kModuleVideo, id, "%s: CodecType: %d, width: %u, height: %u", "SetEncoder",
             static_cast<int>(video_codec.codecType), video_codec.width, video_codec.height);
  if (vpm_->SetTargetResolution(video_codec.width, video_codec.height, video_codec.maxFramerate) !=
      0) {
    Trace::Add(kLevelError, kModuleVideo, id, "Could not set VPM target dimensions");
    return -1;
  }
  if (default_rtp_rtcp_->RegisterSendPayload(video_codec) != 0) {
    Trace::Add(kLevelError, kModuleVideo, id, "Could register RTP module video payload");
    return -1;
  }
  // The codec struct gives bitrates in kbit/s and the RTP module takes bit/s: a startBitrate of
  // 300 becomes 300000.
  default_rtp_rtcp_->SetTargetSendBitrate(video_codec.startBitrate * 1000);
  // The encoder needs this limit to produce payloads that fit into the RTP module's packets.
  const uint16_t max_data_payload_length = default_rtp_rtcp_->MaxDataPayloadLength();
  if (vcm_->RegisterSendCodec(&video_codec, number_of_cores_, max_data_payload_length) != 0) {
    Trace::Add(kLevelError, kModuleVideo, id, "Could not register send codec");
    return -1;
  }
  if (!default_rtp_rtcp_->Sending() && default_rtp_rtcp_->SetSendingStatus(true) != 0) {
    Trace::Add(kLevelError, kModuleVideo, id, "Could start RTP module sending");
    return -1;
  }
  // Done last, so a codec that failed to register never has its limits given to the controller.
  // From here on, estimates arrive in OnNetworkChanged.
  if (bitrate_controller_ != nullptr) {
    bitrate_controller_->SetBitrateObserver(
        bitrate_observer_.get(), video_codec.startBitrate * 1000, video_codec.minBitrate * 1000,
        video_codec.maxBitrate * 1000);
  }
  return 0;
}

int32_t ViEEncoder::GetEncoder(VideoCodec& video_codec) {
  if (vcm_->SendCodec(&video_codec) != 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, channel_id_),
               "Could not get VCM send codec");
    return -1;
  }
  return 0;
}

// Writes at most 128 bytes to the caller's buffer. An empty result counts as a failure, just like
// a negative one, and sets the size to 0 so that the caller does not read an old value.
int32_t ViEEncoder::GetCodecConfigParameters(unsigned char config_parameters[128],
                                             unsigned char& config_parameters_size) {
  const int32_t size = vcm_->CodecConfigParameters(config_parameters, kMaxCodecConfigBytes);
  if (size <= 0) {
    config_parameters_size = 0;
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, channel_id_),
               "Could not get config parameters");
    return -1;
  }
  config_parameters_size = static_cast<unsigned char>(size);
  return 0;
}

// Only switching scaling off is supported: true is refused with -1, and false selects fast
// rescaling in vpm_.
int32_t ViEEncoder::ScaleInputImage(bool enable) {
  if (enable) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, channel_id_), "%s not supported",
               "ScaleInputImage");
    return -1;
  }
  vpm_->SetInputFrameResampleMode(VideoProcessingModule::kFastRescaling);
  return 0;
}

int32_t ViEEncoder::RegisterExternalEncoder(VideoEncoder* encoder, uint8_t pl_type,
                                            bool internal_source) {
  // Null is refused because vcm_ takes a null encoder as a request to deregister, which is how
  // DeRegisterExternalEncoder uses it.
  if (encoder == nullptr) return -1;
  if (vcm_->RegisterExternalEncoder(encoder, pl_type, internal_source) != 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, channel_id_),
               "Could not register external encoder");
    return -1;
  }
  return 0;
}

// Removes the external encoder for a payload type and, if the current send codec uses that type,
// registers the codec again so that sending goes on with the internal encoder.
int32_t ViEEncoder::DeRegisterExternalEncoder(uint8_t pl_type) {
  const int32_t id = ViEId(engine_id_, channel_id_);
  Trace::Add(kLevelInfo, kModuleVideo, id, "%s: pltype %u", "DeRegisterExternalEncoder", pl_type);
  VideoCodec current_send_codec{};
  // Read before the deregistration below, so that the settings in use are at hand when the codec
  // is registered again. Having no send codec is not an error; the last step is then skipped.
  const bool have_send_codec = vcm_->SendCodec(&current_send_codec) == VCM_OK;
  if (have_send_codec) {
    uint32_t current_bitrate = 0;
    if (vcm_->Bitrate(current_bitrate) != 0) {
      Trace::Add(kLevelWarning, kModuleVideo, id,
                 "Failed to get the current encoder target bitrate.");
    } else {
      current_send_codec.startBitrate = current_bitrate;
    }
  }
  if (vcm_->RegisterExternalEncoder(nullptr, pl_type, false) != VCM_OK) {
    Trace::Add(kLevelError, kModuleVideo, id, "Could not deregister external encoder");
    return -1;
  }
  // An external encoder for another payload type can go without disturbing the current codec.
  if (have_send_codec && current_send_codec.plType == pl_type) {
    if (vcm_->RegisterSendCodec(&current_send_codec, number_of_cores_,
                                default_rtp_rtcp_->MaxDataPayloadLength()) != VCM_OK) {
      Trace::Add(kLevelError, kModuleVideo, id, "Could not use internal encoder");
      return -1;
    }
  }
  return 0;
}

// Goes straight to vcm_: the minimum interval for receiver requests does not apply here, and the
// call does not restart that interval.
int32_t ViEEncoder::SendKeyFrame() { return vcm_->IntraFrameRequest(); }

int32_t ViEEncoder::SendCodecStatistics(uint32_t& num_key_frames, uint32_t& num_delta_frames) {
  VCMFrameCount sent_frames;
  if (vcm_->SentFrameCount(sent_frames) != VCM_OK) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, channel_id_),
               "%s: Could not get sent frame information", "SendCodecStatistics");
    return -1;
  }
  num_key_frames = sent_frames.numKeyFrames;
  num_delta_frames = sent_frames.numDeltaFrames;
  return 0;
}

// Without a bitrate controller there is no estimate, so the result is -1 and the output is left
// untouched.
int32_t ViEEncoder::EstimatedSendBandwidth(uint32_t* available_bandwidth) const {
  if (bitrate_controller_ == nullptr) return -1;
  return bitrate_controller_->AvailableBandwidth(available_bandwidth) ? 0 : -1;
}

int ViEEncoder::CodecTargetBitrate(uint32_t* bitrate) const {
  return vcm_->Bitrate(*bitrate) != 0 ? -1 : 0;
}

// Brings vcm_ in line with the FEC and NACK settings of the RTP module. It takes no arguments, so
// those settings must be changed in the RTP module before the call.
int32_t ViEEncoder::UpdateProtectionMethod() {
  bool fec_enabled = false;
  uint8_t pl_type_red = 0;
  uint8_t pl_type_fec = 0;
  if (default_rtp_rtcp_->GenericFECStatus(fec_enabled, pl_type_red, pl_type_fec) != 0) return -1;
  const bool nack_enabled = default_rtp_rtcp_->NACK() != kNackOff;
  {
    CriticalSectionScoped lock(data_cs_.get());
    // Nothing changed, so the codec is not registered again. The comparison and the update share
    // one lock, so two callers cannot both act on the same change.
    if (fec_enabled_ == fec_enabled && nack_enabled_ == nack_enabled) return 0;
    fec_enabled_ = fec_enabled;
    nack_enabled_ = nack_enabled;
  }
  // FEC and NACK together form a mode of their own. Otherwise each is set by itself and the
  // combined mode is switched off: with NACK alone, the calls set FEC false, NACK true and NackFEC
  // false.
  if (fec_enabled && nack_enabled) {
    vcm_->SetVideoProtection(kProtectionNackFEC, true);
  } else {
    vcm_->SetVideoProtection(kProtectionFEC, fec_enabled);
    vcm_->SetVideoProtection(kProtectionNack, nack_enabled);
    vcm_->SetVideoProtection(kProtectionNackFEC, false);
  }
  if (!fec_enabled && !nack_enabled) {
    // With no protection active there are no FEC rates to ask for, so ProtectionRequest is
    // disconnected.
    vcm_->RegisterProtectionCallback(nullptr);
    return 0;
  }
  const int32_t id = ViEId(engine_id_, channel_id_);
  Trace::Add(kLevelInfo, kModuleVideo, id, "%s: FEC status ", "UpdateProtectionMethod");
  vcm_->RegisterProtectionCallback(this);
  VideoCodec codec{};
  if (vcm_->SendCodec(&codec) == 0) {
    // Read after the protection change and passed on with the codec, so that vcm_ works with the
    // payload length the RTP module now allows. Without a send codec this step is skipped, and
    // SetEncoder reads the length later.
    const uint16_t max_pay_load = default_rtp_rtcp_->MaxDataPayloadLength();
    uint32_t current_bitrate_bps = 0;
    if (vcm_->Bitrate(current_bitrate_bps) != 0) {
      Trace::Add(kLevelWarning, kModuleVideo, id,
                 "Failed to get the current encoder target bitrate.");
    } else {
      codec.startBitrate = current_bitrate_bps;
    }
    if (vcm_->RegisterSendCodec(&codec, number_of_cores_, max_pay_load) != 0) {
      Trace::Add(kLevelError, kModuleVideo, id, "%s: Failed to update Sendcodec when enabling FEC",
                 "UpdateProtectionMethod");
      return -1;
    }
  }
  return 0;
}

// A non-null observer is added and null removes the current one. There is a single slot: a second
// observer is refused with -1 until the first is removed, and removing when none is set also gives
// -1.
int32_t ViEEncoder::RegisterCodecObserver(ViEEncoderObserver* observer) {
  const int32_t id = ViEId(engine_id_, channel_id_);
  CriticalSectionScoped lock(callback_cs_.get());
  if (observer != nullptr) {
    if (codec_observer_ != nullptr) {
      Trace::Add(kLevelError, kModuleVideo, id, "%s: observer already set.",
                 "RegisterCodecObserver");
      return -1;
    }
    Trace::Add(kLevelInfo, kModuleVideo, id, "%s: observer added", "RegisterCodecObserver");
    codec_observer_ = observer;
    return 0;
  }
  if (codec_observer_ == nullptr) {
    Trace::Add(kLevelInfo, kModuleVideo, id, "%s: observer does not exist.",
               "RegisterCodecObserver");
    return -1;
  }
  Trace::Add(kLevelInfo, kModuleVideo, id, "%s: observer removed", "RegisterCodecObserver");
  codec_observer_ = nullptr;
  return 0;
}

// Follows the same rules as RegisterCodecObserver: one filter at a time, null to remove, -1 for a
// second filter or for a removal with none set. DeliverFrame runs the filter under this lock, so a
// removal from another thread waits for a running call, and the filter is not called after that.
int32_t ViEEncoder::RegisterEffectFilter(EffectFilter* effect_filter) {
  const int32_t id = ViEId(engine_id_, channel_id_);
  CriticalSectionScoped lock(callback_cs_.get());
  if (effect_filter != nullptr) {
    if (effect_filter_ != nullptr) {
      Trace::Add(kLevelError, kModuleVideo, id, "%s: effect filter already added ",
                 "RegisterEffectFilter");
      return -1;
    }
    Trace::Add(kLevelInfo, kModuleVideo, id, "%s: register effect", "RegisterEffectFilter");
    effect_filter_ = effect_filter;
    return 0;
  }
  if (effect_filter_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: no effect filter added", "RegisterEffectFilter");
    return -1;
  }
  Trace::Add(kLevelInfo, kModuleVideo, id, "%s: deregister effect filter", "RegisterEffectFilter");
  effect_filter_ = nullptr;
  return 0;
}

void ViEEncoder::OnNetworkChanged(uint32_t bitrate_bps, uint8_t fraction_lost,
                                  uint32_t round_trip_time_ms) {
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_, channel_id_),
             "%s(bitrate_bps: %u, fraction_lost: %u, rtt_ms: %u", "OnNetworkChanged", bitrate_bps,
             fraction_lost, round_trip_time_ms);
  // vcm_ takes kbit/s, and the integer division drops the remainder: 499999 bit/s becomes 499. The
  // RTP module below gets the exact value.
  vcm_->SetChannelParameters(bitrate_bps / 1000, fraction_lost, round_trip_time_ms);
  default_rtp_rtcp_->SetTargetSendBitrate(bitrate_bps);
}

// Takes one captured frame through the send path, changing it in place: its timestamp is replaced
// and the effect filter gets its buffer. Nothing is returned, so frames dropped or failed on the
// way show up at most in the trace.
void ViEEncoder::DeliverFrame(int /*id*/, VideoFrame& video_frame, int num_csrcs,
                              const uint32_t* CSRC) {
  const int32_t id = ViEId(engine_id_, channel_id_);
  Trace::Add(kLevelStream, kModuleVideo, id, "%s: %llu", "DeliverFrame",
             static_cast<unsigned long long>(video_frame.TimeStamp()));
  // Multiplied in 64 bits and then cut to 32, so the timestamp wraps after about 13.3 hours of
  // render time. A render time of 1000 ms gives 90000.
  const uint32_t time_stamp =
      static_cast<uint32_t>(kRtpVideoClockKhz * static_cast<uint64_t>(video_frame.RenderTimeMs()));
  {
    CriticalSectionScoped lock(data_cs_.get());
    // Checked before the timestamp is stored, so frames ignored while paused or not sending do not
    // move last_time_stamp_.
    if (paused_ || !default_rtp_rtcp_->SendingMedia()) return;
    // Two frames under one RTP timestamp are one frame to a receiver, and a frame behind the last
    // is an old one: either way the receiver drops it, and the frames that refer to it decode
    // wrongly. A source that delivers frames faster than its clock's millisecond loses them here.
    if (has_last_time_stamp_ && static_cast<int32_t>(time_stamp - last_time_stamp_) <= 0) {
      Trace::Add(kLevelWarning, kModuleVideo, id,
                 "%s: timestamp %u does not follow %u, frame dropped", "DeliverFrame", time_stamp,
                 last_time_stamp_);
      return;
    }
    has_last_time_stamp_ = true;
    last_time_stamp_ = time_stamp;
  }
  // Comes after the drop checks and before the frame reaches vcm_, so that a waiting key frame
  // request can take effect with this frame.
  ServeDeferredIntraRequest();
  // Set before the steps below, so that the filter, the recorder and the encoder see the RTP
  // timestamp and not the one the frame came with.
  video_frame.SetTimeStamp(time_stamp);
  {
    CriticalSectionScoped lock(callback_cs_.get());
    if (effect_filter_ != nullptr) {
      effect_filter_->FilterFrame(static_cast<int>(video_frame.Length()), video_frame.Buffer(),
                                  video_frame.TimeStamp(), video_frame.Width(),
                                  video_frame.Height());
    }
  }
  file_recorder_.RecordVideoFrame(video_frame);

  if (num_csrcs > 0 && CSRC != nullptr) {
    // A CSRC of 1 stands for this sender and is replaced by its own SSRC: {1, 7} is sent as {SSRC,
    // 7}. Entries beyond kRtpCsrcSize are left out, which keeps the copy inside the array.
    uint32_t temp_csrc[kRtpCsrcSize] = {};
    const int count = num_csrcs < kRtpCsrcSize ? num_csrcs : kRtpCsrcSize;
    for (int i = 0; i < count; ++i) {
      temp_csrc[i] = CSRC[i] == 1 ? default_rtp_rtcp_->SSRC() : CSRC[i];
    }
    default_rtp_rtcp_->SetCSRCs(temp_csrc, static_cast<uint8_t>(count));
  }

  CodecSpecificInfo codec_specific_info{};
  const CodecSpecificInfo* codec_specific = nullptr;
  const VideoCodecType codec_type = vcm_->SendCodec();
  // VP8 carries the stored receiver feedback and H.264 only its codec type. For other codecs the
  // pointer stays null, and no content metrics are passed either.
  if (codec_type == kVideoCodecVP8) {
    codec_specific_info.codecType = kVideoCodecVP8;
    // Reading and clearing the flags under one lock keeps a report that arrives in between from
    // being cleared unread. Each report is handed over once.
    CriticalSectionScoped lock(data_cs_.get());
    CodecSpecificInfoVP8& vp8 = codec_specific_info.codecSpecific.VP8;
    vp8.hasReceivedRPSI = has_received_rpsi_;
    vp8.hasReceivedSLI = has_received_sli_;
    vp8.pictureIdRPSI = picture_id_rpsi_;
    vp8.pictureIdSLI = picture_id_sli_;
    has_received_sli_ = false;
    has_received_rpsi_ = false;
    codec_specific = &codec_specific_info;
  } else if (codec_type == kVideoCodecH264) {
    codec_specific_info.codecType = kVideoCodecH264;
    codec_specific = &codec_specific_info;
  }

  VideoFrame* decimated_frame = nullptr;
  const int32_t ret = vpm_->PreprocessFrame(video_frame, &decimated_frame);
  // A drop by the frame rate decimation is expected, so it is not traced as an error.
  if (ret == kVpmFrameDropped) return;
  if (ret != kVpmOk) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: Error preprocessing frame %u", "DeliverFrame",
               video_frame.TimeStamp());
    return;
  }
  // A null decimated_frame after kVpmOk means that preprocessing produced no new frame and the
  // input is encoded as it is.
  const VideoFrame& frame_to_encode = decimated_frame != nullptr ? *decimated_frame : video_frame;
  const VideoContentMetrics* content_metrics =
      codec_specific != nullptr ? vpm_->ContentMetrics() : nullptr;
  if (vcm_->AddVideoFrame(frame_to_encode, content_metrics, codec_specific) != VCM_OK) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: Error encoding frame %u", "DeliverFrame",
               video_frame.TimeStamp());
  }
}

// Both the RTP module and the recorder are told the capture delay, so they work with the same
// value.
void ViEEncoder::DelayChanged(int /*id*/, int frame_delay) {
  Trace::Add(kLevelStream, kModuleVideo, ViEId(engine_id_, channel_id_), "%s: %u", "DelayChanged",
             static_cast<unsigned int>(frame_delay));
  default_rtp_rtcp_->SetCameraDelay(frame_delay);
  file_recorder_.SetCaptureDelay(frame_delay);
}

// Reports the size and maximum frame rate of the current send codec, so a capturer can match them.
// On failure the outputs are left unchanged.
int ViEEncoder::GetPreferedFrameSettings(int& width, int& height, int& frame_rate) {
  VideoCodec video_codec{};
  if (vcm_->SendCodec(&video_codec) != VCM_OK) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, channel_id_),
               "Could not get VCM send codec");
    return -1;
  }
  width = video_codec.width;
  height = video_codec.height;
  frame_rate = video_codec.maxFramerate;
  return 0;
}

// Limits how often a receiver can force a key frame. With the last one requested at 1000 ms, a
// request at 1200 ms is deferred because 1300 > 1200; one at 1300 ms goes through. Several
// requests within the interval collapse into one deferred request.
void ViEEncoder::OnReceivedIntraFrameRequest(uint32_t /*ssrc*/) {
  const int32_t id = ViEId(engine_id_, channel_id_);
  Trace::Add(kLevelStateInfo, kModuleVideo, id, "%s", "OnReceivedIntraFrameRequest");
  const int64_t now = clock_->MillisecondTimestamp();
  {
    CriticalSectionScoped lock(data_cs_.get());
    if (time_last_intra_request_ms_ + kMinKeyFrameRequestIntervalMs > now) {
      Trace::Add(kLevelStream, kModuleVideo, id, "%s: Not not encoding new intra due to timing",
                 "OnReceivedIntraFrameRequest");
      // Key frames may come only on request: a dropped one could leave the receiver waiting.
      intra_request_deferred_ = true;
      return;
    }
    time_last_intra_request_ms_ = now;
    // This key frame also answers an earlier deferred request, so the flag is cleared to avoid a
    // second one.
    intra_request_deferred_ = false;
  }
  vcm_->IntraFrameRequest();
}

// Called for each frame DeliverFrame accepts; there is no timer, so a deferred request waits for
// the first such frame once the interval has passed. Serving it restarts the interval, as a direct
// request does.
void ViEEncoder::ServeDeferredIntraRequest() {
  const int64_t now = clock_->MillisecondTimestamp();
  {
    CriticalSectionScoped lock(data_cs_.get());
    if (!intra_request_deferred_ ||
        time_last_intra_request_ms_ + kMinKeyFrameRequestIntervalMs > now) {
      return;
    }
    time_last_intra_request_ms_ = now;
    intra_request_deferred_ = false;
  }
  vcm_->IntraFrameRequest();
}

// Only stores the report; DeliverFrame passes it on with the next VP8 frame. A newer report
// overwrites one not yet used.
void ViEEncoder::OnReceivedSLI(uint32_t /*ssrc*/, uint8_t picture_id) {
  CriticalSectionScoped lock(data_cs_.get());
  picture_id_sli_ = picture_id;
  has_received_sli_ = true;
}

// Works like OnReceivedSLI but has its own flag and picture id, so both kinds of report can go out
// with the same frame.
void ViEEncoder::OnReceivedRPSI(uint32_t /*ssrc*/, uint64_t picture_id) {
  CriticalSectionScoped lock(data_cs_.get());
  picture_id_rpsi_ = picture_id;
  has_received_rpsi_ = true;
}

// Called by vcm_ with encoded data, which goes on to the RTP module.
int32_t ViEEncoder::SendData(PayloadFrameType frame_type, uint8_t payload_type, uint32_t time_stamp,
                             const uint8_t* payload_data, uint32_t payload_size,
                             const RTPFragmentationHeader& fragmentation_header,
                             const RTPVideoHeader* rtp_video_hdr) {
  {
    CriticalSectionScoped lock(data_cs_.get());
    // Returns 0 so that vcm_ does not take data discarded during a pause for a send error. The
    // lock is released before the RTP module is called.
    if (paused_) return 0;
  }
  return default_rtp_rtcp_->SendOutgoingData(frame_type, static_cast<int8_t>(payload_type),
                                             time_stamp, payload_data, payload_size,
                                             &fragmentation_header, rtp_video_hdr);
}

// vcm_ calls this to set the FEC strength for delta and key frames and to learn the rates actually
// sent. Both parameter pointers are read without a check, so they must not be null. Failing to set
// the FEC parameters is only traced; the rates are still filled in and 0 is returned.
int32_t ViEEncoder::ProtectionRequest(const FecParameters* delta_fec_params,
                                      const FecParameters* key_fec_params,
                                      uint32_t* sent_video_rate_bps, uint32_t* sent_nack_rate_bps,
                                      uint32_t* sent_fec_rate_bps) {
  const int32_t id = ViEId(engine_id_, channel_id_);
  Trace::Add(kLevelStream, kModuleVideo, id,
             "%s, deltaFECRate: %u, key_fecrate: %u, delta_use_uep_protection: %d, "
             "key_use_uep_protection: %d, ",
             "ProtectionRequest", delta_fec_params->fec_rate, key_fec_params->fec_rate,
             delta_fec_params->use_unequal_protection, key_fec_params->use_unequal_protection);
  if (default_rtp_rtcp_->SetFecParameters(delta_fec_params, key_fec_params) != 0) {
    Trace::Add(kLevelError, kModuleVideo, id, "%s: Could not update FEC parameters",
               "ProtectionRequest");
  }
  uint32_t sent_total_rate_bps = 0;
  // BitrateSent takes the FEC rate before the NACK rate, the reverse of this method's parameters.
  // The total is required by the call but not passed on.
  default_rtp_rtcp_->BitrateSent(&sent_total_rate_bps, sent_video_rate_bps, sent_fec_rate_bps,
                                 sent_nack_rate_bps);
  return 0;
}

int32_t ViEEncoder::SendStatistics(uint32_t bit_rate, uint32_t frame_rate) {
  // Held during the observer call, so an observer being removed from another thread is not called
  // once RegisterCodecObserver has returned.
  CriticalSectionScoped lock(callback_cs_.get());
  if (codec_observer_ != nullptr) {
    Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_, channel_id_),
               "%s: bitrate %u, framerate %u", "SendStatistics", bit_rate, frame_rate);
    // The observer takes the frame rate before the bitrate, the opposite of the order in which
    // vcm_ reports them.
    codec_observer_->OutgoingRate(channel_id_, frame_rate, bit_rate);
  }
  return 0;
}

}  // namespace tessaromedia
