// Receiving, the decoding thread and frame delivery of a video channel.

#include <cassert>
#include <chrono>
#include <thread>

#include "module/interface/VideoCodec.h"
#include "module/interface/VideoFrame.h"
#include "module/rtp_rtcp/source/RtpRtcp.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "module/video_processing/main/source/VideoProcessingModule.h"
#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/ThreadWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEChannel.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEImageProcess.h"
#include "video_engine/source/ViERTP_RTCP.h"

namespace tessaromedia {

namespace {
// Bounds one pass of the decoding thread: Decode gets it as its wait time, and
// ChannelDecodeProcess sleeps as long when no decoder is set. StopDecodeThread has to wait for the
// running pass, so raising this can lengthen StopReceive.
constexpr uint16_t kMaxDecodeWaitTimeMs = 50;
constexpr int64_t kRttRefreshIntervalMs = 1000;
// Must stay above kRttRefreshIntervalMs, because the test against it sits inside the branch that
// the shorter interval opens. The gap is the time a real measurement has to turn up before the
// assumed value is used.
constexpr int64_t kAssumedRttIntervalMs = 5000;
constexpr uint32_t kAssumedRttMs = 200;
constexpr uint32_t kViESocketThreads = 500;

// The channel whose decoding thread this is, so that a call back into the engine from a frame
// consumer or an observer can be told apart before any engine lock is taken.
struct DecodingThreadOwner {
  // A thread that has never run ChannelDecodeProcess keeps -1 in both fields, so it matches no
  // channel with real ids.
  int32_t engine_id = -1;
  int32_t channel_id = -1;
};
// One copy exists per thread, so it needs no lock: a thread reads only what it wrote itself.
thread_local DecodingThreadOwner t_decoding_thread_owner;
}  // namespace

// Compares the ids with the mark that ChannelDecodeProcess leaves on its own thread. It takes no
// lock and touches no channel object, so it can be asked before either is available.
bool ViEChannel::OnDecodingThreadOf(int32_t engine_id, int32_t channel_id) {
  return t_decoding_thread_owner.engine_id == engine_id &&
         t_decoding_thread_owner.channel_id == channel_id;
}

// Brings up the sockets, then the decoding thread, then the packet receiver. With an external
// transport the socket part is skipped and only the last two are started.
int32_t ViEChannel::StartReceive() {
  CriticalSectionScoped lock(callback_cs_.get());
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "StartReceive");
  if (external_transport_ == nullptr) {
    // This early success leaves the decoding thread and vie_receiver_ as they are, so a repeated
    // call does not start them again.
    if (socket_transport_->Receiving()) {
      Trace::Add(kLevelWarning, kModuleVideo, Id(), "%s: already receiving", "StartReceive");
      return 0;
    }
    if (!socket_transport_->ReceiveSocketsInitialized()) {
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s: receive sockets not initialized",
                 "StartReceive");
      return -1;
    }
    if (socket_transport_->StartReceiving(kViESocketThreads) != 0) {
      Trace::Add(kLevelError, kModuleVideo, Id(),
                 "%s: could not get receive socket information. Socket error:%d", "StartReceive",
                 socket_transport_->LastError());
      return -1;
    }
  }
  if (StartDecodeThread() != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: could not start decoder thread",
               "StartReceive");
    // Undoes the socket start. If the sockets were left receiving, the next StartReceive would
    // stop at the "already receiving" check and report success without a decoding thread.
    socket_transport_->StopReceiving();
    vie_receiver_.StopReceive();
    return -1;
  }
  // Comes last, so that the receiver is opened only once a thread exists to decode what it takes
  // in.
  vie_receiver_.StartReceive();
  return 0;
}

