/*
 * Joins the two halves of video coding, each guarded by its own lock. On the send side, raw frames
 * pass the rate control in mediaOpt_, which may drop them, and go on to the current encoder. On
 * the receive side, packets enter the jitter buffers through IncomingPacket, Decode takes finished
 * frames out and DecodeLocked hands them to the decoder matching their payload type. A second
 * receiver and decoder can run alongside to repair losses by retransmission and then pass their
 * state to the main decoder. Process must be called regularly, as it delivers statistics,
 * retransmission requests and scheduled key-frame requests. InitializeReceiver and a registered
 * codec have to precede Decode.
 */
#include "module/video_coding/main/source/VideoCodingModuleImpl.h"

#include <algorithm>

#include "module/interface/EncodedVideoData.h"
#include "module/interface/ParsedRtpHeader.h"
#include "module/interface/VideoFrame.h"
#include "module/video_coding/main/source/VCMEncodedFrame.h"
#include "module/video_coding/main/source/VCMGenericDecoder.h"
#include "module/video_coding/main/source/VCMGenericEncoder.h"
#include "module/video_coding/main/source/VCMPacket.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

// Module-level functions.

VideoCodingModule* VideoCodingModule::Create(int32_t id) {
  // The real-time clock is not handed over to the module, so the destructor must not delete it.
  return new VideoCodingModuleImpl(id, Clock::GetRealTimeClock(), false);
}

void VideoCodingModule::Destroy(VideoCodingModule* module) { delete module; }

uint8_t VideoCodingModule::NumberOfCodecs() { return VCMCodecDataBase::NumberOfCodecs(); }

int32_t VideoCodingModule::Codec(uint8_t listId, VideoCodec* codec) {
  if (codec == nullptr) return VCM_PARAMETER_ERROR;
  return VCMCodecDataBase::Codec(listId, codec);
}

// dualTiming_ takes timing_ as its master, so both receivers schedule from one RTP clock fit while
// each keeps its own delay. Both receivers also share decodeErrorFlag_.
VideoCodingModuleImpl::VideoCodingModuleImpl(int32_t id, TickTimeBase* clock, bool ownsClock)
    : id_(id),
      clock_(clock),
      ownsClock_(ownsClock),
      receiveCritSect_(CriticalSectionWrapper::CreateCriticalSection()),
      timing_(clock, id, 1),
      dualTiming_(clock, id, 2, &timing_),
      receiver_(timing_, clock, id, 1, true, &decodeErrorFlag_),
      dualReceiver_(dualTiming_, clock, id, 2, false, &decodeErrorFlag_),
      decodedFrameCallback_(timing_, clock),
      dualDecodedFrameCallback_(dualTiming_, clock),
      sendCritSect_(CriticalSectionWrapper::CreateCriticalSection()),
      mediaOpt_(id, clock),
      codecDataBase_(id),
      receiveStatsTimer_(kReceiveStatsPeriodMs, clock),
      sendStatsTimer_(kSendStatsPeriodMs, clock),
      retransmissionTimer_(kRetransmissionPeriodMs, clock),
      keyRequestTimer_(kKeyRequestPeriodMs, clock) {}

VideoCodingModuleImpl::~VideoCodingModuleImpl() {
  // The dual decoder is a copy made by the database and goes back through it, so this has to
  // happen before the database is reset.
  if (dualDecoder_ != nullptr) codecDataBase_.ReleaseDecoder(dualDecoder_);
  // The database goes before the clock: its decoders' callbacks read it.
  codecDataBase_.Reset();
  if (ownsClock_) delete clock_;
}

int32_t VideoCodingModuleImpl::ChangeUniqueId(int32_t id) {
  // Both locks are needed because each half reads id_ for its traces. Code that ever holds both
  // must take them in this order, receive before send, or two threads could deadlock.
  CriticalSectionScoped receiveLock(receiveCritSect_.get());
  CriticalSectionScoped sendLock(sendCritSect_.get());
  id_ = id;
  return VCM_OK;
}

// Gives the time to the earliest timer. The retransmission timer counts only when NackList would
// have a receiver to ask, so the calling thread isn't woken for an empty list.
int32_t VideoCodingModuleImpl::TimeUntilNextProcess() {
  uint32_t timeUntil =
      std::min(receiveStatsTimer_.TimeUntilProcess(), sendStatsTimer_.TimeUntilProcess());
  if (receiver_.NackMode() != VCMNackMode::kNackOff || dualReceiver_.State() != kPassive) {
    timeUntil = std::min(timeUntil, retransmissionTimer_.TimeUntilProcess());
  }
  timeUntil = std::min(timeUntil, keyRequestTimer_.TimeUntilProcess());
  return static_cast<int32_t>(timeUntil);
}

