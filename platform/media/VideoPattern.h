#pragma once

#include <cstdint>
#include <vector>

namespace platform::media {

// The virtual camera's own picture when it has no video file: the camera's colour bars with a
// soft bright square that moves a few pixels per frame, and the frame's number written into the
// top-left corner as 16 black or white 8 x 8 luma blocks (most significant bit first), so that a
// receiver can tell which frame it got and in which order. I420, Y then U then V, chroma planes
// of ((width + 1) / 2) x ((height + 1) / 2).
std::vector<uint8_t> VideoPatternFrame(int width, int height,
                                       const std::vector<uint32_t>& barColours, uint32_t number);

// Writes `number` into the 16 blocks of an I420 luma plane (rows `yStride` bytes apart) of at
// least 128 x 8 pixels.
void StampFrameNumber(uint8_t* y, int yStride, int width, int height, uint16_t number);
// Reads a number written by StampFrameNumber, judging each block by its centre pixel.
uint16_t ReadFrameNumber(const uint8_t* y, int yStride);

}  // namespace platform::media
