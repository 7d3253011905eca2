#pragma once

#include <cstdint>

#include "module/interface/VideoCodec.h"
#include "module/interface/module.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"

namespace tessaromedia {

class VideoDecoder;
class VideoEncoder;
class VideoFrame;
struct CodecSpecificInfo;
struct EncodedVideoData;
struct ParsedRtpHeader;
struct VideoContentMetrics;

// The one object through which a video channel codes pictures, in both directions. Send side:
// frames pass media optimisation's drop test and are encoded; payloads reach the packetizer.
// Receive side: RTP payloads enter the jitter buffer; frames are decoded when due and reach the
// renderer; retransmission lists and key-frame requests go back. No thread of its own: the
// process thread calls Process, the decoding thread Decode, the capture thread AddVideoFrame and
// the socket thread IncomingPacket.
class VideoCodingModule : public Module {
 public:
  // Never null. The module reads the real-time clock.
  static VideoCodingModule* Create(int32_t id);
  static void Destroy(VideoCodingModule* module);
  static uint8_t NumberOfCodecs();
  static int32_t Codec(uint8_t listId, VideoCodec* codec);

  // Send side.
  virtual int32_t InitializeSender() = 0;
  virtual int32_t RegisterSendCodec(const VideoCodec* sendCodec, uint32_t numberOfCores,
                                    uint32_t maxPayloadSize) = 0;
  virtual int32_t SendCodec(VideoCodec* currentSendCodec) const = 0;
  virtual VideoCodecType SendCodec() const = 0;
  virtual int32_t RegisterExternalEncoder(VideoEncoder* externalEncoder, uint8_t payloadType,
                                          bool internalSource = false) = 0;
  virtual int32_t CodecConfigParameters(uint8_t* buffer, int32_t size) = 0;
  virtual int32_t Bitrate(uint32_t& bitrate) const = 0;
  virtual int32_t FrameRate(uint32_t& frameRate) const = 0;
  virtual int32_t SetChannelParameters(uint32_t availableBandWidth, uint8_t lossRate,
                                       uint32_t rtt) = 0;
  virtual int32_t SetReceiveChannelParameters(uint32_t rtt) = 0;
  virtual int32_t RegisterTransportCallback(VCMPacketizationCallback* transport) = 0;
  virtual int32_t RegisterSendStatisticsCallback(VCMSendStatisticsCallback* sendStats) = 0;
  virtual int32_t RegisterQMCallback(VCMQMSettingsCallback* videoQMSettings) = 0;
  virtual int32_t RegisterProtectionCallback(VCMProtectionCallback* protection) = 0;
  virtual int32_t SetVideoProtection(VCMVideoProtection videoProtection, bool enable) = 0;
  virtual int32_t AddVideoFrame(const VideoFrame& videoFrame,
                                const VideoContentMetrics* contentMetrics = nullptr,
                                const CodecSpecificInfo* codecSpecificInfo = nullptr) = 0;
  virtual int32_t IntraFrameRequest() = 0;
  virtual int32_t EnableFrameDropper(bool enable) = 0;
  virtual int32_t SentFrameCount(VCMFrameCount& frameCount) const = 0;

  // Receive side.
  virtual int32_t InitializeReceiver() = 0;
  virtual int32_t RegisterReceiveCodec(const VideoCodec* receiveCodec, int32_t numberOfCores,
                                       bool requireKeyFrame = false) = 0;
  virtual int32_t RegisterExternalDecoder(VideoDecoder* externalDecoder, uint8_t payloadType,
                                          bool internalRenderTiming) = 0;
  virtual int32_t RegisterReceiveCallback(VCMReceiveCallback* receiveCallback) = 0;
  virtual int32_t RegisterReceiveStatisticsCallback(
      VCMReceiveStatisticsCallback* receiveStats) = 0;
  virtual int32_t RegisterFrameTypeCallback(VCMFrameTypeCallback* frameTypeCallback) = 0;
  virtual int32_t RegisterFrameStorageCallback(VCMFrameStorageCallback* frameStorageCallback) = 0;
  virtual int32_t RegisterPacketRequestCallback(VCMPacketRequestCallback* callback) = 0;
  // `shieldMosaic`: a frame that must not be decoded (its decode flag is clear) asks for a key
  // frame instead of reaching the decoder.
  virtual int32_t Decode(uint16_t maxWaitTimeMs = 200, bool shieldMosaic = false) = 0;
  virtual int32_t DecodeDualFrame(uint16_t maxWaitTimeMs = 200) = 0;
  virtual int32_t DecodeFromStorage(const EncodedVideoData& frameFromStorage) = 0;
  virtual int32_t ResetDecoder() = 0;
  virtual int32_t ReceiveCodec(VideoCodec* currentReceiveCodec) const = 0;
  virtual VideoCodecType ReceiveCodec() const = 0;
  virtual int32_t IncomingPacket(const uint8_t* incomingPayload, uint32_t payloadLength,
                                 const ParsedRtpHeader& rtpInfo) = 0;
  virtual int32_t SetMinimumPlayoutDelay(uint32_t minPlayoutDelayMs) = 0;
  virtual int32_t SetRenderDelay(uint32_t timeMs) = 0;
  virtual int32_t Delay() const = 0;
  virtual int32_t ReceivedFrameCount(VCMFrameCount& frameCount) const = 0;
  virtual uint32_t DiscardedPackets() const = 0;

  // Protection.
  virtual int32_t SetSenderNackMode(SenderNackMode mode) = 0;
  virtual int32_t SetSenderReferenceSelection(bool enable) = 0;
  virtual int32_t SetSenderFEC(bool enable) = 0;
  virtual int32_t SetSenderKeyFramePeriod(uint32_t periodMs) = 0;
  virtual int32_t SetReceiverRobustnessMode(ReceiverRobustness robustnessMode,
                                            DecodeErrors errorMode) = 0;
};

}  // namespace tessaromedia