// The four timers are independent: a failure in one doesn't stop the ones after it, and the first
// error met is the one returned.
int32_t VideoCodingModuleImpl::Process() {
  int32_t returnValue = VCM_OK;
  if (receiveStatsTimer_.TimeUntilProcess() == 0) {
    receiveStatsTimer_.Processed();
    VCMReceiveStatisticsCallback* callback = nullptr;
    {
      // The pointer is copied under the lock and called after its release, so the user's code runs
      // without the receive lock and may call back into the module.
      CriticalSectionScoped lock(receiveCritSect_.get());
      callback = receiveStatsCallback_;
    }
    if (callback != nullptr) {
      uint32_t bitRate = 0;
      uint32_t frameRate = 0;
      const int32_t result = receiver_.ReceiveStatistics(bitRate, frameRate);
      if (result == 0) {
        callback->ReceiveStatistics(bitRate, frameRate);
      } else if (returnValue == VCM_OK) {
        returnValue = result;
      }
    }
  }
  if (sendStatsTimer_.TimeUntilProcess() == 0) {
    sendStatsTimer_.Processed();
    VCMSendStatisticsCallback* callback = nullptr;
    uint32_t bitRate = 0;
    uint32_t frameRate = 0;
    {
      // The rates are read in the same locked section as the callback because mediaOpt_ belongs to
      // the send lock; the call itself again happens outside.
      CriticalSectionScoped lock(sendCritSect_.get());
      callback = sendStatsCallback_;
      if (callback != nullptr) {
        // Adding 0.5 before the cast rounds to the nearest whole number, so 29.97 frames per
        // second is reported as 30 and not 29.
        bitRate = static_cast<uint32_t>(mediaOpt_.SentBitRate() + 0.5f);
        frameRate = static_cast<uint32_t>(mediaOpt_.SentFrameRate() + 0.5f);
      }
    }
    if (callback != nullptr) callback->SendStatistics(bitRate, frameRate);
  }
  if (retransmissionTimer_.TimeUntilProcess() == 0) {
    retransmissionTimer_.Processed();
    VCMPacketRequestCallback* callback = nullptr;
    {
      CriticalSectionScoped lock(receiveCritSect_.get());
      callback = packetRequestCallback_;
    }
    if (callback != nullptr) {
      uint16_t nackList[kMaxNackListSize];
      // In and out value: the room in the array going in, the number of entries coming back.
      uint16_t length = kMaxNackListSize;
      const int32_t result = NackList(nackList, length);
      if (result != VCM_OK && returnValue == VCM_OK) returnValue = result;
      // The length is 0 when nothing is missing, and also when NackList turned to a key frame
      // instead, so neither case asks for packets.
      if (result == VCM_OK && length > 0) callback->ResendPackets(nackList, length);
    }
  }
  if (keyRequestTimer_.TimeUntilProcess() == 0) {
    keyRequestTimer_.Processed();
    CriticalSectionScoped lock(receiveCritSect_.get());
    // Sends what DecodeLocked scheduled after a loss. This timer does the pacing, so KeyRequestDue
    // isn't consulted. If the request fails, the flag stays set and the next period tries again.
    // Without a callback the flag simply waits, which avoids a warning every period.
    if (scheduleKeyRequest_ && frameTypeCallback_ != nullptr) {
      const int32_t result = RequestKeyFrame();
      if (result != VCM_OK && returnValue == VCM_OK) returnValue = result;
    }
  }
  return returnValue;
}

// Send side.

