/*
 * Runs one video channel: it owns the RTP/RTCP module, the coding module and the UDP transport,
 * and links them through receiver, sender and sync helpers. Incoming payloads pass from the RTP
 * module to the receiver, and the coding module calls the channel back; outgoing packets of every
 * RTP module go to the one sender. The first stream uses rtp_rtcp_, further simulcast streams use
 * the modules in simulcast_rtp_rtcp_, a list guarded by rtp_rtcp_cs_. callback_cs_ guards observer
 * and encryption, and is taken first where both locks are needed. Init has to succeed after
 * construction before the channel is used.
 */
#include "video_engine/source/ViEChannel.h"

#include <cassert>

#include "module/interface/VideoCodec.h"
#include "module/rtp_rtcp/source/ModuleRtpRtcpImpl.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/utility/source/ProcessThread.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/ThreadWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEErrors.h"

namespace tessaromedia {

namespace {
// Counts the main stream too, so at most three modules are kept in the simulcast list.
constexpr uint32_t kViEMaxSimulcastStreams = 4;
constexpr uint32_t kViERenderDelayMs = 10;
constexpr int kViEStreamTypeRtx = 1;
// The directions accepted by StartRTPDump and StopRTPDump: incoming packets are dumped by the
// receiver, outgoing ones by the sender.
constexpr int kViEDumpIncoming = 0;
constexpr int kViEDumpOutgoing = 1;

// An unchecked downcast: the module passed in must really be a ModuleRtpRtcpImpl. Null stays null.
ModuleRtpRtcpImpl* AsDefaultModule(RtpRtcp* module) {
  return static_cast<ModuleRtpRtcpImpl*>(module);
}
}  // namespace

// A clock or coding module passed in is used, otherwise the real-time clock and a newly created
// module are taken. A passed coding module changes owner here and is destroyed by the destructor.
// Members are initialised in their order of declaration, so vcm_ must be declared before the
// helpers that receive *vcm_, and clock_ before the timestamp read from it.
ViEChannel::ViEChannel(int32_t channel_id, int32_t engine_id, uint32_t number_of_cores,
                       ProcessThread& module_process_thread,
                       RtcpIntraFrameObserver* intra_frame_observer,
                       std::unique_ptr<RtcpBandwidthObserver> bandwidth_observer,
                       RemoteBitrateEstimator* remote_bitrate_estimator, RtpRtcp* default_rtp_rtcp,
                       Clock* clock, std::unique_ptr<VideoCodingModule> vcm)
    : ViEFrameProviderBase(channel_id, engine_id),
      channel_id_(channel_id),
      engine_id_(engine_id),
      number_of_cores_(number_of_cores),
      clock_(clock != nullptr ? clock : Clock::GetRealTimeClock()),
      callback_cs_(CriticalSectionWrapper::CreateCriticalSection()),
      rtp_rtcp_cs_(CriticalSectionWrapper::CreateCriticalSection()),
      default_rtp_rtcp_(default_rtp_rtcp),
      socket_transport_(
          UdpTransport::Create(ViEModuleId(engine_id, channel_id), num_socket_threads_)),
      vcm_(vcm != nullptr ? vcm.release()
                          : VideoCodingModule::Create(ViEModuleId(engine_id, channel_id))),
      vie_receiver_(channel_id, *vcm_),
      vie_sender_(channel_id),
      vie_sync_(channel_id, *vcm_),
      module_process_thread_(module_process_thread),
      intra_frame_observer_(intra_frame_observer),
      bandwidth_observer_(std::move(bandwidth_observer)),
      vcm_rttreported_ms_(clock_->MillisecondTimestamp()),
      file_recorder_(channel_id),
      statistics_cs_(CriticalSectionWrapper::CreateCriticalSection()) {
  Trace::Add(kLevelMemory, kModuleVideo, Id(),
             "ViEChannel::ViEChannel(channel_id: %d, engine_id: %d)", channel_id, engine_id);
  RtpRtcp::Configuration configuration;
  configuration.id = ViEModuleId(engine_id, channel_id);
  configuration.audio = false;
  configuration.defaultModule = AsDefaultModule(default_rtp_rtcp);
  // Only the address of the receiver is needed here; the receiver learns of the RTP module after
  // that has been created.
  configuration.incomingData = &vie_receiver_;
  // The module gets a pointer to this object for messages and feedback, so it must be destroyed
  // before the channel is gone, as the destructor does.
  configuration.incomingMessages = this;
  configuration.outgoingTransport = &vie_sender_;
  configuration.rtcpFeedback = this;
  configuration.intraFrameCallback = intra_frame_observer;
  // Taken from the member, because the constructor's argument has been moved from and is empty by
  // now.
  configuration.bandwidthCallback = bandwidth_observer_.get();
  configuration.remoteBitrateEstimator = remote_bitrate_estimator;
  rtp_rtcp_.reset(RtpRtcp::CreateRtpRtcp(configuration));
  // Closes the circle between the two: the module delivers to the receiver, and the receiver works
  // with the module.
  vie_receiver_.SetRtpRtcpModule(rtp_rtcp_.get());
}

// The id used for tracing. The modules get an id from ViEModuleId instead.
int32_t ViEChannel::Id() const { return ViEId(engine_id_, channel_id_); }

// Steps the channel cannot work without return -1 at once; the others, such as key frame request
// method, RTCP mode and render delay, leave a warning and go on. After a failure the modules
// already registered stay so until the destructor removes them.
int32_t ViEChannel::Init() {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: channel_id: %d, engine_id: %d)", "Init",
             channel_id_, engine_id_);
  // No media goes out until StartSend turns it on.
  if (rtp_rtcp_->SetSendingMediaStatus(false) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: RTP::SetSendingMediaStatus failure", "Init");
    return -1;
  }
  if (module_process_thread_.RegisterModule(rtp_rtcp_.get()) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: RTP::RegisterModule failure", "Init");
    return -1;
  }
  if (rtp_rtcp_->SetKeyFrameRequestMethod(kKeyFrameReqFirRtp) != 0) {
    Trace::Add(kLevelWarning, kModuleVideo, Id(), "%s: RTP::SetKeyFrameRequestMethod failure",
               "Init");
  }
  if (rtp_rtcp_->SetRTCPStatus(kRtcpCompound) != 0) {
    Trace::Add(kLevelWarning, kModuleVideo, Id(), "%s: RTP::SetRTCPStatus failure", "Init");
  }
  if (vcm_->InitializeReceiver() != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: VCM::InitializeReceiver failure", "Init");
    return -1;
  }
  // From here on the coding module hands its decoded pictures to this object.
  if (vcm_->RegisterReceiveCallback(this) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: VCM::RegisterReceiveCallback failure", "Init");
    return -1;
  }
  if (vcm_->RegisterFrameTypeCallback(this) != 0) {
    Trace::Add(kLevelWarning, kModuleVideo, Id(), "%s: VCM::RegisterFrameTypeCallback failure",
               "Init");
  }
  if (vcm_->RegisterReceiveStatisticsCallback(this) != 0) {
    Trace::Add(kLevelWarning, kModuleVideo, Id(),
               "%s: VCM::RegisterReceiveStatisticsCallback failure", "Init");
  }
  if (vcm_->SetRenderDelay(kViERenderDelayMs) != 0) {
    Trace::Add(kLevelWarning, kModuleVideo, Id(), "%s: VCM::SetRenderDelay failure", "Init");
  }
  // Comes last, so the process thread first meets the coding module when its receiver and
  // callbacks are set.
  if (module_process_thread_.RegisterModule(vcm_) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: VCM::RegisterModule(vcm) failure", "Init");
    return -1;
  }
  return 0;
}

