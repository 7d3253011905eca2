/*
 * Passes the pictures of one render stream to the display view's helper, together with the size
 * they were delivered in. A frame enters through RenderFrame, which first brings the stored size
 * up to date and then delivers the buffer with that size. The stream's rectangle is kept apart
 * from the picture size and is only reported back. The view may be absent or replaced at any time,
 * so each access to it is made under the owner's lock. Methods here call each other with that lock
 * held, which therefore has to be re-entrant.
 */
#include "module/video_render/main/source/ios/VideoChannelNSOpenGL.h"

#include "module/interface/VideoFrame.h"
#include "module/video_render/main/source/ios/ECIOSDisplay.h"
#include "module/video_render/main/source/ios/VideoRenderNSGLManager.h"
#include "module/video_render/main/source/ios/opengles_display.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

VideoChannelNSOpenGL::VideoChannelNSOpenGL(std::shared_ptr<ECIOSDisplay> displayView, int32_t id,
                                           VideoRenderNSGLManager& owner)
    : displayView_(std::move(displayView)), id_(id), owner_(owner) {}

VideoChannelNSOpenGL::~VideoChannelNSOpenGL() = default;

// The lock is held from the size check to the delivery, so no other call can change the size
// between them and have the buffer read with the wrong dimensions.
int32_t VideoChannelNSOpenGL::RenderFrame(uint32_t /*streamId*/, VideoFrame& videoFrame) {
  CriticalSectionScoped hold(owner_.Lock());
  Trace::Add(kLevelStream, kModuleVideoRenderer, id_,
             "RenderFrame _width = %d,videoFrame.Width = %d,_height = %d,videoFrame.Height = %d",
             width_, static_cast<int>(videoFrame.Width()), height_,
             static_cast<int>(videoFrame.Height()));
  // The size must be stored before delivery, because DeliverFrame takes it from the members and
  // not from the frame. After 640 by 480, a frame of 320 by 240 updates both members first.
  if (width_ != static_cast<int32_t>(videoFrame.Width()) ||
      height_ != static_cast<int32_t>(videoFrame.Height())) {
    if (FrameSizeChange(static_cast<int32_t>(videoFrame.Width()),
                        static_cast<int32_t>(videoFrame.Height()), 1) == -1) {
      return -1;
    }
  }
  return DeliverFrame(videoFrame.Buffer(), static_cast<int32_t>(videoFrame.Length()),
                      videoFrame.TimeStamp());
}

// The buffer is described by the size stored last, so a direct caller must set the size
// beforehand. Without a view the picture is dropped and the result is still 0.
int32_t VideoChannelNSOpenGL::DeliverFrame(const uint8_t* buffer, int32_t bufferSize,
                                           uint32_t /*timeStamp*/) {
  CriticalSectionScoped hold(owner_.Lock());
  Trace::Add(kLevelStream, kModuleVideoRenderer, id_, "DeliverFrame h=%d w=%d datalen=%d", height_,
             width_, bufferSize);
  if (displayView_) {
    ogl_display_set_yuv(displayView_->helper, {buffer, bufferSize, width_, height_}, 0);
  }
  return 0;
}

int32_t VideoChannelNSOpenGL::FrameSizeChange(int32_t width, int32_t height,
                                              int32_t /*numberOfStreams*/) {
  CriticalSectionScoped hold(owner_.Lock());
  if (width != width_ || height != height_) {
    width_ = width;
    height_ = height;
  }
  return 0;
}

int32_t VideoChannelNSOpenGL::UpdateSize(int32_t width, int32_t height) {
  CriticalSectionScoped hold(owner_.Lock());
  width_ = width;
  height_ = height;
  return 0;
}

// The height comes first here, unlike in UpdateSize.
int32_t VideoChannelNSOpenGL::UpdateStretchSize(int32_t stretchHeight, int32_t stretchWidth) {
  CriticalSectionScoped hold(owner_.Lock());
  stretchedHeight_ = stretchHeight;
  stretchedWidth_ = stretchWidth;
  return 0;
}

// Keeps the rectangle for GetChannelProperties and takes its extent as a first picture size, cut
// to whole numbers: 0 to 1 gives 1, and 0.25 to 0.75 gives 0. The first frame of another size
// replaces it in RenderFrame.
int32_t VideoChannelNSOpenGL::SetStreamSettings(int32_t /*streamId*/, float startWidth,
                                                float startHeight, float stopWidth,
                                                float stopHeight) {
  CriticalSectionScoped hold(owner_.Lock());
  startWidth_ = startWidth;
  startHeight_ = startHeight;
  stopWidth_ = stopWidth;
  stopHeight_ = stopHeight;
  width_ = 0;
  height_ = 0;
  return FrameSizeChange(static_cast<int32_t>(stopWidth - startWidth),
                         static_cast<int32_t>(stopHeight - startHeight), 0);
}

int32_t VideoChannelNSOpenGL::GetChannelProperties(float& left, float& top, float& right,
                                                   float& bottom) {
  CriticalSectionScoped hold(owner_.Lock());
  left = startWidth_;
  top = startHeight_;
  right = stopWidth_;
  bottom = stopHeight_;
  return 0;
}

// A null view is allowed: pictures are then dropped until the manager passes a new one.
int32_t VideoChannelNSOpenGL::ChangeContext(std::shared_ptr<ECIOSDisplay> displayView) {
  CriticalSectionScoped hold(owner_.Lock());
  displayView_ = std::move(displayView);
  return 0;
}

}  // namespace tessaromedia
