#pragma once

#include <cstdint>
#include <memory>

#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "module/video_coding/main/source/VCMCodecDataBase.h"
#include "module/video_coding/main/source/VCMDecodedFrameCallback.h"
#include "module/video_coding/main/source/VCMEncodedFrameCallback.h"
#include "module/video_coding/main/source/VCMFrameBuffer.h"
#include "module/video_coding/main/source/VCMMediaOptimization.h"
#include "module/video_coding/main/source/VCMProcessTimer.h"
#include "module/video_coding/main/source/VCMReceiver.h"
#include "module/video_coding/main/source/VCMTiming.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class VCMGenericDecoder;
class VCMGenericEncoder;

// The video coding module. Two locks: the send lock guards the encoder, media optimisation and
// the send codec; the receive lock guards the decoders, the receive codec, the key-request state
// and the receive callbacks. ChangeUniqueId alone takes both (receive, then send). IncomingPacket
// and the delay operations take no module lock (the receivers and timings lock themselves).
class VideoCodingModuleImpl : public VideoCodingModule {
 public:
  static constexpr uint32_t kReceiveStatsPeriodMs = 1000;
  static constexpr uint32_t kSendStatsPeriodMs = 1000;
  static constexpr uint32_t kRetransmissionPeriodMs = 10;
  static constexpr uint32_t kKeyRequestPeriodMs = 500;
  static constexpr uint16_t kMaxNackListSize = 450;

  // `clock` must outlive the module; with `ownsClock` the module deletes it.
  VideoCodingModuleImpl(int32_t id, TickTimeBase* clock, bool ownsClock = false);
  ~VideoCodingModuleImpl() override;

  VideoCodingModuleImpl(const VideoCodingModuleImpl&) = delete;
  VideoCodingModuleImpl& operator=(const VideoCodingModuleImpl&) = delete;

