#include "module/rtp_rtcp/source/RTPSenderVideo.h"

#include "module/rtp_rtcp/source/RTPSenderAccess.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {
constexpr uint16_t kFecOverhead = 18 + 1;  // FEC header and the RED header byte
constexpr uint16_t kIntraRequestLength = 8;
constexpr uint8_t kIntraRequestType = 192;
}  // namespace

RTPSenderVideo::RTPSenderVideo(int32_t id, RtpClock& clock, RTPSenderAccess& rtpSender)
    : id_(id),
      rtpSender_(rtpSender),
      sendVideoCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      fecOverheadRate_(clock),
      videoBitrate_(clock) {}

RTPSenderVideo::~RTPSenderVideo() = default;

int32_t RTPSenderVideo::RegisterVideoPayload(const char payloadName[32], int8_t payloadType,
                                             uint32_t maxBitRate,
                                             ModuleRTPUtility::Payload*& payload) {
  (void)payloadType;
  payload = ModuleRTPUtility::NewVideoPayload(payloadName, maxBitRate, /*fecAllowed=*/false);
  return payload != nullptr ? 0 : -1;
}

void RTPSenderVideo::SetVideoCodecType(RtpVideoCodecKind type) {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  videoType_ = type;
}

RtpVideoCodecKind RTPSenderVideo::VideoCodecType() const {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  return videoType_;
}

void RTPSenderVideo::SetMaxConfiguredBitrate(uint32_t maxBitrate) {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  maxBitrate_ = maxBitrate;
}

uint32_t RTPSenderVideo::MaxConfiguredBitrate() const {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  return maxBitrate_;
}

int32_t RTPSenderVideo::SendVideo(RtpVideoCodecKind videoType, PayloadFrameType frameType,
                                  int8_t payloadType, uint32_t captureTimeStamp,
                                  const uint8_t* payloadData, uint32_t payloadSize,
                                  const RTPFragmentationHeader* fragmentation,
                                  const RTPVideoTypeHeader* rtpTypeHdr) {
  (void)videoType;
  (void)frameType;
  (void)captureTimeStamp;
  (void)payloadData;
  (void)fragmentation;
  (void)rtpTypeHdr;
  Trace::Add(kLevelError, kModuleRtpRtcp, id_,
             "SendVideo(payloadType:%d size:%u): video payloads are not available yet", payloadType,
             payloadSize);
  return -1;
}

int32_t RTPSenderVideo::SendIntraRequestPacket() {
  uint8_t data[kIntraRequestLength];
  data[0] = 0x80;
  data[1] = kIntraRequestType;
  data[2] = 0;
  data[3] = 1;  // one word after the header
  ModuleRTPUtility::WriteUInt32BigEndian(data + 4, rtpSender_.SSRC());
  return rtpSender_.SendPacketToNetwork(data, 0, kIntraRequestLength, kStorageNoResend);
}

int32_t RTPSenderVideo::SetGenericFECStatus(bool enable, uint8_t payloadTypeRED,
                                            uint8_t payloadTypeFEC) {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  fecEnabled_ = enable;
  payloadTypeRED_ = static_cast<int8_t>(payloadTypeRED);
  payloadTypeFEC_ = static_cast<int8_t>(payloadTypeFEC);
  deltaFecParams_ = FecParameters{};
  keyFecParams_ = FecParameters{};
  return 0;
}

int32_t RTPSenderVideo::GenericFECStatus(bool& enable, uint8_t& payloadTypeRED,
                                         uint8_t& payloadTypeFEC) const {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  enable = fecEnabled_;
  payloadTypeRED = static_cast<uint8_t>(payloadTypeRED_);
  payloadTypeFEC = static_cast<uint8_t>(payloadTypeFEC_);
  return 0;
}

int32_t RTPSenderVideo::SetFecParameters(const FecParameters* deltaParams,
                                         const FecParameters* keyParams) {
  if (deltaParams == nullptr || keyParams == nullptr) return -1;
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  deltaFecParams_ = *deltaParams;
  keyFecParams_ = *keyParams;
  return 0;
}

uint16_t RTPSenderVideo::FecPacketOverhead() const {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  return fecEnabled_ ? kFecOverhead : 0;
}

uint8_t RTPSenderVideo::SelectiveRetransmissions() const {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  return retransmissionSettings_;
}

int32_t RTPSenderVideo::SetSelectiveRetransmissions(uint8_t settings) {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  retransmissionSettings_ = settings;
  return 0;
}

uint32_t RTPSenderVideo::VideoBitrate() const {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  return videoBitrate_.BitrateLast();
}

uint32_t RTPSenderVideo::FecOverheadBitrate() const {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  return fecOverheadRate_.BitrateLast();
}

void RTPSenderVideo::ProcessBitrate() {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  videoBitrate_.ProcessRates();
  fecOverheadRate_.ProcessRates();
}

}  // namespace tessaromedia
