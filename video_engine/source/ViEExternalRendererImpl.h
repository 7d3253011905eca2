#pragma once

#include <cstdint>

#include "module/interface/RawVideoType.h"
#include "module/interface/VideoFrame.h"
#include "module/video_render/main/source/VideoRender.h"

namespace tessaromedia {

class ExternalRenderer;

// The sink that hands a render stream's frames to an application's ExternalRenderer: I420 as
// it comes, or converted to the renderer's format; the renderer is told each new picture size.
// On the render stream's thread.
class ViEExternalRendererImpl : public VideoRenderCallback {
 public:
  ViEExternalRendererImpl() = default;

  int SetViEExternalRenderer(ExternalRenderer* external_renderer, RawVideoType video_input_format);

  // VideoRenderCallback
  int32_t RenderFrame(uint32_t stream_id, VideoFrame& video_frame) override;

 private:
  ExternalRenderer* external_renderer_ = nullptr;
  RawVideoType external_renderer_format_ = kVideoUnknown;
  uint32_t external_renderer_width_ = 0;
  uint32_t external_renderer_height_ = 0;
  VideoFrame converted_frame_;
};

}  // namespace tessaromedia
