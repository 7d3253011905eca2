#pragma once

#include <cstdint>
#include <vector>

#include "module/interface/VideoFrame.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"

// Fixtures of the file interface's tests.
namespace vietest {

// Synthetic picture `index` of `width` x `height` in `frame`, with a render time 100 ms per index
// after 5 s and the matching 90 kHz timestamp.
inline void FileTestPicture(tessaromedia::VideoFrame& frame, uint32_t width, uint32_t height,
                            uint32_t index) {
  const testbed::SyntheticPictureSource source(width, height);
  const std::vector<uint8_t> picture = source.Picture(index);
  frame.CopyFrame(static_cast<uint32_t>(picture.size()), picture.data());
  frame.SetWidth(width);
  frame.SetHeight(height);
  frame.SetRenderTime(5000 + 100 * static_cast<int64_t>(index));
  frame.SetTimeStamp(90 * static_cast<uint32_t>(frame.RenderTimeMs()));
}

}  // namespace vietest
