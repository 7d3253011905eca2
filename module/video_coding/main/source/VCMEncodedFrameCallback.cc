/*
 * Passes encoder output on to the packetizer and keeps the sums for one picture. Encoded runs once
 * for each payload and adds to the sums when the send succeeds; PictureEncoded then closes the
 * picture, clears the sums and reports them. A transport must be set first, otherwise Encoded
 * returns VCM_UNINITIALIZED and counts nothing.
 */
#include "module/video_coding/main/source/VCMEncodedFrameCallback.h"

#include "module/interface/RTPFragmentationHeader.h"
#include "module/interface/RTPVideoHeader.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "module/video_coding/main/source/CodecSpecificInfo.h"
#include "module/video_coding/main/source/VCMMediaOptimization.h"

namespace tessaromedia {

namespace {

// The header's codec part from the encoder's details; false when there is none.
bool FillVideoHeader(const CodecSpecificInfo* info, RTPVideoHeader& header) {
  if (info == nullptr) return false;
  switch (info->codecType) {
    case kVideoCodecVP8: {
      const CodecSpecificInfoVP8& vp8 = info->codecSpecific.VP8;
      RTPVideoHeaderVP8& out = header.codecHeader.VP8;
      // Run before the fields are copied, as initialising afterwards would overwrite them.
      out.InitRTPVideoHeaderVP8();
      out.pictureId = vp8.pictureId;
      out.nonReference = vp8.nonReference;
      out.temporalIdx = vp8.temporalIdx;
      out.layerSync = vp8.layerSync;
      out.tl0PicIdx = static_cast<int16_t>(vp8.tl0PicIdx);
      out.keyIdx = vp8.keyIdx;
      // The simulcast index belongs to the general header, not to its VP8 part.
      header.simulcastIdx = vp8.simulcastIdx;
      header.codec = kRTPVideoVP8;
      return true;
    }
    case kVideoCodecH264: {
      const CodecSpecificInfoH264& h264 = info->codecSpecific.H264;
      RTPVideoHeaderH264& out = header.codecHeader.H264;
      out.InitRTPVideoHeaderH264();
      out.pictureId = static_cast<int16_t>(h264.pictureId);
      out.secondFlag = h264.secondFlag;
      out.marker = h264.lastUnit;
      header.codec = kRTPVideoH264;
      return true;
    }
    default:
      return false;
  }
}

// Golden frames count as key here, so a delta payload that follows one does not replace the
// picture's kind.
bool IsKey(PayloadFrameType type) { return type == kVideoFrameKey || type == kVideoFrameGolden; }

}  // namespace

int32_t VCMEncodedFrameCallback::SetTransportCallback(VCMPacketizationCallback* transport) {
  sendCallback_ = transport;
  return 0;
}

int32_t VCMEncodedFrameCallback::Encoded(EncodedImage& encodedImage,
                                         const CodecSpecificInfo* codecSpecificInfo,
                                         const RTPFragmentationHeader* fragmentation) {
  const PayloadFrameType frameType = ToPayloadFrameType(encodedImage.frameType);
  if (sendCallback_ == nullptr) return VCM_UNINITIALIZED;

  RTPVideoHeader header{};
  const bool hasHeader = FillVideoHeader(codecSpecificInfo, header);
  // SendData is given an object rather than a pointer, so an empty one takes the place of a null
  // fragmentation.
  const RTPFragmentationHeader empty;
  const int32_t sent = sendCallback_->SendData(
      frameType, payloadType_, encodedImage.timeStamp, encodedImage.buffer, encodedImage.length,
      fragmentation != nullptr ? *fragmentation : empty, hasHeader ? &header : nullptr);
  // A refused payload is not counted, but payloads of the same picture sent earlier stay in the
  // sums and are still reported.
  if (sent < 0) return sent;

  encodedBytes_ = encodedImage.length;
  // Payloads of 1000 (delta), 4000 (key) and 500 (delta) bytes end as one key picture of 5500
  // bytes, while encodedBytes_ holds 500.
  pictureBytes_ += encodedImage.length;
  // A picture is a key picture when any of its payloads is.
  if (!pictureSent_ || IsKey(frameType)) pictureType_ = frameType;
  pictureSent_ = true;
  return 0;
}

int32_t VCMEncodedFrameCallback::PictureEncoded() {
  // With no payload sent there is no picture to report, and the drop question is not asked either.
  if (!pictureSent_) return 0;
  // The sums are copied and cleared before the check for media optimisation, so the next picture
  // starts from zero even when there is nobody to report to.
  const uint32_t bytes = pictureBytes_;
  const PayloadFrameType type = pictureType_;
  pictureBytes_ = 0;
  pictureType_ = kVideoFrameDelta;
  pictureSent_ = false;
  if (mediaOpt_ == nullptr) return 0;
  mediaOpt_->UpdateWithEncodedData(bytes, type);
  // Asked after the report, and only for encoders with an internal source; for others the answer
  // is 0.
  if (internalSource_) return mediaOpt_->DropFrame() ? 1 : 0;
  return 0;
}

}  // namespace tessaromedia
