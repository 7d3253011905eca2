#pragma once

#include <cstdint>
#include <memory>

#include "module/video_render/main/source/VideoRender.h"

namespace tessaromedia {

class ECIOSDisplay;
class VideoRenderNSGLManager;

// The platform sink of one render stream: it hands each delivered picture to the display view's
// picture store; the view draws it on the main thread. Every operation takes the view manager's
// lock. Called on the stream's thread (RenderFrame) and the render module's API threads.
class VideoChannelNSOpenGL : public VideoRenderCallback {
 public:
  VideoChannelNSOpenGL(std::shared_ptr<ECIOSDisplay> displayView, int32_t id,
                       VideoRenderNSGLManager& owner);
  ~VideoChannelNSOpenGL() override;

  VideoChannelNSOpenGL(const VideoChannelNSOpenGL&) = delete;
  VideoChannelNSOpenGL& operator=(const VideoChannelNSOpenGL&) = delete;

  // VideoRenderCallback
  int32_t RenderFrame(uint32_t streamId, VideoFrame& videoFrame) override;

  // Gives the picture to the view (dropped without one). 0.
  int32_t DeliverFrame(const uint8_t* buffer, int32_t bufferSize, uint32_t timeStamp);
  int32_t FrameSizeChange(int32_t width, int32_t height, int32_t numberOfStreams);
  int32_t UpdateSize(int32_t width, int32_t height);
  int32_t UpdateStretchSize(int32_t stretchHeight, int32_t stretchWidth);

  int32_t SetStreamSettings(int32_t streamId, float startWidth, float startHeight, float stopWidth,
                            float stopHeight);
  int32_t GetChannelProperties(float& left, float& top, float& right, float& bottom);
  int32_t ChangeContext(std::shared_ptr<ECIOSDisplay> displayView);

  int32_t WidthForTest() const { return width_; }
  int32_t HeightForTest() const { return height_; }

 private:
  std::shared_ptr<ECIOSDisplay> displayView_;
  int32_t id_;
  VideoRenderNSGLManager& owner_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  float startWidth_ = 0;
  float startHeight_ = 0;
  float stopWidth_ = 0;
  float stopHeight_ = 0;
  int32_t stretchedWidth_ = 0;
  int32_t stretchedHeight_ = 0;
};

}  // namespace tessaromedia
