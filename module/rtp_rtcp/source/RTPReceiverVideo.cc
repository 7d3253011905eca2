#include "module/rtp_rtcp/source/RTPReceiverVideo.h"

#include "module/interface/ParsedRtpHeader.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {
constexpr uint32_t kDropTraceInterval = 500;
}  // namespace

RTPReceiverVideo::RTPReceiverVideo(int32_t id, RemoteBitrateEstimator* remoteBitrate)
    : id_(id), remoteBitrate_(remoteBitrate) {}

RTPReceiverVideo::~RTPReceiverVideo() = default;

ModuleRTPUtility::Payload* RTPReceiverVideo::RegisterReceiveVideoPayload(const char payloadName[32],
                                                                         int8_t payloadType,
                                                                         uint32_t maxRate) {
  (void)payloadType;
  return ModuleRTPUtility::NewVideoPayload(payloadName, maxRate, /*fecAllowed=*/true);
}

int32_t RTPReceiverVideo::ParseVideoCodecSpecific(ParsedRtpHeader* rtpHeader,
                                                  const uint8_t* payloadData,
                                                  uint16_t payloadDataLength,
                                                  RtpVideoCodecKind videoType, bool isRED,
                                                  const uint8_t* incomingRtpPacket,
                                                  uint16_t incomingRtpPacketSize, int64_t nowMS) {
  (void)payloadData;
  (void)isRED;
  (void)incomingRtpPacket;
  (void)incomingRtpPacketSize;
  (void)nowMS;
  (void)remoteBitrate_;
  // Once, then every few hundred packets: a video stream would flood the trace.
  if (droppedPackets_.fetch_add(1) % kDropTraceInterval != 0) return -1;
  Trace::Add(kLevelWarning, kModuleRtpRtcp, id_,
             "video payload type %d (kind %d, %u bytes) dropped: video payloads are not "
             "available yet",
             rtpHeader->payloadType, videoType, payloadDataLength);
  return -1;
}

int32_t RTPReceiverVideo::ReceiveRecoveredPacket(ParsedRtpHeader* rtpHeader,
                                                 const uint8_t* payloadData,
                                                 uint16_t payloadDataLength) {
  return ParseVideoCodecSpecific(rtpHeader, payloadData, payloadDataLength, kRtpGenericVideo, false,
                                 nullptr, 0, 0);
}

}  // namespace tessaromedia