  int32_t ChangeUniqueId(int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  int32_t InitializeSender() override;
  int32_t RegisterSendCodec(const VideoCodec* sendCodec, uint32_t numberOfCores,
                            uint32_t maxPayloadSize) override;
  int32_t SendCodec(VideoCodec* currentSendCodec) const override;
  VideoCodecType SendCodec() const override;
  int32_t RegisterExternalEncoder(VideoEncoder* externalEncoder, uint8_t payloadType,
                                  bool internalSource = false) override;
  int32_t CodecConfigParameters(uint8_t* buffer, int32_t size) override;
  int32_t Bitrate(uint32_t& bitrate) const override;
  int32_t FrameRate(uint32_t& frameRate) const override;
  int32_t SetChannelParameters(uint32_t availableBandWidth, uint8_t lossRate,
                               uint32_t rtt) override;
  int32_t SetReceiveChannelParameters(uint32_t rtt) override;
  int32_t RegisterTransportCallback(VCMPacketizationCallback* transport) override;
  int32_t RegisterSendStatisticsCallback(VCMSendStatisticsCallback* sendStats) override;
  int32_t RegisterQMCallback(VCMQMSettingsCallback* videoQMSettings) override;
  int32_t RegisterProtectionCallback(VCMProtectionCallback* protection) override;
  int32_t SetVideoProtection(VCMVideoProtection videoProtection, bool enable) override;
  int32_t AddVideoFrame(const VideoFrame& videoFrame, const VideoContentMetrics* contentMetrics,
                        const CodecSpecificInfo* codecSpecificInfo) override;
  int32_t IntraFrameRequest() override;
  int32_t EnableFrameDropper(bool enable) override;
  int32_t SentFrameCount(VCMFrameCount& frameCount) const override;

  int32_t InitializeReceiver() override;
  int32_t RegisterReceiveCodec(const VideoCodec* receiveCodec, int32_t numberOfCores,
                               bool requireKeyFrame) override;
  int32_t RegisterExternalDecoder(VideoDecoder* externalDecoder, uint8_t payloadType,
                                  bool internalRenderTiming) override;
  int32_t RegisterReceiveCallback(VCMReceiveCallback* receiveCallback) override;
  int32_t RegisterReceiveStatisticsCallback(VCMReceiveStatisticsCallback* receiveStats) override;
  int32_t RegisterFrameTypeCallback(VCMFrameTypeCallback* frameTypeCallback) override;
  int32_t RegisterFrameStorageCallback(VCMFrameStorageCallback* frameStorageCallback) override;
  int32_t RegisterPacketRequestCallback(VCMPacketRequestCallback* callback) override;
  int32_t Decode(uint16_t maxWaitTimeMs, bool shieldMosaic) override;
  int32_t DecodeDualFrame(uint16_t maxWaitTimeMs) override;
  int32_t DecodeFromStorage(const EncodedVideoData& frameFromStorage) override;
  int32_t ResetDecoder() override;
  int32_t ReceiveCodec(VideoCodec* currentReceiveCodec) const override;
  VideoCodecType ReceiveCodec() const override;
  int32_t IncomingPacket(const uint8_t* incomingPayload, uint32_t payloadLength,
                         const ParsedRtpHeader& rtpInfo) override;
  int32_t SetMinimumPlayoutDelay(uint32_t minPlayoutDelayMs) override;
  int32_t SetRenderDelay(uint32_t timeMs) override;
  int32_t Delay() const override;
  int32_t ReceivedFrameCount(VCMFrameCount& frameCount) const override;
  uint32_t DiscardedPackets() const override;

  int32_t SetSenderNackMode(SenderNackMode mode) override;
  int32_t SetSenderReferenceSelection(bool enable) override;
  int32_t SetSenderFEC(bool enable) override;
  int32_t SetSenderKeyFramePeriod(uint32_t periodMs) override;
  int32_t SetReceiverRobustnessMode(ReceiverRobustness robustnessMode,
                                    DecodeErrors errorMode) override;

  // For figures and tests.
  VCMKeyRequestMode KeyRequestMode() const;
  bool KeyRequestScheduled() const;
  VCMNackMode NackMode() const { return receiver_.NackMode(); }
  VCMNackMode DualNackMode() const { return dualReceiver_.NackMode(); }
  bool DualDecoderRunning() const;
  VCMMediaOptimization& MediaOptForTest() { return mediaOpt_; }

 private:
  // The rest of these run under the receive lock.
  int32_t DecodeLocked(const VCMEncodedFrame& frame);
  int32_t RequestKeyFrame();
  // Whether a key frame may be asked for now: not while a request is still on its way (asked
  // within the key-request period, and no key frame answering it decoded since: see
  // keyFrameSinceRequest_). The sender answers one request per round trip at best, and a
  // receiver that cannot decode, or the shield holding back frames, would ask on every frame or
  // NACK round. Damaged frames answer nothing, whatever kind they claim: each of them, or a sender
  // whose answers loss damages, would otherwise bring a request at once.
  bool KeyRequestDue() const;
  int32_t RequestKeyFrameWhenDue();
  int32_t RequestSliceLossIndication(uint64_t pictureId);
  void ResetDecoderLocked();
  void HandleFlush();
  int32_t NackList(uint16_t* nackList, uint16_t& size);

  int32_t id_;
  TickTimeBase* const clock_;
  const bool ownsClock_;
  std::unique_ptr<CriticalSectionWrapper> receiveCritSect_;
  bool receiverInited_ = false;
  VCMTiming timing_;
  VCMTiming dualTiming_;
  VCMDecodeErrorFlag decodeErrorFlag_{false};
  VCMReceiver receiver_;
  VCMReceiver dualReceiver_;
  VCMDecodedFrameCallback decodedFrameCallback_;
  VCMDecodedFrameCallback dualDecodedFrameCallback_;
  VCMFrameTypeCallback* frameTypeCallback_ = nullptr;
  VCMFrameStorageCallback* frameStorageCallback_ = nullptr;
  VCMReceiveStatisticsCallback* receiveStatsCallback_ = nullptr;
  VCMPacketRequestCallback* packetRequestCallback_ = nullptr;
  VCMGenericDecoder* decoder_ = nullptr;
  VCMGenericDecoder* dualDecoder_ = nullptr;
  VCMFrameBuffer frameFromStorage_;
  VCMKeyRequestMode keyRequestMode_ = kKeyOnError;
  bool scheduleKeyRequest_ = false;
  int64_t lastKeyRequestMs_ = -1;  // when a key frame was last asked for; -1: never
  // Whether a whole key frame decoded since the last request: it answered it. A whole key frame
  // the decoder refuses answers nothing, and cancels what answered before it.
  bool keyFrameSinceRequest_ = false;

  std::unique_ptr<CriticalSectionWrapper> sendCritSect_;
  VCMGenericEncoder* encoder_ = nullptr;
  VCMEncodedFrameCallback encodedFrameCallback_;
  PayloadFrameType nextFrameType_ = kVideoFrameDelta;
  VCMMediaOptimization mediaOpt_;
  VideoCodecType sendCodecType_ = kVideoCodecUnknown;
  VCMSendStatisticsCallback* sendStatsCallback_ = nullptr;
  VCMCodecDataBase codecDataBase_;
  VCMProcessTimer receiveStatsTimer_;
  VCMProcessTimer sendStatsTimer_;
  VCMProcessTimer retransmissionTimer_;
  VCMProcessTimer keyRequestTimer_;
};

}  // namespace tessaromedia