// Shuts down from the input side: first the receiver, then the decoding thread, then the decoder
// state, and the sockets at the end. callback_cs_ must not be held around StopDecodeThread,
// because the decoding thread may need that lock in FrameToRender to finish its pass, and both
// sides would then wait forever.
int32_t ViEChannel::StopReceive() {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s", "StopReceive");
  vie_receiver_.StopReceive();
  StopDecodeThread();
  // Done after the decoding thread has been stopped, so the reset does not cut into a Decode call
  // of that thread.
  vcm_->ResetDecoder();
  {
    // The lock covers just the read of external_transport_ and is released before the socket
    // calls. With an external transport there are no sockets to stop.
    CriticalSectionScoped lock(callback_cs_.get());
    if (external_transport_ != nullptr) return 0;
  }
  if (!socket_transport_->Receiving()) {
    Trace::Add(kLevelWarning, kModuleVideo, Id(), "%s: not receiving", "StopReceive");
    return 0;
  }
  if (socket_transport_->StopReceiving() != 0) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: Socket error: %d", "StopReceive",
               socket_transport_->LastError());
    return -1;
  }
  return 0;
}

// Reports the socket state only. StartReceive does not start the sockets when an external
// transport is set, so this does not show whether such a channel is receiving.
bool ViEChannel::Receiving() { return socket_transport_->Receiving(); }

int32_t ViEChannel::StartDecodeThread() {
  // A second start is a success that keeps the existing thread, so the thread pointer also serves
  // as the "running" flag.
  if (decode_thread_ != nullptr) return 0;
  decode_thread_.reset(ThreadWrapper::CreateThread(ChannelDecodeThreadFunction, this,
                                                   kPriorityRealtime, "DecodingThread"));
  if (decode_thread_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: could not create decode thread",
               "StartDecodeThread");
    return -1;
  }
  // Set before Start, since the new thread reads it in its first pass. It also makes both round
  // trip intervals count from the thread's start.
  vcm_rttreported_ms_ = clock_->MillisecondTimestamp();
  unsigned int thread_id = 0;
  if (!decode_thread_->Start(thread_id)) {
    // Drops the thread that failed to start. Otherwise the check at the top would take it for a
    // running one, and later calls would return 0 without decoding anything.
    decode_thread_.reset();
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: could not start decode thread",
               "StartDecodeThread");
    return -1;
  }
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: decode thread with id %u started",
             "StartDecodeThread", thread_id);
  return 0;
}

int32_t ViEChannel::StopDecodeThread() {
  if (decode_thread_ == nullptr) {
    Trace::Add(kLevelWarning, kModuleVideo, Id(), "%s: decode thread not running",
               "StopDecodeThread");
    return 0;
  }
  // A thread cannot wait for its own end, so a callback running on the decoding thread must not
  // get here. The check exists only in builds with asserts; callers can ask OnDecodingThreadOf
  // beforehand.
  assert(!OnDecodingThreadOf(engine_id_, channel_id_));
  // Tells the thread to leave its loop before Stop waits for it.
  decode_thread_->SetNotAlive();
  if (!decode_thread_->Stop()) {
    Trace::Add(kLevelWarning, kModuleVideo, Id(), "%s: could not stop decode thread",
               "StopDecodeThread");
  }
  decode_thread_.reset();
  return 0;
}

// Static adapter for the thread's plain function pointer; obj is the channel that
// StartDecodeThread passed as this. The channel must therefore outlive the thread.
bool ViEChannel::ChannelDecodeThreadFunction(void* obj) {
  return static_cast<ViEChannel*>(obj)->ChannelDecodeProcess();
}

