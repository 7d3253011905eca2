#pragma once

#include <cstdint>

namespace tessaromedia {

// A view of an I420 picture whose planes lie elsewhere (a camera's picture buffer); each plane's
// rows are `*_pitch` bytes apart.
struct VideoFrameI420 {
  uint8_t* y_plane = nullptr;
  uint8_t* u_plane = nullptr;
  uint8_t* v_plane = nullptr;
  int32_t y_pitch = 0;
  int32_t u_pitch = 0;
  int32_t v_pitch = 0;
  uint16_t width = 0;
  uint16_t height = 0;
};

}  // namespace tessaromedia