// Takes things down from the outside in: first the packets stop, then the process thread lets go
// of the modules, and only then are the modules destroyed.
ViEChannel::~ViEChannel() {
  Trace::Add(kLevelMemory, kModuleVideo, Id(),
             "ViEChannel Destructor, channel_id: %d, engine_id: %d", channel_id_, engine_id_);
  // Stops the UDP input first, so no packet from it reaches a module that is being taken apart.
  socket_transport_->StopReceiving();
  module_process_thread_.DeRegisterModule(rtp_rtcp_.get());
  module_process_thread_.DeRegisterModule(vcm_);
  // Done whether or not SetVoiceChannel has registered the sync module.
  module_process_thread_.DeRegisterModule(&vie_sync_);
  {
    CriticalSectionScoped lock(rtp_rtcp_cs_.get());
    while (!simulcast_rtp_rtcp_.empty()) {
      // The list holds raw pointers, so each module is destroyed before its entry is dropped.
      DestroySimulcastModule(simulcast_rtp_rtcp_.front());
      simulcast_rtp_rtcp_.pop_front();
    }
  }
  // Stopped while the coding module still exists.
  if (decode_thread_ != nullptr) StopDecodeThread();
  UdpTransport::Destroy(socket_transport_);
  // The RTP module hands payloads to the coding module, so it goes first.
  vie_receiver_.SetRtpRtcpModule(nullptr);
  rtp_rtcp_.reset();
  // The counterpart of VideoCodingModule::Create, used for a module passed to the constructor as
  // well.
  VideoCodingModule::Destroy(vcm_);
}

