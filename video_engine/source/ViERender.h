#pragma once

#include <cstdint>

#include "module/interface/RawVideoType.h"

namespace tessaromedia {

class VideoEngine;
class VideoRender;

// Told the size of a renderer's pictures: with the first frame and on each change, on the frame
// provider's thread. The result is not read.
using FrameSizeCallback = int32_t (*)(uint32_t width, uint32_t height, uint32_t render_id);

// A receiver of rendered frames that the application implements itself. Called on the render
// stream's thread; results are not read.
class ExternalRenderer {
 public:
  // `number_of_streams` carries the stream id.
  virtual int FrameSizeChange(unsigned int width, unsigned int height,
                              unsigned int number_of_streams) = 0;
  virtual int DeliverFrame(unsigned char* buffer, int buffer_size, uint32_t time_stamp,
                           int64_t render_time) = 0;

 protected:
  virtual ~ExternalRenderer() = default;
};

// The render sub-interface of the video engine: shows a channel's decoded frames, or a capture
// device's frames, in a window (a UIView*) or hands them to an external renderer. Render ids 0 to
// 255 name channels, others capture devices. Operations return 0 or -1 with a last error
// (ViEErrors.h); any thread.
class ViERender {
 public:
  // The engine's part with one more reference; null for a null engine.
  static ViERender* GetInterface(VideoEngine* video_engine);

  // Gives one reference back: the count left, or -1 when none was held.
  virtual int Release() = 0;

  virtual int RegisterVideoRenderModule(VideoRender& render_module) = 0;
  virtual int DeRegisterVideoRenderModule(VideoRender& render_module) = 0;
  // The rectangle is a share of the window (0 to 1); `callback` (may be null) is told the
  // picture size of a channel's renderer.
  virtual int AddRenderer(int render_id, void* window, unsigned int z_order, float left,
                          float top, float right, float bottom,
                          FrameSizeCallback callback = nullptr) = 0;
  virtual int RemoveRenderer(int render_id) = 0;
  virtual int StartRender(int render_id) = 0;
  virtual int StopRender(int render_id) = 0;
  virtual int ConfigureRender(int render_id, unsigned int z_order, float left, float top,
                              float right, float bottom) = 0;
  virtual int MirrorRenderStream(int render_id, bool enable, bool mirror_xaxis,
                                 bool mirror_yaxis) = 0;
  // `video_input_format` one of the raw video types 0-3 and 5-9.
  virtual int AddRenderer(int render_id, RawVideoType video_input_format,
                          ExternalRenderer* renderer) = 0;

 protected:
  ViERender() = default;
  virtual ~ViERender() = default;
};

}  // namespace tessaromedia
