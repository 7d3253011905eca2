#pragma once

#include <algorithm>
#include <cstdint>

#include "module/interface/CodecInst.h"
#include "module/interface/RTPFragmentationHeader.h"
#include "module/interface/VideoCodec.h"

namespace tessaromedia {

// One encoded picture between the video coding module and its users, owning its payload (an
// array allocation that only grows). Not copyable: the payload has one owner.
struct EncodedVideoData {
  EncodedVideoData() = default;
  ~EncodedVideoData() { delete[] payloadData; }

  EncodedVideoData(const EncodedVideoData&) = delete;
  EncodedVideoData& operator=(const EncodedVideoData&) = delete;

  // Grows the payload to `size` bytes, keeping the bytes in use; nothing when it is large enough.
  void VerifyAndAllocate(uint32_t size) {
    if (bufferSize >= size) return;
    auto* grown = new uint8_t[size];
    if (payloadData != nullptr) std::copy_n(payloadData, std::min(payloadSize, bufferSize), grown);
    delete[] payloadData;
    payloadData = grown;
    bufferSize = size;
  }

  uint8_t payloadType = 0;
  uint32_t timeStamp = 0;  // 90 kHz
  int64_t renderTimeMs = 0;
  uint32_t encodedWidth = 0;
  uint32_t encodedHeight = 0;
  bool completeFrame = false;
  bool missingFrame = false;
  uint8_t* payloadData = nullptr;  // owned, new[]
  uint32_t payloadSize = 0;        // bytes in use
  uint32_t bufferSize = 0;         // bytes allocated
  RTPFragmentationHeader fragmentationHeader;
  PayloadFrameType frameType = kVideoFrameDelta;
  VideoCodecType codec = kVideoCodecUnknown;
};

}  // namespace tessaromedia