// Makes the RTP module of a further stream. It shares the channel's id, default module, sender and
// send-side observers, but gets no receiver, message or feedback callbacks, because incoming media
// is handled by the main module.
std::unique_ptr<RtpRtcp> ViEChannel::CreateSimulcastModule() {
  RtpRtcp::Configuration configuration;
  configuration.id = ViEModuleId(engine_id_, channel_id_);
  configuration.audio = false;
  configuration.defaultModule = AsDefaultModule(default_rtp_rtcp_);
  configuration.outgoingTransport = &vie_sender_;
  configuration.intraFrameCallback = intra_frame_observer_;
  configuration.bandwidthCallback = bandwidth_observer_.get();
  std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(configuration));
  // The process thread now knows the raw pointer, so the module has to be ended through
  // DestroySimulcastModule and not just deleted.
  module_process_thread_.RegisterModule(module.get());
  // Follows the RTCP mode of the main module. A failure is only warned about and the module is
  // still used.
  if (module->SetRTCPStatus(rtp_rtcp_->RTCP()) != 0) {
    Trace::Add(kLevelWarning, kModuleVideo, Id(), "%s: RTP::SetRTCPStatus failure", "SetSendCodec");
  }
  return module;
}

// Deregistering comes first, or the process thread could call into a deleted module.
void ViEChannel::DestroySimulcastModule(RtpRtcp* module) {
  module_process_thread_.DeRegisterModule(module);
  delete module;
}