// One pass of the decoding thread: decode, then refresh the round trip time if it is due. The
// thread wrapper calls it again as long as it returns true, so the loop ends through
// StopDecodeThread and not from in here.
bool ViEChannel::ChannelDecodeProcess() {
  // Marks the thread before Decode, so that callbacks made during decoding already find the mark.
  t_decoding_thread_owner = {engine_id_, channel_id_};
  const int32_t decoded = vcm_->Decode(kMaxDecodeWaitTimeMs, shield_mosaic_);
  if (decoded == VCM_UNINITIALIZED || decoded == VCM_NO_CODEC_REGISTERED) {
    // The module answers at once while it has no decoder: wait as long as a decode would, or
    // this thread spins through a whole core.
    std::this_thread::sleep_for(std::chrono::milliseconds(kMaxDecodeWaitTimeMs));
  }
  const int64_t now = clock_->MillisecondTimestamp();
  // Example: with the last report at 10000, RTT is first asked at 11001. If it fails on a channel
  // that is not sending, it is asked again in each pass, and from 15001 on 200 ms is assumed. That
  // moves the report time as well, so the next attempt waits another second. A sending channel
  // gets no assumed value and just keeps asking.
  if (now - vcm_rttreported_ms_ > kRttRefreshIntervalMs) {
    uint16_t rtt = 0, avg_rtt = 0, min_rtt = 0, max_rtt = 0;
    if (rtp_rtcp_->RTT(rtp_rtcp_->RemoteSSRC(), &rtt, &avg_rtt, &min_rtt, &max_rtt) == 0) {
      vcm_->SetReceiveChannelParameters(rtt);
      vcm_rttreported_ms_ = now;
    } else if (!rtp_rtcp_->Sending() && now - vcm_rttreported_ms_ > kAssumedRttIntervalMs) {
      // A receive-only channel measures no round trip; the jitter buffer still needs one.
      vcm_->SetReceiveChannelParameters(kAssumedRttMs);
      vcm_rttreported_ms_ = now;
    }
  }
  return true;
}

// Holds one observer at a time: a pointer adds, null removes, and adding over an existing one or
// removing from an empty slot returns -1. The SSRC and CSRC callbacks below run under the same
// lock, so a removal from another thread returns only when none of them is still inside the
// observer. The channel does not own the pointer.
int32_t ViEChannel::RegisterRtpObserver(ViERTPObserver* observer) {
  CriticalSectionScoped lock(callback_cs_.get());
  if (observer != nullptr) {
    if (rtp_observer_ != nullptr) {
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s: observer alread added",
                 "RegisterRtpObserver");
      return -1;
    }
    Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: observer added", "RegisterRtpObserver");
    rtp_observer_ = observer;
    return 0;
  }
  if (rtp_observer_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: no observer added", "RegisterRtpObserver");
    return -1;
  }
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: observer removed", "RegisterRtpObserver");
  rtp_observer_ = nullptr;
  return 0;
}

// Same rules as RegisterRtpObserver, for the slot that OnApplicationDataReceived reads. To replace
// an observer, pass null first and then the new one.
int32_t ViEChannel::RegisterRtcpObserver(ViERTCPObserver* observer) {
  CriticalSectionScoped lock(callback_cs_.get());
  if (observer != nullptr) {
    if (rtcp_observer_ != nullptr) {
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s: observer alread added",
                 "RegisterRtcpObserver");
      return -1;
    }
    Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: observer added", "RegisterRtcpObserver");
    rtcp_observer_ = observer;
    return 0;
  }
  if (rtcp_observer_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: no observer added", "RegisterRtcpObserver");
    return -1;
  }
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: observer removed", "RegisterRtcpObserver");
  rtcp_observer_ = nullptr;
  return 0;
}

// Single slot with the add and remove rules of the observers. FrameToRender calls the filter under
// this lock, so a slow filter also holds up registration.
int32_t ViEChannel::RegisterEffectFilter(EffectFilter* effect_filter) {
  CriticalSectionScoped lock(callback_cs_.get());
  if (effect_filter != nullptr) {
    Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: register effect filter for device %d",
               "RegisterEffectFilter", channel_id_);
    if (effect_filter_ != nullptr) {
      Trace::Add(kLevelError, kModuleVideo, Id(), "%s: effect filter already added for channel %d",
                 "RegisterEffectFilter", channel_id_);
      return -1;
    }
    effect_filter_ = effect_filter;
    return 0;
  }
  if (effect_filter_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, Id(), "%s: no effect filter added for channel %d",
               "RegisterEffectFilter", channel_id_);
    return -1;
  }
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: deregister effect filter for device %d",
             "RegisterEffectFilter", channel_id_);
  effect_filter_ = nullptr;
  return 0;
}

