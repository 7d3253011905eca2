#pragma once

#include "video_engine/source/ViEPartImpl.h"
#include "video_engine/source/ViERender.h"

namespace tessaromedia {

class ViEFrameProviderBase;
class ViERenderer;

// The ViERender part of the engine object. Renderers live in the render manager; this part
// makes them, registers them with their frame providers and forwards the controls.
class ViERenderImpl : public ViEPartImpl<ViERender> {
 public:
  explicit ViERenderImpl(ViESharedData* shared_data);
  ~ViERenderImpl() override;

  // ViERender
  int RegisterVideoRenderModule(VideoRender& render_module) override;
  int DeRegisterVideoRenderModule(VideoRender& render_module) override;
  int AddRenderer(int render_id, void* window, unsigned int z_order, float left, float top,
                  float right, float bottom, FrameSizeCallback callback) override;
  int RemoveRenderer(int render_id) override;
  int StartRender(int render_id) override;
  int StopRender(int render_id) override;
  int ConfigureRender(int render_id, unsigned int z_order, float left, float top, float right,
                      float bottom) override;
  int MirrorRenderStream(int render_id, bool enable, bool mirror_xaxis,
                         bool mirror_yaxis) override;
  int AddRenderer(int render_id, RawVideoType video_input_format,
                  ExternalRenderer* renderer) override;

 private:
  // Makes the renderer and registers it with the provider of `render_id`; `setup` runs on the
  // new renderer first and refuses with its nonzero result.
  template <class Setup>
  int CreateAndRegister(int render_id, void* window, unsigned int z_order, float left, float top,
                        float right, float bottom, Setup setup);
  // `use` on the channel or frame provider of `render_id` (null when none) under the shared hold
  // of its manager.
  template <class Use>
  int WithProvider(int render_id, Use use) const;
  // The renderer's control call under a shared hold, with the texts of a missing renderer.
  template <class Use>
  int OnRenderer(int render_id, const char* function, const char* missing, Use use);
  bool RendererExists(int render_id, const char* function) const;
};

}  // namespace tessaromedia