// Checks the codec, resizes the list of simulcast modules to fit it, and registers the payload on
// all of them before the main module. With new_stream set, a running transmission is stopped for
// the change and started again at the end.
int32_t ViEChannel::SetSendCodec(const VideoCodec& video_codec, bool new_stream) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: codec_type: %d", "SetSendCodec",
             static_cast<int>(video_codec.codecType));
  // These two carry or protect the packets of another codec and cannot be the video codec
  // themselves. Both checks come before any change, so a refused codec leaves the channel as it
  // was.
  if (video_codec.codecType == kVideoCodecRED || video_codec.codecType == kVideoCodecULPFEC) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: codec_type: %d is not a valid send codec.",
               "SetSendCodec", static_cast<int>(video_codec.codecType));
    return -1;
  }
  if (video_codec.numberOfSimulcastStreams > kViEMaxSimulcastStreams) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Too many simulcast streams", "SetSendCodec");
    return -1;
  }
  bool restart_rtp = false;
  // Without new_stream the codec is exchanged while RTP goes on sending.
  if (rtp_rtcp_->Sending() && new_stream) {
    restart_rtp = true;
    rtp_rtcp_->SetSendingStatus(false);
  }
  CriticalSectionScoped lock(rtp_rtcp_cs_.get());
  // The main module carries the first stream: three streams need two further modules, and 0 or 1
  // need none. The test for 0 also keeps the subtraction from going below zero.
  const size_t wanted_modules =
      video_codec.numberOfSimulcastStreams > 0 ? video_codec.numberOfSimulcastStreams - 1u : 0u;
  // Growing and shrinking both happen at the end of the list, so the modules of the lower streams
  // stay in place and keep their state.
  while (simulcast_rtp_rtcp_.size() < wanted_modules) {
    simulcast_rtp_rtcp_.push_back(CreateSimulcastModule().release());
  }
  while (simulcast_rtp_rtcp_.size() > wanted_modules) {
    DestroySimulcastModule(simulcast_rtp_rtcp_.back());
    simulcast_rtp_rtcp_.pop_back();
  }
  for (RtpRtcp* module : simulcast_rtp_rtcp_) {
    // Frees the payload type first, so that the same number can be registered again with new
    // settings.
    module->DeRegisterSendPayload(static_cast<int8_t>(video_codec.plType));
    if (module->RegisterSendPayload(video_codec) != 0) {
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s: could not register payload type",
                 "SetSendCodec");
      return -1;
    }
    // 0 means SetMTU has not been called. Otherwise modules made just now need the stored value,
    // as SetMTU reached only those that existed then.
    if (mtu_ != 0) module->SetMaxTransferUnit(mtu_);
    if (restart_rtp) module->SetSendingStatus(true);
  }
  // Comes after the loop, so the receiver is given the list only when the codec is registered on
  // each module in it.
  vie_receiver_.RegisterSimulcastRtpRtcpModules(simulcast_rtp_rtcp_);

  rtp_rtcp_->DeRegisterSendPayload(static_cast<int8_t>(video_codec.plType));
  if (rtp_rtcp_->RegisterSendPayload(video_codec) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: could not register payload type",
               "SetSendCodec");
    return -1;
  }
  // The main module restarts last, after the codec is registered everywhere.
  if (restart_rtp) rtp_rtcp_->SetSendingStatus(true);
  return 0;
}

// Leaves out the main module: a codec with three streams gives 2.
int ViEChannel::NumberOfSimulcastModulesForTest() {
  CriticalSectionScoped lock(rtp_rtcp_cs_.get());
  return static_cast<int>(simulcast_rtp_rtcp_.size());
}

// Registers the codec with the RTP module for its payload type and with the coding module for its
// decoder.
int32_t ViEChannel::SetReceiveCodec(const VideoCodec& video_codec) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "SetReceiveCodec");
  // The codec kept under its payload type only takes the new settings: registered anew, its
  // next packet would count as a change of payload and reset the decoder.
  int8_t old_pltype = -1;
  // True when the codec is already known under a different number. Moving it from 100 to 120, for
  // example, first removes 100, so that just one number stands for it.
  if (rtp_rtcp_->ReceivePayloadType(video_codec, &old_pltype) != -1 &&
      old_pltype != static_cast<int8_t>(video_codec.plType)) {
    rtp_rtcp_->DeRegisterReceivePayload(old_pltype);
  }
  if (rtp_rtcp_->RegisterReceivePayload(video_codec) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not register receive payload type",
               "SetReceiveCodec");
    return -1;
  }
  // RED and ULPFEC are dealt with at RTP level and have no decoder, so the payload type is all
  // they need.
  if (video_codec.codecType != kVideoCodecRED && video_codec.codecType != kVideoCodecULPFEC) {
    // The key frame setting is passed along here, so a call to WaitForKeyFrame takes effect with
    // the next codec registered.
    if (vcm_->RegisterReceiveCodec(&video_codec, static_cast<int32_t>(number_of_cores_),
                                   wait_for_key_frame_) != VCM_OK) {
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not register decoder",
                 "SetReceiveCodec");
      return -1;
    }
  }
  return 0;
}

