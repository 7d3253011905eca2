#pragma once

#include <cstdint>

#include "module/interface/RawVideoType.h"
#include "module/interface/module.h"

namespace tessaromedia {

class Clock;
class VideoFrame;

enum VideoRenderType : int32_t {
  kRenderExternal = 0,  // shows nothing
  kRenderiOS = 4,       // OpenGL ES in the window
  kRenderDefault = 7,   // the platform's: iOS
};

// Where frames of a render stream go. A sink is never owned by its caller.
class VideoRenderCallback {
 public:
  // 0 when the frame was taken, -1 when refused. The sink may change or swap the frame.
  virtual int32_t RenderFrame(uint32_t streamId, VideoFrame& videoFrame) = 0;

 protected:
  virtual ~VideoRenderCallback() = default;
};

// The render module of one window (an opaque pointer; a UIView* on this platform): numbered
// incoming streams, each queued by render time and delivered on a thread of its own to the sink
// of the window's platform renderer. Every operation takes the module's lock; frames do not pass
// through the module (the engine calls a stream's sink directly). Results are 0 or -1 unless
// said otherwise; refusals are traced in the video render trace module.
class VideoRender : public Module {
 public:
  // A module for `window`; render type kRenderDefault becomes kRenderiOS. Stream times come from
  // `clock` (the process's real-time clock without one), which must outlive the module. The
  // caller owns the module and destroys it with DestroyVideoRender.
  static VideoRender* CreateVideoRender(int32_t id, void* window, bool fullscreen,
                                        VideoRenderType videoRenderType = kRenderDefault);
  static VideoRender* CreateVideoRender(int32_t id, void* window, bool fullscreen,
                                        VideoRenderType videoRenderType, Clock& clock);
  // Null is allowed.
  static void DestroyVideoRender(VideoRender* module);

  // Module: render modules have no periodic work.
  int32_t TimeUntilNextProcess() override { return 50; }
  int32_t Process() override { return 0; }

  virtual void* Window() = 0;
  virtual int32_t ChangeWindow(void* window) = 0;

  // The stream's sink (owned by the module), or null.
  virtual VideoRenderCallback* AddIncomingRenderStream(uint32_t streamId, uint32_t zOrder,
                                                       float left, float top, float right,
                                                       float bottom) = 0;
  virtual int32_t DeleteIncomingRenderStream(uint32_t streamId) = 0;
  // Delivered frames go to `renderObject` instead of the platform renderer.
  virtual int32_t AddExternalRenderCallback(uint32_t streamId,
                                            VideoRenderCallback* renderObject) = 0;
  virtual int32_t GetIncomingRenderStreamProperties(uint32_t streamId, uint32_t& zOrder,
                                                    float& left, float& top, float& right,
                                                    float& bottom) const = 0;
  virtual uint32_t GetIncomingFrameRate(uint32_t streamId) = 0;
  virtual uint32_t GetNumIncomingRenderStreams() const = 0;
  virtual bool HasIncomingRenderStream(uint32_t streamId) const = 0;
  // Not supported: -1.
  virtual int32_t RegisterRawFrameCallback(uint32_t streamId, VideoRenderCallback* callbackObj) = 0;
  virtual int32_t GetLastRenderedFrame(uint32_t streamId, VideoFrame& frame) const = 0;

  virtual int32_t StartRender(uint32_t streamId) = 0;
  virtual int32_t StopRender(uint32_t streamId) = 0;
  virtual int32_t ResetRender() = 0;

  virtual RawVideoType PreferredVideoType() const = 0;
  virtual bool IsFullScreen() = 0;
  virtual int32_t GetScreenResolution(uint32_t& screenWidth, uint32_t& screenHeight) const = 0;
  virtual uint32_t RenderFrameRate(uint32_t streamId) = 0;
  virtual int32_t SetStreamCropping(uint32_t streamId, float left, float top, float right,
                                    float bottom) = 0;
  virtual int32_t ConfigureRenderer(uint32_t streamId, uint32_t zOrder, float left, float top,
                                    float right, float bottom) = 0;
  virtual int32_t SetTransparentBackground(bool enable) = 0;
  // Not supported: -1.
  virtual int32_t FullScreenRender(void* window, bool enable) = 0;
  virtual int32_t SetBitmap(const void* bitMap, uint8_t pictureId, const void* colorKey, float left,
                            float top, float right, float bottom) = 0;
  virtual int32_t SetText(uint8_t textId, const uint8_t* text, int32_t textLength,
                          uint32_t textColorRef, uint32_t backgroundColorRef, float left, float top,
                          float right, float bottom) = 0;
  // Shown before the stream's first frame / when frames stop for `timeout` ms.
  virtual int32_t SetStartImage(uint32_t streamId, const VideoFrame& videoFrame) = 0;
  virtual int32_t SetTimeoutImage(uint32_t streamId, const VideoFrame& videoFrame,
                                  uint32_t timeout) = 0;
  virtual int32_t MirrorRenderStream(int renderId, bool enable, bool mirrorXAxis,
                                     bool mirrorYAxis) = 0;
};

}  // namespace tessaromedia
