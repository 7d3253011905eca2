#pragma once

#include <cstdint>

#include "module/interface/CodecInst.h"
#include "module/interface/EncodedImage.h"
#include "module/interface/RTPFragmentationHeader.h"
#include "module/interface/RTPVideoHeader.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "module/video_coding/main/source/CodecSpecificInfo.h"

namespace tessaromedia {


// An encoded video frame as the decoder gets it: the encoded image (payload, timestamp, size,
// kind, complete flag) with its render time, payload type, codec details and two flags: the
// decode flag (false: the decode step must skip the frame and ask for a key frame) and the FU-A
// flag (the frame holds H.264 FU-A units). Owns its payload buffer, which only grows.
// Not thread-safe.
class VCMEncodedFrame : protected EncodedImage {
 public:
  VCMEncodedFrame();
  // Copies the image, its bytes and the frame's fields; the decode and FU-A flags start afresh.
  VCMEncodedFrame(const VCMEncodedFrame& rhs);
  VCMEncodedFrame& operator=(const VCMEncodedFrame&) = delete;
  ~VCMEncodedFrame();

  // Reset, then releases the payload buffer.
  void Free();
  // Everything but the buffer (and its size) back to a new frame's values.
  void Reset();

  // Grows the buffer to exactly `minimumSize` when it is smaller, keeping its bytes. 0, or -1
  // when the memory is refused.
  int32_t VerifyAndAllocate(uint32_t minimumSize);

  // Takes the codec details of one packet's RTP video header (null changes nothing).
  void UpdateCodecSpecific(const RTPVideoHeader* header);

  // Hands a copy of the frame to `storeCallback`; 0 whatever it answers.
  int32_t Store(VCMFrameStorageCallback& storeCallback) const;

  const uint8_t* Buffer() const { return buffer; }
  uint32_t Length() const { return length; }
  uint32_t Size() const { return size; }
  uint32_t TimeStamp() const { return timeStamp; }
  uint8_t PayloadType() const { return payloadType_; }
  bool Complete() const { return completeFrame; }
  bool MissingFrame() const { return missingFrame_; }
  PayloadFrameType FrameType() const;
  int64_t RenderTimeMs() const { return renderTimeMs_; }
  void SetRenderTime(int64_t renderTimeMs) { renderTimeMs_ = renderTimeMs; }
  void SetEncodedSize(uint32_t width, uint32_t height) {
    encodedWidth = width;
    encodedHeight = height;
  }
  uint32_t EncodedWidth() const { return encodedWidth; }
  uint32_t EncodedHeight() const { return encodedHeight; }
  VideoCodecType Codec() const { return codec_; }
  const CodecSpecificInfo* CodecSpecific() const { return &codecSpecificInfo_; }
  const RTPFragmentationHeader* FragmentationHeader() const { return &fragmentation_; }
  void SetDecodeFlag(bool decode) { decodeFlag_ = decode; }
  bool GetDecodeFlag() const { return decodeFlag_; }
  void SetFuaFlag(bool fua) { fuaFlag_ = fua; }
  bool GetFuaFlag() const { return fuaFlag_; }
  // The image as the decoder reads it.
  const tessaromedia::EncodedImage& EncodedImage() const { return *this; }

 protected:
  int64_t renderTimeMs_ = -1;
  uint8_t payloadType_ = 0;
  bool missingFrame_ = false;
  CodecSpecificInfo codecSpecificInfo_{};
  VideoCodecType codec_ = kVideoCodecUnknown;
  RTPFragmentationHeader fragmentation_;
  bool decodeFlag_ = true;
  bool fuaFlag_ = false;
};

// The low 32 bits of a millisecond time, for traces.
inline uint32_t MaskWord64ToUWord32(int64_t value) {
  return static_cast<uint32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
}

}  // namespace tessaromedia