int32_t ViEChannel::GetReceiveCodec(VideoCodec& video_codec) {
  if (vcm_->ReceiveCodec(&video_codec) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not get receive codec",
               "GetReceiveCodec");
    return -1;
  }
  return 0;
}

// One slot for both directions: a pointer registers and null removes. An observer has to be
// removed before another can be set, and removing from an empty slot fails. The channel does not
// own the observer, which must stay alive until it is removed.
int32_t ViEChannel::RegisterCodecObserver(ViEDecoderObserver* observer) {
  CriticalSectionScoped lock(callback_cs_.get());
  if (observer != nullptr) {
    if (codec_observer_ != nullptr) {
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s: already added", "RegisterCodecObserver");
      return -1;
    }
    Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: observer added", "RegisterCodecObserver");
    codec_observer_ = observer;
    return 0;
  }
  if (codec_observer_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: no observer added", "RegisterCodecObserver");
    return -1;
  }
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: observer removed", "RegisterCodecObserver");
  codec_observer_ = nullptr;
  return 0;
}

int32_t ViEChannel::EnableKeyFrameRequestCallback(bool enable) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: %d", "EnableKeyFrameRequestCallback", enable);
  CriticalSectionScoped lock(callback_cs_.get());
  // Turning the callback on needs somebody to call; turning it off is accepted at any time.
  if (enable && codec_observer_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: No ViECodecObserver set",
               "EnableKeyFrameRequestCallback");
    return -1;
  }
  do_key_frame_callbackRequest_ = enable;
  return 0;
}

// The counts come from the coding module. On failure the caller's variables are left untouched.
int32_t ViEChannel::ReceiveCodecStatistics(uint32_t& num_key_frames, uint32_t& num_delta_frames) {
  VCMFrameCount received_frames;
  if (vcm_->ReceivedFrameCount(received_frames) != VCM_OK) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not get received frame information",
               "ReceiveCodecStatistics");
    return -1;
  }
  num_key_frames = received_frames.numKeyFrames;
  num_delta_frames = received_frames.numDeltaFrames;
  return 0;
}

uint32_t ViEChannel::DiscardedPackets() const { return vcm_->DiscardedPackets(); }

// Just stores the setting, which SetReceiveCodec hands on; a decoder already registered is not
// told.
int32_t ViEChannel::WaitForKeyFrame(bool wait) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(wait: %d)", "WaitForKeyFrame", wait);
  wait_for_key_frame_ = wait;
  return 0;
}

// Holds callback_cs_ throughout, so the transport cannot be exchanged between the check and the
// start by code using the same lock.
int32_t ViEChannel::StartSend() {
  CriticalSectionScoped lock(callback_cs_.get());
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "StartSend");
  // The packets need a way out: either an external transport or initialised send sockets will do.
  if (external_transport_ == nullptr && !socket_transport_->SendSocketsInitialized()) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: send sockets not initialized", "StartSend");
    return -1;
  }
  // Media is turned on before the check below, because keepalive may already have RTP running
  // without media. In that case this line is what lets the pictures through, although the answer
  // is kViEBaseAlreadySending.
  rtp_rtcp_->SetSendingMediaStatus(true);
  if (rtp_rtcp_->Sending()) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Already sending", "StartSend");
    return kViEBaseAlreadySending;
  }
  if (rtp_rtcp_->SetSendingStatus(true) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not start sending RTP", "StartSend");
    return -1;
  }
  // The second lock is taken inside the first. Code that needs both must keep this order, or two
  // threads could block each other.
  CriticalSectionScoped rtp_lock(rtp_rtcp_cs_.get());
  for (RtpRtcp* module : simulcast_rtp_rtcp_) {
    module->SetSendingMediaStatus(true);
    module->SetSendingStatus(true);
  }
  return 0;
}

