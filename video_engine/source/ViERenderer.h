#pragma once

#include <cstdint>
#include <memory>

#include "module/interface/RawVideoType.h"
#include "video_engine/source/ViEFrameCallback.h"
#include "video_engine/source/ViERender.h"

namespace tessaromedia {

class VideoFrame;
class VideoRender;
class VideoRenderCallback;
class ViEExternalRendererImpl;
class ViERenderManager;

// The consumer that connects one frame provider (a channel or a capture device) to one stream of
// a render module: tells the frame-size callback the first size and each change, and hands every
// frame to the stream's sink, which takes its buffer. Control calls from API threads,
// DeliverFrame on the provider's thread.
class ViERenderer : public ViEFrameCallback {
 public:
  // Null when the module refuses the stream.
  static std::unique_ptr<ViERenderer> CreateViERenderer(int32_t render_id, int32_t engine_id,
                                                        VideoRender& render_module,
                                                        ViERenderManager& render_manager,
                                                        uint32_t z_order, float left, float top,
                                                        float right, float bottom);
  ~ViERenderer() override;

  int32_t StartRender();
  int32_t StopRender();
  int32_t GetLastRenderedFrame(int32_t render_id, VideoFrame& video_frame);
  int32_t ConfigureRenderer(uint32_t z_order, float left, float top, float right, float bottom);
  VideoRender& RenderModule() { return render_module_; }
  int32_t EnableMirroring(int32_t render_id, bool enable, bool mirror_xaxis, bool mirror_yaxis);
  int32_t SetTimeoutImage(const VideoFrame& timeout_image, int32_t timeout_value);
  int32_t SetRenderStartImage(const VideoFrame& start_image);
  int32_t SetExternalRenderer(int32_t render_id, RawVideoType video_input_format,
                              ExternalRenderer* external_renderer);
  int32_t SetFrameSizeCallback(FrameSizeCallback callback);

  // ViEFrameCallback
  void DeliverFrame(int id, VideoFrame& video_frame, int num_csrcs = 0,
                    const uint32_t* CSRC = nullptr) override;
  void DelayChanged(int, int) override {}
  int GetPreferedFrameSettings(int&, int&, int&) override { return -1; }
  void ProviderDestroyed(int id) override;

  ViERenderer(const ViERenderer&) = delete;
  ViERenderer& operator=(const ViERenderer&) = delete;

 private:
  ViERenderer(int32_t render_id, int32_t engine_id, VideoRender& render_module,
              ViERenderManager& render_manager);
  int32_t Init(uint32_t z_order, float left, float top, float right, float bottom);

  const uint32_t render_id_;
  const int32_t engine_id_;
  VideoRender& render_module_;
  ViERenderManager& render_manager_;
  VideoRenderCallback* render_callback_ = nullptr;  // The module's; set once by Init.
  std::unique_ptr<ViEExternalRendererImpl> incoming_external_callback_;
  FrameSizeCallback frame_size_callback_ = nullptr;  // Set before the renderer is registered.
  int last_width_ = 0;   // Provider's thread.
  int last_height_ = 0;  // Provider's thread.
};

}  // namespace tessaromedia