int32_t VideoCodingModuleImpl::InitializeSender() {
  CriticalSectionScoped lock(sendCritSect_.get());
  // The database owns the encoder behind encoder_, so the pointer is cleared together with it.
  // Until a codec is registered again, AddVideoFrame answers VCM_UNINITIALIZED. The transport is
  // dropped as well and must be registered anew, while the statistics callback stays.
  codecDataBase_.ResetSender();
  encoder_ = nullptr;
  encodedFrameCallback_.SetTransportCallback(nullptr);
  mediaOpt_.SetEncodingData(kVideoCodecUnknown, 0, 0, 0, 0, 0, 0);
  mediaOpt_.Reset();
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::RegisterSendCodec(const VideoCodec* sendCodec,
                                                 uint32_t numberOfCores,
                                                 uint32_t maxPayloadSize) {
  CriticalSectionScoped lock(sendCritSect_.get());
  if (sendCodec == nullptr) return VCM_PARAMETER_ERROR;
  // A codec refused here leaves the encoder in use untouched. A failure in SetEncoder further down
  // leaves none at all.
  const int32_t registered =
      codecDataBase_.RegisterSendCodec(sendCodec, numberOfCores, maxPayloadSize);
  if (registered < 0) return registered;
  encoder_ = nullptr;
  // SetEncoder takes a pointer to settings it may change, so it gets a copy. The rate control
  // below is set from the caller's own values.
  VideoCodec settings = *sendCodec;
  encoder_ = codecDataBase_.SetEncoder(&settings, &encodedFrameCallback_);
  if (encoder_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideoCoding, VCMId(id_), "Failed to initialize encoder");
    return VCM_CODEC_ERROR;
  }
  sendCodecType_ = sendCodec->codecType;
  // The layer count is read for VP8 alone; every other codec counts as a single layer.
  const int numLayers =
      sendCodecType_ == kVideoCodecVP8 ? sendCodec->codecSpecific.VP8.numberOfTemporalLayers : 1;
  mediaOpt_.SetEncodingData(sendCodecType_, static_cast<int32_t>(sendCodec->maxBitrate),
                            sendCodec->maxFramerate, sendCodec->startBitrate, sendCodec->width,
                            sendCodec->height, numLayers);
  // Read back from the database after registration and not taken from the maxPayloadSize argument,
  // so that both work with the same limit.
  mediaOpt_.SetMtu(static_cast<int32_t>(codecDataBase_.MaxPayloadSize()));
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::SendCodec(VideoCodec* currentSendCodec) const {
  CriticalSectionScoped lock(sendCritSect_.get());
  if (currentSendCodec == nullptr) return VCM_PARAMETER_ERROR;
  return codecDataBase_.SendCodec(currentSendCodec);
}

VideoCodecType VideoCodingModuleImpl::SendCodec() const {
  CriticalSectionScoped lock(sendCritSect_.get());
  return codecDataBase_.SendCodec();
}

// A null encoder means deregistration. If the one removed was in use for sending, encoder_ would
// refer to an encoder that is gone, so it is cleared and a send codec must be registered before
// the next frame.
int32_t VideoCodingModuleImpl::RegisterExternalEncoder(VideoEncoder* externalEncoder,
                                                       uint8_t payloadType,
                                                       bool internalSource) {
  CriticalSectionScoped lock(sendCritSect_.get());
  if (externalEncoder == nullptr) {
    bool wasSendCodec = false;
    const int32_t result = codecDataBase_.DeRegisterExternalEncoder(payloadType, wasSendCodec);
    if (wasSendCodec) encoder_ = nullptr;
    return result;
  }
  return codecDataBase_.RegisterExternalEncoder(externalEncoder, payloadType, internalSource);
}

int32_t VideoCodingModuleImpl::CodecConfigParameters(uint8_t* buffer, int32_t size) {
  CriticalSectionScoped lock(sendCritSect_.get());
  if (encoder_ == nullptr) return VCM_UNINITIALIZED;
  return encoder_->CodecConfigParameters(buffer, size);
}

// The output is written only on success; with no encoder the caller's variable keeps its old
// value.
int32_t VideoCodingModuleImpl::Bitrate(uint32_t& bitrate) const {
  CriticalSectionScoped lock(sendCritSect_.get());
  if (encoder_ == nullptr) return VCM_UNINITIALIZED;
  bitrate = encoder_->BitRate();
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::FrameRate(uint32_t& frameRate) const {
  CriticalSectionScoped lock(sendCritSect_.get());
  if (encoder_ == nullptr) return VCM_UNINITIALIZED;
  frameRate = encoder_->FrameRate();
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::SetChannelParameters(uint32_t availableBandWidth,
                                                    uint8_t lossRate, uint32_t rtt) {
  CriticalSectionScoped lock(sendCritSect_.get());
  // Runs before the encoder check so that the rate control knows the channel even while no encoder
  // exists. What the encoder receives is the target returned here, not the raw bandwidth.
  const uint32_t targetRate = mediaOpt_.SetTargetRates(availableBandWidth, lossRate, rtt);
  if (encoder_ == nullptr) return VCM_UNINITIALIZED;
  int32_t result = encoder_->SetChannelParameters(lossRate, static_cast<int32_t>(rtt));
  if (result < 0) return result;
  result = encoder_->SetRates(targetRate, mediaOpt_.InputFrameRate());
  if (result < 0) return result;
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::SetReceiveChannelParameters(uint32_t rtt) {
  CriticalSectionScoped lock(receiveCritSect_.get());
  receiver_.UpdateRtt(rtt);
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::RegisterTransportCallback(VCMPacketizationCallback* transport) {
  CriticalSectionScoped lock(sendCritSect_.get());
  // The rate control is attached first, so that it is already in place when the first encoded
  // frame can reach the transport.
  encodedFrameCallback_.SetMediaOpt(&mediaOpt_);
  encodedFrameCallback_.SetTransportCallback(transport);
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::RegisterSendStatisticsCallback(
    VCMSendStatisticsCallback* sendStats) {
  CriticalSectionScoped lock(sendCritSect_.get());
  sendStatsCallback_ = sendStats;
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::RegisterQMCallback(VCMQMSettingsCallback* videoQMSettings) {
  CriticalSectionScoped lock(sendCritSect_.get());
  return mediaOpt_.RegisterVideoQMCallback(videoQMSettings);
}

int32_t VideoCodingModuleImpl::RegisterProtectionCallback(VCMProtectionCallback* protection) {
  CriticalSectionScoped lock(sendCritSect_.get());
  mediaOpt_.RegisterProtectionCallback(protection);
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::AddVideoFrame(const VideoFrame& videoFrame,
                                             const VideoContentMetrics* contentMetrics,
                                             const CodecSpecificInfo* codecSpecificInfo) {
  CriticalSectionScoped lock(sendCritSect_.get());
  if (encoder_ == nullptr) return VCM_UNINITIALIZED;
  // Counted before the drop decision, so the incoming frame rate includes the frames that are then
  // dropped.
  mediaOpt_.UpdateIncomingFrameRate();
  if (mediaOpt_.DropFrame()) {
    // A pending key-frame request stays pending for the next frame sent.
    Trace::Add(kLevelStream, kModuleVideoCoding, VCMId(id_), "Drop frame due to bitrate");
    return VCM_OK;
  }
  mediaOpt_.UpdateContentData(contentMetrics);
  const int32_t result = encoder_->Encode(videoFrame, codecSpecificInfo, nextFrameType_);
  // nextFrameType_ is left alone on failure: a key frame that was asked for is tried again with
  // the next picture.
  if (result < 0) {
    Trace::Add(kLevelError, kModuleVideoCoding, VCMId(id_), "Encode error: %d", result);
    return result;
  }
  // One request yields one key frame; after it, frames are delta frames again.
  nextFrameType_ = kVideoFrameDelta;
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::IntraFrameRequest() {
  CriticalSectionScoped lock(sendCritSect_.get());
  nextFrameType_ = kVideoFrameKey;
  // An encoder with its own picture source can be asked at once, without waiting for
  // AddVideoFrame. If it accepts, the type goes back to delta so the request isn't served twice.
  // If it refuses, the key frame stays pending.
  if (encoder_ != nullptr && encoder_->InternalSource()) {
    if (encoder_->RequestFrame(nextFrameType_) == VCM_OK) nextFrameType_ = kVideoFrameDelta;
  }
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::EnableFrameDropper(bool enable) {
  CriticalSectionScoped lock(sendCritSect_.get());
  mediaOpt_.EnableFrameDropper(enable);
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::SentFrameCount(VCMFrameCount& frameCount) const {
  CriticalSectionScoped lock(sendCritSect_.get());
  return mediaOpt_.SentFrameCount(frameCount);
}

// Receive side.

int32_t VideoCodingModuleImpl::InitializeReceiver() {
  CriticalSectionScoped lock(receiveCritSect_.get());
  // An error from either receiver returns before anything below is touched, so on a first call
  // receiverInited_ isn't set and Decode keeps refusing.
  int32_t result = receiver_.Initialize();
  if (result < 0) return result;
  result = dualReceiver_.Initialize();
  if (result < 0) return result;
  // Given back before ResetReceiver clears the database that made it.
  if (dualDecoder_ != nullptr) {
    codecDataBase_.ReleaseDecoder(dualDecoder_);
    dualDecoder_ = nullptr;
  }
  codecDataBase_.ResetReceiver();
  timing_.Reset();
  decoder_ = nullptr;
  // From here on the user's callbacks are all cleared, so they have to be registered after this
  // call and not before it. lastKeyRequestMs_ is not cleared, so the pacing of key-frame requests
  // carries on across a restart.
  decodedFrameCallback_.SetUserReceiveCallback(nullptr);
  receiverInited_ = true;
  frameTypeCallback_ = nullptr;
  frameStorageCallback_ = nullptr;
  receiveStatsCallback_ = nullptr;
  packetRequestCallback_ = nullptr;
  keyRequestMode_ = kKeyOnError;
  scheduleKeyRequest_ = false;
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::RegisterReceiveCodec(const VideoCodec* receiveCodec,
                                                    int32_t numberOfCores,
                                                    bool requireKeyFrame) {
  CriticalSectionScoped lock(receiveCritSect_.get());
  if (receiveCodec == nullptr) return VCM_PARAMETER_ERROR;
  return codecDataBase_.RegisterReceiveCodec(receiveCodec, numberOfCores, requireKeyFrame);
}

int32_t VideoCodingModuleImpl::RegisterExternalDecoder(VideoDecoder* externalDecoder,
                                                       uint8_t payloadType,
                                                       bool internalRenderTiming) {
  CriticalSectionScoped lock(receiveCritSect_.get());
  if (externalDecoder == nullptr) {
    // decoder_ may be the external decoder being removed. Dropping it costs nothing, because
    // DecodeLocked fetches the decoder from the database for each frame.
    decoder_ = nullptr;
    return codecDataBase_.DeRegisterExternalDecoder(payloadType);
  }
  return codecDataBase_.RegisterExternalDecoder(externalDecoder, payloadType,
                                                internalRenderTiming);
}

int32_t VideoCodingModuleImpl::RegisterReceiveCallback(VCMReceiveCallback* receiveCallback) {
  CriticalSectionScoped lock(receiveCritSect_.get());
  decodedFrameCallback_.SetUserReceiveCallback(receiveCallback);
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::RegisterReceiveStatisticsCallback(
    VCMReceiveStatisticsCallback* receiveStats) {
  CriticalSectionScoped lock(receiveCritSect_.get());
  receiveStatsCallback_ = receiveStats;
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::RegisterFrameTypeCallback(
    VCMFrameTypeCallback* frameTypeCallback) {
  CriticalSectionScoped lock(receiveCritSect_.get());
  frameTypeCallback_ = frameTypeCallback;
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::RegisterFrameStorageCallback(
    VCMFrameStorageCallback* frameStorageCallback) {
  CriticalSectionScoped lock(receiveCritSect_.get());
  frameStorageCallback_ = frameStorageCallback;
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::RegisterPacketRequestCallback(
    VCMPacketRequestCallback* callback) {
  CriticalSectionScoped lock(receiveCritSect_.get());
  packetRequestCallback_ = callback;
  return VCM_OK;
}

// Takes one frame from the jitter buffer and decodes it. The receive lock is released while
// waiting for the frame, so a flush, a registration or Process can go ahead during the wait; it is
// taken again for the decoding.
int32_t VideoCodingModuleImpl::Decode(uint16_t maxWaitTimeMs, bool shieldMosaic) {
  bool renderTiming = true;
  {
    CriticalSectionScoped lock(receiveCritSect_.get());
    if (!receiverInited_) return VCM_UNINITIALIZED;
    if (!codecDataBase_.DecoderRegistered()) return VCM_NO_CODEC_REGISTERED;
    renderTiming = codecDataBase_.RenderTiming();
  }
  // Noted before the wait because FrameForDecoding is given the dual receiver and may start it.
  // Only a change seen across the call shows that it started just now and needs a decoder.
  const bool dualReceiverEnabledNotReceiving =
      dualReceiver_.State() != kReceiving && dualReceiver_.NackMode() == VCMNackMode::kNackAlways;

  int64_t nextRenderTimeMs = 0;
  VCMEncodedFrame* frame =
      receiver_.FrameForDecoding(maxWaitTimeMs, nextRenderTimeMs, renderTiming, &dualReceiver_);

  if (dualReceiverEnabledNotReceiving && dualReceiver_.State() == kReceiving) {
    CriticalSectionScoped lock(receiveCritSect_.get());
    if (dualDecoder_ != nullptr) codecDataBase_.ReleaseDecoder(dualDecoder_);
    // The copy is made before the new frame is decoded, so the dual decoder starts from the state
    // ahead of it. This comes before the check for a null frame, since the dual receiver may have
    // started even when no frame was returned.
    dualDecoder_ = codecDataBase_.CreateDecoderCopy();
    if (dualDecoder_ != nullptr) {
      dualDecoder_->RegisterDecodeCompleteCallback(&dualDecodedFrameCallback_);
    } else {
      // With no decoder to feed, the dual receiver would collect packets for nothing, so it is put
      // back.
      dualReceiver_.Reset();
    }
  }
  if (frame == nullptr) return VCM_FRAME_NOT_READY;

  CriticalSectionScoped lock(receiveCritSect_.get());
  if (receiver_.KeyFrameWanted()) RequestKeyFrameWhenDue();
  // Measured just before decoding. With a render delay of 10, a frame to be shown at 500 but
  // reaching this point at 530 is 40 ms late and raises the delay by 40, up to the target.
  timing_.UpdateCurrentDelay(frame->RenderTimeMs(), clock_->MillisecondTimestamp());
  if (frameStorageCallback_ != nullptr) {
    // The frame is stored ahead of decoding. If that fails it isn't decoded, and it must still be
    // released before returning.
    const int32_t stored = frame->Store(*frameStorageCallback_);
    if (stored < 0) {
      receiver_.ReleaseFrame(frame);
      return stored;
    }
  }
  int32_t result = VCM_OK;
  // With shieldMosaic set, a frame lacking its decode flag is held back so that damaged pictures
  // aren't shown. A key frame is asked for instead, and the caller gets VCM_OK even if that
  // request fails.
  if (!shieldMosaic || frame->GetDecodeFlag()) {
    result = DecodeLocked(*frame);
  } else {
    RequestKeyFrameWhenDue();
  }
  receiver_.ReleaseFrame(frame);
  return result;
}

// The caller must hold the receive lock. Decode and DecodeFromStorage both end here.
int32_t VideoCodingModuleImpl::DecodeLocked(const VCMEncodedFrame& frame) {
  const bool renderTimingBefore = codecDataBase_.RenderTiming();
  decoder_ = codecDataBase_.SetDecoder(frame.PayloadType(), decodedFrameCallback_);
  // SetDecoder may switch decoders when the payload type changes. If render timing changes with
  // it, the decode times gathered so far describe another way of working and are thrown away.
  if (renderTimingBefore != codecDataBase_.RenderTiming()) timing_.ResetDecodeTime();
  if (decoder_ == nullptr) return VCM_NO_CODEC_REGISTERED;

  int32_t result = decoder_->Decode(frame, clock_->MillisecondTimestamp());
  // A whole key frame answers the last request only when it decodes: one the decoder refuses (a
  // spoofed one claiming a picture beyond its bounds, say) leaves the requests paced.
  if (result >= 0 && frame.Complete() && frame.FrameType() == kVideoFrameKey) {
    keyFrameSinceRequest_ = true;
  }
  if (result < 0) {
    if (result == VCM_ERROR_REQUEST_SLI) {
      // Asks from the picture after the last one received: if that was 41, the request names 42.
      // It returns at once, so the loss check at the end is skipped.
      return RequestSliceLossIndication(decodedFrameCallback_.LastReceivedPictureID() + 1);
    }
    Trace::Add(kLevelError, kModuleVideoCoding, VCMId(id_),
               "Failed to decode frame %u, requesting key frame", frame.TimeStamp());
    // The picture waits for a key frame: the jitter buffer takes a whole one as soon as it
    // comes, in place of waiting out the retransmissions of frames that could not repair it.
    receiver_.WantKeyFrame();
    // A whole key frame refused says nothing of the stream the last answer brought: the next
    // request keeps the period even after an answer, so that refused frames (spoofed ones) never
    // bring the sender's key frames faster than one a period.
    if (frame.Complete() && frame.FrameType() == kVideoFrameKey) keyFrameSinceRequest_ = false;
    // The outcome of the request replaces the decode error. When a request isn't due yet that is
    // VCM_OK, so a caller can't take VCM_OK as proof that a picture was decoded.
    result = RequestKeyFrameWhenDue();
  } else if (result == VCM_REQUEST_SLI) {
    result = RequestSliceLossIndication(decodedFrameCallback_.LastReceivedPictureID() + 1);
  }
  // kKeyOnLoss reacts to any incomplete frame or gap, kKeyOnKeyLoss only when the damaged frame is
  // a key frame. The request is left to Process, and VCM_OK is returned in place of whatever
  // result was reached above.
  if (!frame.Complete() || frame.MissingFrame()) {
    if (keyRequestMode_ == kKeyOnLoss ||
        (keyRequestMode_ == kKeyOnKeyLoss && frame.FrameType() == kVideoFrameKey)) {
      scheduleKeyRequest_ = true;
      return VCM_OK;
    }
  }
  return result;
}

// The caller must hold the receive lock, which the user's callback then runs under. Only a
// successful request clears the schedule and starts a new period; after a failure the earlier
// state stands, so the next attempt isn't held back.
int32_t VideoCodingModuleImpl::RequestKeyFrame() {
  if (frameTypeCallback_ == nullptr) {
    Trace::Add(kLevelWarning, kModuleVideoCoding, VCMId(id_),
               "No frame type request callback registered");
    return VCM_MISSING_CALLBACK;
  }
  const int32_t result = frameTypeCallback_->RequestKeyFrame();
  if (result < 0) {
    Trace::Add(kLevelError, kModuleVideoCoding, VCMId(id_), "Failed to request key frame");
    return result;
  }
  scheduleKeyRequest_ = false;
  lastKeyRequestMs_ = clock_->MillisecondTimestamp();
  keyFrameSinceRequest_ = false;
  return VCM_OK;
}

// A request is due if none was made yet (a negative time), if a key frame has answered the last
// one, or if the period is over. An unanswered request made at 10000 blocks others until exactly
// 10000 + kKeyRequestPeriodMs.
bool VideoCodingModuleImpl::KeyRequestDue() const {
  return lastKeyRequestMs_ < 0 || keyFrameSinceRequest_ ||
         clock_->MillisecondTimestamp() - lastKeyRequestMs_ >= kKeyRequestPeriodMs;
}

int32_t VideoCodingModuleImpl::RequestKeyFrameWhenDue() {
  // VCM_OK covers both a request that was sent and one held back by the pacing.
  return KeyRequestDue() ? RequestKeyFrame() : VCM_OK;
}

int32_t VideoCodingModuleImpl::RequestSliceLossIndication(uint64_t pictureId) {
  if (frameTypeCallback_ == nullptr) {
    Trace::Add(kLevelWarning, kModuleVideoCoding, VCMId(id_),
               "No frame type request callback registered");
    return VCM_MISSING_CALLBACK;
  }
  // These requests aren't paced and leave the key-frame state as it is, so they neither use up nor
  // delay a key-frame request.
  const int32_t result = frameTypeCallback_->SliceLossIndicationRequest(pictureId);
  if (result < 0) {
    Trace::Add(kLevelError, kModuleVideoCoding, VCMId(id_), "Failed to request key frame");
    return result;
  }
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::NackList(uint16_t* nackList, uint16_t& size) {
  // Under the receive lock, which decoding holds: a key frame asked for because nothing is
  // decoded yet is asked for before the first picture, never for a stream that started meanwhile.
  CriticalSectionScoped lock(receiveCritSect_.get());
  VCMNackListResult nackStatus = kNackListOk;
  // The main receiver comes first whenever its NACK mode is on. The dual receiver is asked only
  // while the main one has it off, which is how the dual-decoder mode sets them up.
  if (receiver_.NackMode() != VCMNackMode::kNackOff) {
    nackStatus = receiver_.NackList(nackList, size);
  } else if (dualReceiver_.State() != kPassive) {
    nackStatus = dualReceiver_.NackList(nackList, size);
  } else {
    size = 0;
  }
  switch (nackStatus) {
    case kNackListNeedMoreSpace:
      Trace::Add(kLevelError, kModuleVideoCoding, VCMId(id_), "Out of memory");
      return VCM_MEMORY;
    case kNackListKeyFrameRequest: {
      // Cleared even if the request is held back below, so that Process never resends from a list
      // that wasn't filled.
      size = 0;
      if (!KeyRequestDue()) return VCM_OK;
      Trace::Add(kLevelWarning, kModuleVideoCoding, VCMId(id_),
                 "Failed to get NACK list, requesting key frame");
      return RequestKeyFrame();
    }
    default:
      return VCM_OK;
  }
}

// Returns 1 if a frame was decoded, 0 if there was none, or VCM_CODEC_ERROR. Unlike Decode, it
// keeps the receive lock while waiting, so a long maxWaitTimeMs makes the other receive calls wait
// as well.
int32_t VideoCodingModuleImpl::DecodeDualFrame(uint16_t maxWaitTimeMs) {
  CriticalSectionScoped lock(receiveCritSect_.get());
  if (dualReceiver_.State() != kReceiving ||
      dualReceiver_.NackMode() != VCMNackMode::kNackAlways) {
    return 0;
  }
  int64_t dummyRenderTime = 0;
  int32_t decodeCount = 0;
  VCMEncodedFrame* dualFrame =
      dualReceiver_.FrameForDecoding(maxWaitTimeMs, dummyRenderTime, true, nullptr);
  // A frame that arrives while there is no dual decoder is released undecoded and the result is 0.
  if (dualFrame != nullptr && dualDecoder_ != nullptr) {
    Trace::Add(kLevelStream, kModuleVideoCoding, VCMId(id_),
               "Decoding frame %u with dual decoder", dualFrame->TimeStamp());
    const int32_t result = dualDecoder_->Decode(*dualFrame, clock_->MillisecondTimestamp());
    if (result != 0) {
      Trace::Add(kLevelWarning, kModuleVideoCoding, VCMId(id_),
                 "Failed to decode frame with dual decoder");
      dualReceiver_.ReleaseFrame(dualFrame);
      return VCM_CODEC_ERROR;
    }
    // Once the dual decoder has caught up, its repaired state replaces the main decoder's. The
    // copy has to come before the release. decoder_ is cleared because the decoder it pointed to
    // has been replaced; DecodeLocked fetches the new one with the next frame.
    if (receiver_.DualDecoderCaughtUp(dualFrame, dualReceiver_)) {
      Trace::Add(kLevelStream, kModuleVideoCoding, VCMId(id_), "Dual decoder caught up");
      codecDataBase_.CopyDecoder(*dualDecoder_);
      decoder_ = nullptr;
      codecDataBase_.ReleaseDecoder(dualDecoder_);
      dualDecoder_ = nullptr;
    }
    decodeCount = 1;
  }
  dualReceiver_.ReleaseFrame(dualFrame);
  return decodeCount;
}

// Bypasses the jitter buffer: no waiting, no mosaic shielding and no change to the current delay.
// A frame that fails to load isn't decoded.
int32_t VideoCodingModuleImpl::DecodeFromStorage(const EncodedVideoData& frameFromStorage) {
  CriticalSectionScoped lock(receiveCritSect_.get());
  const int32_t loaded = frameFromStorage_.LoadFromStorage(frameFromStorage);
  if (loaded < 0) return loaded;
  return DecodeLocked(frameFromStorage_);
}

void VideoCodingModuleImpl::ResetDecoderLocked() {
  // decoder_ is null until a frame has gone through DecodeLocked, and again after the dual decoder
  // hands over. In that state the main receiver and the timing are left as they are.
  if (decoder_ != nullptr) {
    receiver_.Initialize();
    timing_.Reset();
    scheduleKeyRequest_ = false;
    decoder_->Reset();
  }
  if (dualReceiver_.State() != kPassive) dualReceiver_.Initialize();
  // The copy continues a decoder state that has just been reset, so it is dropped; Decode makes a
  // new one when the dual receiver starts again.
  if (dualDecoder_ != nullptr) {
    codecDataBase_.ReleaseDecoder(dualDecoder_);
    dualDecoder_ = nullptr;
  }
}

int32_t VideoCodingModuleImpl::ResetDecoder() {
  CriticalSectionScoped lock(receiveCritSect_.get());
  ResetDecoderLocked();
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::ReceiveCodec(VideoCodec* currentReceiveCodec) const {
  CriticalSectionScoped lock(receiveCritSect_.get());
  if (currentReceiveCodec == nullptr) return VCM_PARAMETER_ERROR;
  return codecDataBase_.ReceiveCodec(currentReceiveCodec);
}

VideoCodecType VideoCodingModuleImpl::ReceiveCodec() const {
  CriticalSectionScoped lock(receiveCritSect_.get());
  return codecDataBase_.ReceiveCodec();
}

void VideoCodingModuleImpl::HandleFlush() {
  // Under the receive lock, like the reset after it: the request must not race
  // InitializeReceiver, the registrations or Process.
  CriticalSectionScoped lock(receiveCritSect_.get());
  // Paced, so a run of flushes doesn't send one request each while the last is unanswered. The
  // result is dropped because the reset has to follow either way.
  RequestKeyFrameWhenDue();
  ResetDecoderLocked();
}

int32_t VideoCodingModuleImpl::IncomingPacket(const uint8_t* incomingPayload,
                                              uint32_t payloadLength,
                                              const ParsedRtpHeader& rtpInfo) {
  const VCMPacket packet(incomingPayload, payloadLength, rtpInfo);
  const uint16_t width = rtpInfo.type.Video.width;
  const uint16_t height = rtpInfo.type.Video.height;
  int32_t result = VCM_OK;
  // The dual receiver gets the packet first, and an error there returns before the main receiver
  // sees it. A flush isn't an error: both receivers may be reset, and the packet still goes on to
  // the main one. No module lock is held while inserting; HandleFlush takes it when needed.
  if (dualReceiver_.State() != kPassive) {
    result = dualReceiver_.InsertPacket(packet, width, height);
    if (result == VCM_FLUSH_INDICATOR) {
      HandleFlush();
    } else if (result < 0) {
      return result;
    }
  }
  result = receiver_.InsertPacket(packet, width, height);
  if (result == VCM_FLUSH_INDICATOR) {
    HandleFlush();
  } else if (result < 0) {
    return result;
  }
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::SetMinimumPlayoutDelay(uint32_t minPlayoutDelayMs) {
  // The timing has its own lock, so neither this call nor the render delay and Delay below need
  // the receive lock.
  timing_.SetMinimumTotalDelay(minPlayoutDelayMs);
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::SetRenderDelay(uint32_t timeMs) {
  timing_.SetRenderDelay(timeMs);
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::Delay() const {
  // This is the target, which the current delay may still be moving toward: for example 50
  // required + 0 decode + 10 render gives 60, or the minimum total delay if that is larger.
  return static_cast<int32_t>(timing_.TargetVideoDelay());
}

int32_t VideoCodingModuleImpl::ReceivedFrameCount(VCMFrameCount& frameCount) const {
  return receiver_.ReceivedFrameCount(frameCount);
}

uint32_t VideoCodingModuleImpl::DiscardedPackets() const { return receiver_.DiscardedPackets(); }

// Protection.

int32_t VideoCodingModuleImpl::SetVideoProtection(VCMVideoProtection videoProtection,
                                                  bool enable) {
  // Each case locks just the side it changes. A value that matches no case changes nothing and
  // returns VCM_OK.
  switch (videoProtection) {
    case kProtectionNack:
      // No lock is held here, since each of the two calls takes the one for its own side.
      SetVideoProtection(kProtectionNackSender, enable);
      SetVideoProtection(kProtectionNackReceiver, enable);
      return VCM_OK;
    case kProtectionNackSender: {
      CriticalSectionScoped lock(sendCritSect_.get());
      mediaOpt_.EnableProtectionMethod(enable, VCMProtectionMethodType::kNack);
      return VCM_OK;
    }
    case kProtectionNackReceiver: {
      CriticalSectionScoped lock(receiveCritSect_.get());
      receiver_.SetNackMode(enable ? VCMNackMode::kNackAlways : VCMNackMode::kNackOff);
      return VCM_OK;
    }
    case kProtectionDualDecoder: {
      CriticalSectionScoped lock(receiveCritSect_.get());
      if (enable) {
        // The main receiver must not ask for retransmissions itself: it plays on through losses
        // while the dual one waits for the repairs. NackList also prefers the main receiver, so
        // leaving its mode on would keep the dual one from being asked.
        receiver_.SetNackMode(VCMNackMode::kNackOff);
        dualReceiver_.SetNackMode(VCMNackMode::kNackAlways);
      } else {
        dualReceiver_.SetNackMode(VCMNackMode::kNackOff);
      }
      return VCM_OK;
    }
    case kProtectionFEC: {
      CriticalSectionScoped lock(sendCritSect_.get());
      mediaOpt_.EnableProtectionMethod(enable, VCMProtectionMethodType::kFec);
      return VCM_OK;
    }
    case kProtectionNackFEC: {
      {
        // The inner block releases the receive lock before the send lock is taken, so the two are
        // never held together here.
        CriticalSectionScoped lock(receiveCritSect_.get());
        receiver_.SetNackMode(enable ? VCMNackMode::kNackHybrid : VCMNackMode::kNackOff);
      }
      CriticalSectionScoped lock(sendCritSect_.get());
      mediaOpt_.EnableProtectionMethod(enable, VCMProtectionMethodType::kNackFec);
      return VCM_OK;
    }
    case kProtectionKeyOnLoss:
    case kProtectionKeyOnKeyLoss: {
      const VCMKeyRequestMode mode =
          videoProtection == kProtectionKeyOnLoss ? kKeyOnLoss : kKeyOnKeyLoss;
      CriticalSectionScoped lock(receiveCritSect_.get());
      // Enabling one mode replaces the other, but only the active mode can be disabled. With
      // kKeyOnLoss set, disabling kProtectionKeyOnKeyLoss returns VCM_PARAMETER_ERROR and changes
      // nothing, while disabling either is fine when neither is active.
      if (enable) {
        keyRequestMode_ = mode;
      } else if (keyRequestMode_ == mode) {
        keyRequestMode_ = kKeyOnError;
      } else if (keyRequestMode_ != kKeyOnError) {
        return VCM_PARAMETER_ERROR;
      }
      return VCM_OK;
    }
    case kProtectionPeriodicKeyFrames: {
      CriticalSectionScoped lock(sendCritSect_.get());
      return codecDataBase_.SetPeriodicKeyFrames(enable);
    }
  }
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::SetSenderNackMode(SenderNackMode mode) {
  CriticalSectionScoped lock(sendCritSect_.get());
  switch (mode) {
    case kNackNone:
      mediaOpt_.EnableProtectionMethod(false, VCMProtectionMethodType::kNack);
      break;
    case kNackAll:
      mediaOpt_.EnableProtectionMethod(true, VCMProtectionMethodType::kNack);
      break;
    case kNackSelective:
      // Refused without touching the protection already set.
      return VCM_NOT_IMPLEMENTED;
  }
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::SetSenderReferenceSelection(bool /*enable*/) {
  return VCM_NOT_IMPLEMENTED;
}

int32_t VideoCodingModuleImpl::SetSenderFEC(bool enable) {
  CriticalSectionScoped lock(sendCritSect_.get());
  mediaOpt_.EnableProtectionMethod(enable, VCMProtectionMethodType::kFec);
  return VCM_OK;
}

int32_t VideoCodingModuleImpl::SetSenderKeyFramePeriod(uint32_t /*periodMs*/) {
  return VCM_NOT_IMPLEMENTED;
}

// Error modes that contradict the robustness mode are refused before any setter runs, so a failed
// call leaves the earlier configuration whole.
int32_t VideoCodingModuleImpl::SetReceiverRobustnessMode(ReceiverRobustness robustnessMode,
                                                         DecodeErrors errorMode) {
  CriticalSectionScoped lock(receiveCritSect_.get());
  switch (robustnessMode) {
    case kNone:
      receiver_.SetNackMode(VCMNackMode::kNackOff);
      dualReceiver_.SetNackMode(VCMNackMode::kNackOff);
      // Nothing is retransmitted in this mode. If decode errors aren't tolerated, each loss has to
      // bring a key frame; otherwise one is requested only when decoding fails.
      keyRequestMode_ = errorMode == kNoDecodeErrors ? kKeyOnLoss : kKeyOnError;
      return VCM_OK;
    case kHardNack:
      // Waiting for every retransmission is meant to avoid decoding damaged frames, so allowing
      // decode errors contradicts it.
      if (errorMode == kAllowDecodeErrors) return VCM_PARAMETER_ERROR;
      receiver_.SetNackMode(VCMNackMode::kNackAlways);
      dualReceiver_.SetNackMode(VCMNackMode::kNackOff);
      keyRequestMode_ = kKeyOnError;
      return VCM_OK;
    case kDualDecoder:
      // Here the main decoder goes on without retransmissions and may show errors until the dual
      // one catches up, so a demand for no errors can't be met.
      if (errorMode == kNoDecodeErrors) return VCM_PARAMETER_ERROR;
      receiver_.SetNackMode(VCMNackMode::kNackOff);
      dualReceiver_.SetNackMode(VCMNackMode::kNackAlways);
      keyRequestMode_ = kKeyOnError;
      return VCM_OK;
    case kSoftNack:
    case kReferenceSelection:
      // Not offered: refused rather than half-applied.
      return VCM_PARAMETER_ERROR;
  }
  return VCM_OK;
}

VCMKeyRequestMode VideoCodingModuleImpl::KeyRequestMode() const {
  CriticalSectionScoped lock(receiveCritSect_.get());
  return keyRequestMode_;
}

bool VideoCodingModuleImpl::KeyRequestScheduled() const {
  CriticalSectionScoped lock(receiveCritSect_.get());
  return scheduleKeyRequest_;
}

// True from the moment Decode makes the copy until DecodeDualFrame hands its state over or a reset
// releases it.
bool VideoCodingModuleImpl::DualDecoderRunning() const {
  CriticalSectionScoped lock(receiveCritSect_.get());
  return dualDecoder_ != nullptr;
}

}  // namespace tessaromedia
