/*
 * Forwards one render stream's control calls and frames to a render module, keyed by the stream's
 * id. The factory builds the object and opens the stream in one go, so a renderer it hands out has
 * a sink in render_callback_, which DeliverFrame uses without a check. Frames go straight to that
 * sink, while the control calls go to the module itself. The destructor closes the stream, and
 * ProviderDestroyed gets there through the manager that owns the renderer.
 */
#include "video_engine/source/ViERenderer.h"

#include "module/interface/VideoFrame.h"
#include "module/video_render/main/source/VideoRender.h"
#include "video_engine/source/ViEExternalRendererImpl.h"
#include "video_engine/source/ViERenderManager.h"

namespace tessaromedia {

std::unique_ptr<ViERenderer> ViERenderer::CreateViERenderer(
    int32_t render_id, int32_t engine_id, VideoRender& render_module,
    ViERenderManager& render_manager, uint32_t z_order, float left, float top, float right,
    float bottom) {
  // The constructor is private, which rules out std::make_unique here.
  std::unique_ptr<ViERenderer> renderer(
      new ViERenderer(render_id, engine_id, render_module, render_manager));
  // On failure the unique_ptr destroys the renderer while render_callback_ is still null, so the
  // destructor does not ask the module to delete a stream it never made.
  if (renderer->Init(z_order, left, top, right, bottom) != 0) return nullptr;
  return renderer;
}

ViERenderer::ViERenderer(int32_t render_id, int32_t engine_id, VideoRender& render_module,
                         ViERenderManager& render_manager)
    : render_id_(static_cast<uint32_t>(render_id)),
      engine_id_(engine_id),
      render_module_(render_module),
      render_manager_(render_manager),
      incoming_external_callback_(std::make_unique<ViEExternalRendererImpl>()) {}

ViERenderer::~ViERenderer() {
  // This body runs before the members are destroyed, so incoming_external_callback_, which the
  // module was given as a raw pointer, still exists while the stream is deleted.
  if (render_callback_ != nullptr) render_module_.DeleteIncomingRenderStream(render_id_);
}

int32_t ViERenderer::Init(uint32_t z_order, float left, float top, float right, float bottom) {
  render_callback_ =
      render_module_.AddIncomingRenderStream(render_id_, z_order, left, top, right, bottom);
  return render_callback_ != nullptr ? 0 : -1;
}

int32_t ViERenderer::StartRender() { return render_module_.StartRender(render_id_); }

int32_t ViERenderer::StopRender() { return render_module_.StopRender(render_id_); }

int32_t ViERenderer::GetLastRenderedFrame(int32_t render_id, VideoFrame& video_frame) {
  return render_module_.GetLastRenderedFrame(static_cast<uint32_t>(render_id), video_frame);
}

int32_t ViERenderer::ConfigureRenderer(uint32_t z_order, float left, float top, float right,
                                       float bottom) {
  return render_module_.ConfigureRenderer(render_id_, z_order, left, top, right, bottom);
}

int32_t ViERenderer::EnableMirroring(int32_t render_id, bool enable, bool mirror_xaxis,
                                     bool mirror_yaxis) {
  return render_module_.MirrorRenderStream(render_id, enable, mirror_xaxis, mirror_yaxis);
}

int32_t ViERenderer::SetTimeoutImage(const VideoFrame& timeout_image, int32_t timeout_value) {
  return render_module_.SetTimeoutImage(render_id_, timeout_image,
                                        static_cast<uint32_t>(timeout_value));
}

int32_t ViERenderer::SetRenderStartImage(const VideoFrame& start_image) {
  return render_module_.SetStartImage(render_id_, start_image);
}

int32_t ViERenderer::SetExternalRenderer(int32_t render_id, RawVideoType video_input_format,
                                         ExternalRenderer* external_renderer) {
  if (incoming_external_callback_ == nullptr) return -1;
  // The wrapper gets its target and format before the module gets the wrapper, so a first frame
  // cannot find it unset.
  incoming_external_callback_->SetViEExternalRenderer(external_renderer, video_input_format);
  return render_module_.AddExternalRenderCallback(static_cast<uint32_t>(render_id),
                                                  incoming_external_callback_.get());
}

int32_t ViERenderer::SetFrameSizeCallback(FrameSizeCallback callback) {
  frame_size_callback_ = callback;
  return 0;
}

void ViERenderer::DeliverFrame(int, VideoFrame& video_frame, int, const uint32_t*) {
  const int width = static_cast<int>(video_frame.Width());
  const int height = static_cast<int>(video_frame.Height());
  // Both sizes start at 0, so a first 640x480 frame is announced, a second one is not, and a
  // change to 640x360 is announced again, each time before the frame is rendered.
  if (width != last_width_ || height != last_height_) {
    last_width_ = width;
    last_height_ = height;
    if (frame_size_callback_ != nullptr) {
      frame_size_callback_(video_frame.Width(), video_frame.Height(), render_id_);
    }
  }
  render_callback_->RenderFrame(render_id_, video_frame);
}

// The renderer is gone once the manager's call returns, so nothing added after it may touch a
// member.
void ViERenderer::ProviderDestroyed(int) {
  // Deletes this renderer.
  render_manager_.RemoveRenderStream(static_cast<int32_t>(render_id_));
}

}  // namespace tessaromedia