// Media is turned off on all modules before anything is checked, so no more pictures go out even
// when the call then answers that the channel was not sending.
int32_t ViEChannel::StopSend() {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "StopSend");
  CriticalSectionScoped lock(rtp_rtcp_cs_.get());
  rtp_rtcp_->SetSendingMediaStatus(false);
  for (RtpRtcp* module : simulcast_rtp_rtcp_) module->SetSendingMediaStatus(false);
  if (!rtp_rtcp_->Sending()) {
    Trace::Add(kLevelWarning, kModuleVideo, Id(), "%s: Not sending", "StopSend");
    // A code of its own, so callers can tell a channel that was already stopped from a failed
    // stop.
    return kViEBaseNotSending;
  }
  // Counters are cleared while stopping, so the next StartSend counts from zero.
  rtp_rtcp_->ResetSendDataCountersRTP();
  if (rtp_rtcp_->SetSendingStatus(false) != 0) {
    Trace::Add(kLevelWarning, kModuleVideo, Id(), "%s: could not stop RTP sending", "StopSend");
    return -1;
  }
  for (RtpRtcp* module : simulcast_rtp_rtcp_) {
    module->ResetSendDataCountersRTP();
    module->SetSendingStatus(false);
  }
  return 0;
}

bool ViEChannel::Sending() { return rtp_rtcp_->Sending(); }

// The main module judges the value: if it refuses, the simulcast modules and mtu_ keep the old
// one.
int32_t ViEChannel::SetMTU(uint16_t mtu) {
  if (rtp_rtcp_->SetMaxTransferUnit(mtu) != 0) return -1;
  CriticalSectionScoped lock(rtp_rtcp_cs_.get());
  for (RtpRtcp* module : simulcast_rtp_rtcp_) module->SetMaxTransferUnit(mtu);
  // Kept for modules that SetSendCodec creates later, and written under the lock that it reads
  // under.
  mtu_ = mtu;
  return 0;
}

// Index 0 is the main module, and higher indexes count through the simulcast list from 1.
int32_t ViEChannel::SetSSRC(uint32_t SSRC, int usage, uint8_t simulcast_idx) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(usage:%d, SSRC: 0x%x, idx:%u)", "SetSSRC", usage,
             SSRC, simulcast_idx);
  if (simulcast_idx == 0) return rtp_rtcp_->SetSSRC(SSRC);
  CriticalSectionScoped lock(rtp_rtcp_cs_.get());
  // The list starts at index 1, so an index equal to its size is still valid. With two modules, 2
  // reaches the last one and 3 is refused.
  if (simulcast_idx > simulcast_rtp_rtcp_.size()) return -1;
  auto it = simulcast_rtp_rtcp_.begin();
  std::advance(it, simulcast_idx - 1);
  // On a simulcast module the usage decides whether the number becomes the SSRC for
  // retransmissions or the one for the stream itself.
  if (usage == kViEStreamTypeRtx) return (*it)->SetRTXSendStatus(true, true, SSRC);
  return (*it)->SetSSRC(SSRC);
}

int32_t ViEChannel::SetRemoteSSRCType(int usage, uint32_t SSRC) const {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(usage:%d, SSRC: 0x%x)", "SetRemoteSSRCType", usage,
             SSRC);
  return rtp_rtcp_->SetRTXReceiveStatus(true, SSRC);
}

int32_t ViEChannel::GetLocalSSRC(uint32_t& SSRC) {
  SSRC = rtp_rtcp_->SSRC();
  return 0;
}

int32_t ViEChannel::GetRemoteSSRC(uint32_t& SSRC) {
  SSRC = rtp_rtcp_->RemoteSSRC();
  return 0;
}