int32_t ViEChannel::EnableColorEnhancement(bool enable) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s(enable: %d)", "EnableColorEnhancement", enable);
  CriticalSectionScoped lock(callback_cs_.get());
  // Takes effect with the next frame, as FrameToRender reads the flag under the same lock.
  color_enhancement_ = enable;
  return 0;
}

// Registers the channel itself as storage callback before handing out the recorder. The reference
// points to a member, so it is valid only as long as the channel is.
ViEFileRecorder& ViEChannel::GetIncomingFileRecorder() {
  vcm_->RegisterFrameStorageCallback(this);
  return file_recorder_;
}

// Only withdraws the storage callback. The recorder stays in place and FrameToRender goes on
// passing frames to it.
void ViEChannel::ReleaseIncomingFileRecorder() { vcm_->RegisterFrameStorageCallback(nullptr); }

int32_t ViEChannel::RegisterVideoFrameStorageCallBack(VCMFrameStorageCallback* callback) {
  return vcm_->RegisterFrameStorageCallback(callback);
}

// Takes each decoded frame through filter, color enhancement, recording and delivery, in that
// order and with callback_cs_ held throughout. The recorder therefore gets the picture after
// enhancement, the same one that is delivered.
int32_t ViEChannel::FrameToRender(VideoFrame& video_frame) {
  CriticalSectionScoped lock(callback_cs_.get());
  // OnInitializeDecoder sets this flag, and the report waits for a frame because the real picture
  // size is known only then. The frame's width and height replace those from ReceiveCodec.
  if (decoder_reset_) {
    if (codec_observer_ != nullptr) {
      VideoCodec decoder{};
      if (vcm_->ReceiveCodec(&decoder) == VCM_OK) {
        decoder.width = static_cast<uint16_t>(video_frame.Width());
        decoder.height = static_cast<uint16_t>(video_frame.Height());
        codec_observer_->IncomingCodecChanged(channel_id_, decoder);
      }
    }
    // Cleared even if there was no observer or ReceiveCodec failed, so an observer added later
    // hears nothing until the next decoder initialization.
    decoder_reset_ = false;
  }
  if (effect_filter_ != nullptr) {
    effect_filter_->FilterFrame(static_cast<int>(video_frame.Length()), video_frame.Buffer(),
                                video_frame.TimeStamp(), video_frame.Width(), video_frame.Height());
  }
  if (color_enhancement_) VideoProcessingModule::ColorEnhancement(video_frame);
  file_recorder_.RecordVideoFrame(video_frame);

  uint32_t arr_of_csrc[kRtpCsrcSize] = {};
  int32_t no_of_csrcs = rtp_rtcp_->RemoteCSRCs(arr_of_csrc);
  // Without contributing sources, or if the query fails with a negative count, the sender's own
  // SSRC stands in. Consumers thus get at least one source id with a frame.
  if (no_of_csrcs <= 0) {
    arr_of_csrc[0] = rtp_rtcp_->RemoteSSRC();
    no_of_csrcs = 1;
  }
  Trace::Add(kLevelStream, kModuleVideo, Id(), "%s(timestamp:%u)", "FrameToRender",
             video_frame.TimeStamp());
  DeliverFrame(video_frame, no_of_csrcs, arr_of_csrc);
  return 0;
}

int32_t ViEChannel::ReceivedDecodedReferenceFrame(uint64_t picture_id) {
  return rtp_rtcp_->SendRTCPReferencePictureSelection(picture_id);
}

// Accepts and ignores the encoded frame. Recording works on decoded frames, in FrameToRender.
int32_t ViEChannel::StoreReceivedFrame(const EncodedVideoData& /*frame_to_store*/) { return 0; }

int32_t ViEChannel::ReceiveStatistics(uint32_t bit_rate, uint32_t frame_rate) {
  CriticalSectionScoped lock(callback_cs_.get());
  if (codec_observer_ != nullptr) {
    Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: bitrate %u, framerate %u", "ReceiveStatistics",
               bit_rate, frame_rate);
    // Mind the order: the observer takes the frame rate before the bit rate, the reverse of this
    // method's parameters. Both are uint32_t, so the compiler would not notice a swap.
    codec_observer_->IncomingRate(channel_id_, frame_rate, bit_rate);
  }
  return 0;
}

