/*
 * Separates the render code from whatever draws on a given platform. Streams are known by id:
 * adding one yields the sink that its frames are given to, so pictures do not pass through this
 * interface itself. A stream's depth and its four float edges are given when it is added and can
 * be read back or configured again later. The remaining calls start and stop rendering, query the
 * display and place text or bitmaps over the picture.
 */
#pragma once

#include <cstdint>

#include "module/interface/RawVideoType.h"
#include "module/video_render/main/source/VideoRender.h"

namespace tessaromedia {

// A render module's platform renderer: it makes a sink per stream and shows what the sinks get.
class IVideoRender {
 public:
  // Virtual, so that a platform renderer can be deleted through a pointer to this interface.
  virtual ~IVideoRender() = default;

  virtual int32_t Init() = 0;
  virtual int32_t ChangeUniqueId(int32_t id) = 0;
  // The window is an untyped pointer, which keeps platform window types out of this header.
  virtual int32_t ChangeWindow(void* window) = 0;
  // The platform sink of the stream (owned by the renderer), or null.
  virtual VideoRenderCallback* AddIncomingRenderStream(uint32_t streamId, uint32_t zOrder,
                                                       float left, float top, float right,
                                                       float bottom) = 0;
  // The sink belongs to the renderer, so frame providers should let go of its pointer before the
  // stream is deleted.
  virtual int32_t DeleteIncomingRenderStream(uint32_t streamId) = 0;
  virtual int32_t GetIncomingRenderStreamProperties(uint32_t streamId, uint32_t& zOrder,
                                                    float& left, float& top, float& right,
                                                    float& bottom) const = 0;
  virtual int32_t StartRender() = 0;
  virtual int32_t StopRender() = 0;
  virtual VideoRenderType RenderType() = 0;
  virtual RawVideoType PreferredVideoType() = 0;
  virtual bool FullScreen() = 0;
  virtual int32_t GetGraphicsMemory(uint64_t& totalGraphicsMemory,
                                    uint64_t& availableGraphicsMemory) const = 0;
  virtual int32_t GetScreenResolution(uint32_t& screenWidth, uint32_t& screenHeight) const = 0;
  virtual uint32_t RenderFrameRate(uint32_t streamId) = 0;
  virtual int32_t SetStreamCropping(uint32_t streamId, float left, float top, float right,
                                    float bottom) = 0;
  virtual int32_t ConfigureRenderer(uint32_t streamId, uint32_t zOrder, float left, float top,
                                    float right, float bottom) = 0;
  virtual int32_t SetTransparentBackground(bool enable) = 0;
  virtual int32_t SetText(uint8_t textId, const uint8_t* text, int32_t textLength,
                          uint32_t textColorRef, uint32_t backgroundColorRef, float left, float top,
                          float right, float bottom) = 0;
  virtual int32_t SetBitmap(const void* bitMap, uint8_t pictureId, const void* colorKey, float left,
                            float top, float right, float bottom) = 0;
};

}  // namespace tessaromedia