// Fills in as many entries as the module knows and leaves the rest of the caller's array
// unchanged. An empty list is no error and also returns 0, so callers wanting to notice it should
// clear the array first.
int32_t ViEChannel::GetRemoteCSRC(uint32_t CSRCs[kRtpCsrcSize]) {
  uint32_t csrcs[kRtpCsrcSize] = {};
  const int32_t num_csrcs = rtp_rtcp_->RemoteCSRCs(csrcs);
  if (num_csrcs <= 0) {
    Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: CSRC list is empty", "GetRemoteCSRC");
    return 0;
  }
  // The second bound keeps the copy inside both arrays, whatever count the module returns.
  for (int32_t i = 0; i < num_csrcs && i < kRtpCsrcSize; ++i) {
    CSRCs[i] = csrcs[i];
    Trace::Add(kLevelInfo, kModuleVideo, Id(), "\tCSRC[%d] = %lu", i,
               static_cast<unsigned long>(csrcs[i]));
  }
  return 0;
}

// Can be set only while RTP is stopped, as a running stream must keep counting up without a jump.
int32_t ViEChannel::SetStartSequenceNumber(uint16_t sequence_number) {
  if (rtp_rtcp_->Sending()) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: already sending", "SetStartSequenceNumber");
    return -1;
  }
  return rtp_rtcp_->SetSequenceNumber(sequence_number);
}

int32_t ViEChannel::SetRTCPCName(const char rtcp_cname[]) {
  // The name identifies the sender to its peers, so it is fixed for as long as RTP is being sent.
  if (rtp_rtcp_->Sending()) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: already sending", "SetRTCPCName");
    return -1;
  }
  return rtp_rtcp_->SetCNAME(rtcp_cname);
}

// No length is passed, so the caller's buffer must have room for the longest name the module
// writes; the same goes for the remote name.
int32_t ViEChannel::GetRTCPCName(char rtcp_cname[]) { return rtp_rtcp_->CNAME(rtcp_cname); }

int32_t ViEChannel::GetRemoteRTCPCName(char rtcp_cname[]) {
  // Looks up the name belonging to the SSRC currently being received, so the answer changes when
  // the remote stream does.
  return rtp_rtcp_->RemoteCNAME(rtp_rtcp_->RemoteSSRC(), rtcp_cname);
}

// Keepalive needs RTP to be sending even while there is no media. Enabling it therefore starts RTP
// if necessary, and disabling stops RTP again unless media still uses it. Asking for the state it
// already has is an error in both directions.
int32_t ViEChannel::SetKeepAliveStatus(bool enable, int8_t unknown_payload_type,
                                       uint16_t delta_transmit_time_ms) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "SetKeepAliveStatus");
  if (enable && rtp_rtcp_->RTPKeepalive()) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: RTP keepalive already enabled",
               "SetKeepAliveStatus");
    return -1;
  }
  if (!enable && !rtp_rtcp_->RTPKeepalive()) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: RTP keepalive already disabled",
               "SetKeepAliveStatus");
    return -1;
  }
  if (rtp_rtcp_->SetRTPKeepaliveStatus(enable, unknown_payload_type, delta_transmit_time_ms) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not set RTP keepalive status %d",
               "SetKeepAliveStatus", enable);
    return -1;
  }
  // When the channel is sending already, keepalive simply joins in and nothing has to be started.
  if (enable && !rtp_rtcp_->Sending()) {
    if (rtp_rtcp_->SetSendingStatus(true) != 0) {
      // Undoes the setting made above, so a failed call leaves keepalive off and can be repeated.
      rtp_rtcp_->SetRTPKeepaliveStatus(false, 0, 0);
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not start sending",
                 "SetKeepAliveStatus");
      return -1;
    }
    return 0;
  }
  // SendingMedia tells whether StartSend is in effect. If so, RTP goes on running and only
  // keepalive ends.
  if (!enable && !rtp_rtcp_->SendingMedia()) {
    rtp_rtcp_->ResetSendDataCountersRTP();
    if (rtp_rtcp_->SetSendingStatus(false) != 0) {
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not stop sending",
                 "SetKeepAliveStatus");
      return -1;
    }
  }
  return 0;
}

