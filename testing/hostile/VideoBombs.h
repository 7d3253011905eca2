#pragma once

#include <cstdint>
#include <vector>

namespace testbed {

// Small coded video frames that claim huge pictures.

// Writes bits most significant first, and the exponential-Golomb codes of H.264's headers.
class BitWriter {
 public:
  void Bits(uint32_t value, int count);
  void Ue(uint32_t value);
  void Se(int32_t value);
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  void Bit(uint32_t bit);
  std::vector<uint8_t> bytes_;
  int count_ = 0;
};

// An H.264 Baseline sequence parameter set (the bytes after its NAL header) for a picture of
// `widthMbs` × `heightMbs` macroblocks, level 3.0, one reference frame, picture order type 2.
std::vector<uint8_t> H264BaselineSps(uint32_t widthMbs, uint32_t heightMbs);

// The NAL units (each with its header, without start codes) of an IDR picture claiming
// `widthMbs` × `heightMbs` macroblocks: the parameter set above, a picture parameter set and an
// IDR slice whose data ends after one macroblock, which libavcodec conceals over the whole
// picture. 512 × 272 (level 6.2's largest) takes some 400 bytes.
std::vector<std::vector<uint8_t>> H264IdrClaiming(uint32_t widthMbs, uint32_t heightMbs);

// Rewrites the size a VP8 key frame's header names (bytes 6 to 9, 14 bits a side).
void ClaimVp8KeyFrameSize(std::vector<uint8_t>& keyFrame, uint16_t width, uint16_t height);

}  // namespace testbed
