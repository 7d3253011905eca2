#pragma once

#include <cstdint>

namespace tessaromedia {

// The RTP video codec a received payload belongs to, as the RTP receiver writes it into the
// header's video part for the video coding module.
enum RtpVideoCodecTypes : int32_t {
  kRTPVideoGeneric = 0,
  kRTPVideoVP8 = 8,
  kRTPVideoFEC = 11,
  kRTPVideoI420 = 12,
  kRTPVideoH264 = 13,
};

constexpr uint8_t kNoTemporalIdx = 0xFF;
constexpr int16_t kNoPictureId = -1;
constexpr int16_t kNoTl0PicIdx = -1;
constexpr int32_t kNoKeyIdx = -1;

// The VP8 part of the codec header. Plain data (it lives in a union): InitRTPVideoHeaderVP8
// gives its initial values.
struct RTPVideoHeaderVP8 {
  void InitRTPVideoHeaderVP8();

  bool nonReference;          // N bit: the frame is not used as a reference
  int16_t pictureId;          // 15 bits; kNoPictureId when absent
  int16_t tl0PicIdx;          // 8 bits; kNoTl0PicIdx when absent
  uint8_t temporalIdx;        // kNoTemporalIdx when absent
  bool layerSync;             // Y bit
  int32_t keyIdx;             // 5 bits; kNoKeyIdx when absent
  int32_t partitionId;        // receive side
  bool beginningOfPartition;  // receive side
  int32_t frameWidth;         // receive side, key frames
  int32_t frameHeight;        // receive side, key frames
};

// The H.264 part of the codec header. InitRTPVideoHeaderH264 leaves `marker` as it is.
struct RTPVideoHeaderH264 {
  void InitRTPVideoHeaderH264();

  bool marker;      // the payload belongs to the last NAL unit of the picture (the RTP marker)
  bool secondFlag;  // carried through; nothing reads it
  int16_t pictureId;
};

union RTPVideoTypeHeader {
  RTPVideoHeaderVP8 VP8;
  RTPVideoHeaderH264 H264;
};

// The video part of an RTP header. Plain data; ParsedRtpHeader clears it with the rest.
struct RTPVideoHeader {
  uint16_t width;  // encoded size of a key frame, 0 when unknown
  uint16_t height;
  bool isFirstPacket;
  uint8_t simulcastIdx;
  RtpVideoCodecTypes codec;
  RTPVideoTypeHeader codecHeader;
};

inline void RTPVideoHeaderVP8::InitRTPVideoHeaderVP8() {
  nonReference = false;
  pictureId = kNoPictureId;
  tl0PicIdx = kNoTl0PicIdx;
  temporalIdx = kNoTemporalIdx;
  layerSync = false;
  keyIdx = kNoKeyIdx;
  partitionId = 0;
  beginningOfPartition = false;
  frameWidth = 0;
  frameHeight = 0;
}

inline void RTPVideoHeaderH264::InitRTPVideoHeaderH264() {
  secondFlag = false;
  pictureId = kNoPictureId;
}

}  // namespace tessaromedia
