/*
 * Delivers each rendered frame to the application's renderer in the format that was chosen for it.
 * SetViEExternalRenderer must have stored a renderer before the first RenderFrame, which calls it
 * without a check. A frame is tested, converted if needed, announced when its size is new, and
 * then delivered with its own timestamps. A frame that fails a test or a conversion returns -1
 * before the renderer hears of it.
 */
#include "video_engine/source/ViEExternalRendererImpl.h"

#include "module/videojpegyuv/source/YuvHelpers.h"
#include "video_engine/source/ViERender.h"

namespace tessaromedia {

// The renderer is kept as a bare pointer that nothing here frees, so it has to outlive the frames
// delivered to it.
int ViEExternalRendererImpl::SetViEExternalRenderer(ExternalRenderer* external_renderer,
                                                   RawVideoType video_input_format) {
  external_renderer_ = external_renderer;
  external_renderer_format_ = video_input_format;
  return 0;
}

int32_t ViEExternalRendererImpl::RenderFrame(uint32_t stream_id, VideoFrame& video_frame) {
  // Every conversion below reads a whole picture of the frame's size.
  if (!HoldsI420Picture(video_frame)) return -1;
  const VideoType type = RawVideoTypeToCommonVideoVideoType(external_renderer_format_);
  const int32_t buffer_size =
      CalcBufferSize(type, video_frame.Width(), static_cast<int32_t>(video_frame.Height()));
  // Must come before the cast below, which would turn -1 into a request for 4294967295 bytes.
  if (buffer_size <= 0) return -1;
  converted_frame_.VerifyAndAllocate(static_cast<uint32_t>(buffer_size));

  const int width = static_cast<int>(video_frame.Width());
  const int height = static_cast<int>(video_frame.Height());
  VideoFrame* out_frame = &converted_frame_;
  int converted = 0;
  switch (external_renderer_format_) {
    case kVideoI420:
      // I420 goes out in the frame's own buffer, without a copy.
      out_frame = &video_frame;
      break;
    case kVideoRGB565:
      converted = ConvertI420ToRGB565(video_frame.Buffer(), converted_frame_.Buffer(), width, height);
      break;
    case kVideoARGB4444:
      converted = ConvertI420ToARGB4444(video_frame.Buffer(), converted_frame_.Buffer(), width,
                                        height, 0);
      break;
    case kVideoARGB1555:
      converted = ConvertI420ToARGB1555(video_frame.Buffer(), converted_frame_.Buffer(), width,
                                        height, 0);
      break;
    default:
      converted = ConvertFromI420(video_frame.Buffer(), width, type, 0, width, height,
                                  converted_frame_.Buffer());
      break;
  }
  if (converted != 0) return -1;

  // The remembered size starts at 0 x 0, so the first frame also announces its size, and does so
  // before its bytes arrive.
  if (external_renderer_width_ != video_frame.Width() ||
      external_renderer_height_ != video_frame.Height()) {
    external_renderer_width_ = video_frame.Width();
    external_renderer_height_ = video_frame.Height();
    external_renderer_->FrameSizeChange(external_renderer_width_, external_renderer_height_,
                                        stream_id);
  }
  // No length is set on converted_frame_ here, so the computed size stands for it.
  const int delivered_size =
      out_frame == &video_frame ? static_cast<int>(video_frame.Length()) : buffer_size;
  external_renderer_->DeliverFrame(out_frame->Buffer(), delivered_size, video_frame.TimeStamp(),
                                   video_frame.RenderTimeMs());
  return 0;
}

}  // namespace tessaromedia