int32_t ViEChannel::GetKeepAliveStatus(bool& enable, int8_t& unknown_payload_type,
                                       uint16_t& delta_transmit_time_ms) {
  if (rtp_rtcp_->RTPKeepaliveStatus(&enable, &unknown_payload_type, &delta_transmit_time_ms) != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Could not get RTP keepalive status",
               "GetKeepAliveStatus");
    return -1;
  }
  Trace::Add(kLevelInfo, kModuleVideo, Id(),
             "%s: enabled = %d, unknownPayloadType = %d, deltaTransmitTimeMs = %ul",
             "GetKeepAliveStatus", enable, unknown_payload_type, delta_transmit_time_ms);
  return 0;
}

// Picks the receiver or the sender by direction; any value other than 0 or 1 is refused without
// starting a dump.
int32_t ViEChannel::StartRTPDump(const char file_nameUTF8[1024], int direction) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "StartRTPDump");
  if (direction == kViEDumpIncoming) return vie_receiver_.StartRTPDump(file_nameUTF8);
  if (direction == kViEDumpOutgoing) return vie_sender_.StartRTPDump(file_nameUTF8);
  Trace::Add(kLevelError, kModuleVideo, Id(), "%s: invalid input", "StartRTPDump");
  return -1;
}

// Takes the same direction as the start, since the two dumps run independently of each other.
int32_t ViEChannel::StopRTPDump(int direction) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "StopRTPDump");
  if (direction == kViEDumpIncoming) return vie_receiver_.StopRTPDump();
  if (direction == kViEDumpOutgoing) return vie_sender_.StopRTPDump();
  Trace::Add(kLevelError, kModuleVideo, Id(), "%s: invalid input", "StopRTPDump");
  return -1;
}

// With an interface the sync module is put on the process thread, which then runs it regularly;
// with null it is taken off.
int32_t ViEChannel::SetVoiceChannel(int32_t ve_channel_id, VoEVideoSync* ve_sync_interface) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s, audio channel %d, video channel %d",
             "SetVoiceChannel", ve_channel_id, channel_id_);
  if (ve_sync_interface != nullptr) {
    module_process_thread_.RegisterModule(&vie_sync_);
  } else {
    module_process_thread_.DeRegisterModule(&vie_sync_);
  }
  // Called in both cases, so null also reaches the sync module and it learns that there is no
  // audio to follow any more.
  return vie_sync_.ConfigureSync(ve_channel_id, ve_sync_interface, rtp_rtcp_.get());
}

int32_t ViEChannel::VoiceChannel() { return vie_sync_.VoiceChannel(); }

// One object serves both directions: the receiver decrypts with it and the sender encrypts with
// it. A second registration is refused until the first is removed. The object stays the caller's
// and must live until then.
int32_t ViEChannel::RegisterExternalEncryption(Encryption* encryption) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "RegisterExternalEncryption");
  CriticalSectionScoped lock(callback_cs_.get());
  if (external_encryption_ != nullptr) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: external encryption already registered",
               "RegisterExternalEncryption");
    return -1;
  }
  // Remembered here only to tell whether something is registered; the work is done by receiver and
  // sender, which get the pointer next.
  external_encryption_ = encryption;
  vie_receiver_.RegisterExternalDecryption(encryption);
  vie_sender_.RegisterExternalEncryption(encryption);
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s",
             "external encryption object registerd with channel=%d");
  return 0;
}

// Clears the slot and detaches both directions under the same lock as the registration, so the two
// calls cannot interleave and leave one direction with an encryption the other lacks.
int32_t ViEChannel::DeRegisterExternalEncryption() {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "DeRegisterExternalEncryption");
  CriticalSectionScoped lock(callback_cs_.get());
  if (external_encryption_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: external encryption is not registered",
               "DeRegisterExternalEncryption");
    return -1;
  }
  external_encryption_ = nullptr;
  vie_receiver_.DeregisterExternalDecryption();
  vie_sender_.DeregisterExternalEncryption();
  Trace::Add(kLevelInfo, kModuleVideo, Id(),
             "%s external encryption object de-registerd with channel=%d",
             "DeRegisterExternalEncryption", channel_id_);
  return 0;
}

}  // namespace tessaromedia
