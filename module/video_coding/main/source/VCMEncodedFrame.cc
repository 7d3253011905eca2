/*
 * Manages the payload buffer and descriptive fields of one encoded frame that can be used again
 * and again. VerifyAndAllocate makes room, UpdateCodecSpecific merges the header of each packet
 * into the codec details, and Store passes a copy on. Reset prepares the object for the next frame
 * but keeps the memory, so a reused frame allocates only when it needs more than before; Free
 * gives the memory up as well.
 */
#include "module/video_coding/main/source/VCMEncodedFrame.h"

#include <cstring>
#include <new>

#include "module/interface/EncodedVideoData.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"

namespace tessaromedia {

VCMEncodedFrame::VCMEncodedFrame() { codecSpecificInfo_.codecType = kVideoCodecUnknown; }

VCMEncodedFrame::VCMEncodedFrame(const VCMEncodedFrame& rhs)
    : tessaromedia::EncodedImage(rhs),
      renderTimeMs_(rhs.renderTimeMs_),
      payloadType_(rhs.payloadType_),
      missingFrame_(rhs.missingFrame_),
      codecSpecificInfo_(rhs.codecSpecificInfo_),
      codec_(rhs.codec_) {
  // Cleared so that this frame never holds the pointer of rhs: each destructor deletes its own
  // buffer, and a shared one would be deleted twice.
  buffer = nullptr;
  size = 0;
  length = 0;
  if (rhs.buffer != nullptr && rhs.length > 0) {
    buffer = new uint8_t[rhs.length];
    // The copy is allocated to the payload's length, not to the capacity of rhs, so it may have to
    // grow sooner than the original.
    size = rhs.length;
    std::memcpy(buffer, rhs.buffer, rhs.length);
    length = rhs.length;
  }
  fragmentation_.CopyFrom(rhs.fragmentation_);
}

VCMEncodedFrame::~VCMEncodedFrame() { Free(); }

void VCMEncodedFrame::Free() {
  // Sets the length to 0 before the buffer goes, so the frame never claims bytes it no longer has.
  Reset();
  delete[] buffer;
  buffer = nullptr;
  size = 0;
}

void VCMEncodedFrame::Reset() {
  renderTimeMs_ = -1;
  timeStamp = 0;
  payloadType_ = 0;
  frameType = kDeltaFrame;
  encodedWidth = 0;
  encodedHeight = 0;
  completeFrame = false;
  missingFrame_ = false;
  length = 0;
  codecSpecificInfo_.codecType = kVideoCodecUnknown;
  codec_ = kVideoCodecUnknown;
  decodeFlag_ = true;
  fuaFlag_ = false;
}

int32_t VCMEncodedFrame::VerifyAndAllocate(uint32_t minimumSize) {
  // Also covers a request for 0 bytes on a new frame, which succeeds with the buffer still null.
  if (minimumSize <= size) return 0;
  // The old buffer is released only after the new one exists, so on -1 the frame keeps its payload
  // and capacity.
  auto* grown = new (std::nothrow) uint8_t[minimumSize];
  if (grown == nullptr) return -1;
  if (buffer != nullptr) {
    // Copies the bytes up to length, not the whole capacity; anything written beyond length is
    // lost on growth. Pointers into the old buffer are invalid afterwards.
    std::memcpy(grown, buffer, length);
    delete[] buffer;
  }
  buffer = grown;
  size = minimumSize;
  return 0;
}

void VCMEncodedFrame::UpdateCodecSpecific(const RTPVideoHeader* header) {
  if (header == nullptr) return;
  switch (header->codec) {
    case kRTPVideoH264:
      codecSpecificInfo_.codecType = kVideoCodecH264;
      // A packet without a picture id leaves the one from an earlier packet in place.
      if (header->codecHeader.H264.pictureId != kNoPictureId) {
        codecSpecificInfo_.codecSpecific.H264.pictureId =
            static_cast<uint16_t>(header->codecHeader.H264.pictureId);
      }
      break;
    case kRTPVideoVP8: {
      CodecSpecificInfoVP8& vp8 = codecSpecificInfo_.codecSpecific.VP8;
      // The codec type doubles as the mark of a first packet. Reset sets it to unknown but leaves
      // the VP8 values, so without these defaults a frame could inherit the previous frame's
      // picture id.
      if (codecSpecificInfo_.codecType != kVideoCodecVP8) {
        // The frame's first VP8 packet.
        vp8.pictureId = -1;
        vp8.temporalIdx = 0;
        vp8.layerSync = false;
        vp8.keyIdx = -1;
        codecSpecificInfo_.codecType = kVideoCodecVP8;
      }
      const RTPVideoHeaderVP8& rtp = header->codecHeader.VP8;
      vp8.nonReference = rtp.nonReference;
      if (rtp.pictureId != kNoPictureId) vp8.pictureId = rtp.pictureId;
      // The sync bit is taken only together with a layer index, so a packet without one cannot
      // clear what an earlier packet set.
      if (rtp.temporalIdx != kNoTemporalIdx) {
        vp8.temporalIdx = rtp.temporalIdx;
        vp8.layerSync = rtp.layerSync;
      }
      if (rtp.keyIdx != kNoKeyIdx) vp8.keyIdx = static_cast<int8_t>(rtp.keyIdx);
      break;
    }
    default:
      codecSpecificInfo_.codecType = kVideoCodecUnknown;
      break;
  }
}

PayloadFrameType VCMEncodedFrame::FrameType() const { return ToPayloadFrameType(frameType); }

int32_t VCMEncodedFrame::Store(VCMFrameStorageCallback& storeCallback) const {
  EncodedVideoData frameToStore;
  frameToStore.codec = codec_;
  // A frame without payload is still handed over, with its fields but no bytes.
  if (buffer != nullptr && length > 0) {
    frameToStore.VerifyAndAllocate(length);
    std::memcpy(frameToStore.payloadData, buffer, length);
    frameToStore.payloadSize = length;
  }
  frameToStore.completeFrame = completeFrame;
  frameToStore.encodedWidth = encodedWidth;
  frameToStore.encodedHeight = encodedHeight;
  frameToStore.frameType = FrameType();
  frameToStore.missingFrame = missingFrame_;
  frameToStore.payloadType = payloadType_;
  frameToStore.renderTimeMs = renderTimeMs_;
  frameToStore.timeStamp = timeStamp;
  // frameToStore ends with this call, so the callback must not keep a reference to it.
  storeCallback.StoreReceivedFrame(frameToStore);
  return VCM_OK;
}

}  // namespace tessaromedia