// Notifies the observer if that is enabled, and sends the request over RTCP in either case. The
// lock is released before sending, and the result is that of the sending alone.
int32_t ViEChannel::RequestKeyFrame() {
  Trace::Add(kLevelStream, kModuleVideo, Id(), "%s", "RequestKeyFrame");
  {
    CriticalSectionScoped lock(callback_cs_.get());
    if (codec_observer_ != nullptr && do_key_frame_callbackRequest_) {
      codec_observer_->RequestNewKeyFrame(channel_id_);
    }
  }
  // A conference member's request goes to the channel's send destination, the conference server,
  // which passes it to the member whose video this is: without it a member's picture damaged by
  // loss would stay damaged until the member's next key frame.
  return rtp_rtcp_->RequestKeyFrame();
}

int32_t ViEChannel::SliceLossIndicationRequest(uint64_t picture_id) {
  // Only the low 8 bits of the picture id are passed on: 300 becomes 44.
  return rtp_rtcp_->SendRTCPSliceLossIndication(static_cast<uint8_t>(picture_id));
}

int32_t ViEChannel::OnInitializeDecoder(int32_t /*id*/, int8_t payload_type,
                                        const char payload_name[32], int32_t /*frequency*/,
                                        uint8_t /*channels*/, uint32_t /*rate*/) {
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: payload_type %d, payload_name %s",
             "OnInitializeDecoder", payload_type, payload_name);
  vcm_->ResetDecoder();
  CriticalSectionScoped lock(callback_cs_.get());
  // Set after the reset, so that a frame delivered before the reset cannot use up the flag.
  // FrameToRender then reports the codec with the next frame.
  decoder_reset_ = true;
  return 0;
}

void ViEChannel::OnApplicationDataReceived(int32_t id, uint8_t sub_type, uint32_t name,
                                           uint16_t length, const uint8_t* data) {
  // The id carries more than the channel number, so ChannelId extracts that part before comparing.
  // Data for another channel is logged and dropped here, while the SSRC and CSRC callbacks assert
  // instead.
  if (ChannelId(id) != channel_id_) {
    Trace::Add(kLevelStream, kModuleVideo, Id(), "%s, incorrect id", "OnApplicationDataReceived");
    return;
  }
  CriticalSectionScoped lock(callback_cs_.get());
  if (rtcp_observer_ != nullptr) {
    // The data pointer is handed on without a copy, with its length as the last argument.
    rtcp_observer_->OnApplicationDataReceived(channel_id_, sub_type, name,
                                              reinterpret_cast<const char*>(data), length);
  }
}

void ViEChannel::OnIncomingSSRCChanged(int32_t id, uint32_t SSRC) {
  // In builds without asserts this check disappears, and the cast below keeps the parameter from
  // being reported as unused.
  assert(ChannelId(id) == channel_id_);
  (void)id;
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: %u", "OnIncomingSSRCChanged", SSRC);
  CriticalSectionScoped lock(callback_cs_.get());
  if (rtp_observer_ != nullptr) rtp_observer_->IncomingSSRCChanged(channel_id_, SSRC);
}

void ViEChannel::OnIncomingCSRCChanged(int32_t id, uint32_t CSRC, bool added) {
  assert(ChannelId(id) == channel_id_);
  (void)id;
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: %u added: %d", "OnIncomingCSRCChanged", CSRC,
             added);
  Trace::Add(kLevelInfo, kModuleVideo, Id(), "%s: %u", "OnIncomingCSRCChanged", CSRC);
  CriticalSectionScoped lock(callback_cs_.get());
  // One callback serves both directions: added is true when a contributing source joins and false
  // when it leaves.
  if (rtp_observer_ != nullptr) rtp_observer_->IncomingCSRCChanged(channel_id_, CSRC, added);
}

}  // namespace tessaromedia
