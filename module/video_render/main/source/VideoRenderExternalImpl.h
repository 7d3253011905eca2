/*
 * Declares one object that plays two roles: the platform renderer the render module drives, and
 * the sink that frames are delivered to. Because both bases live in the same object, adding a
 * stream needs no allocation and deleting one releases nothing. A single lock serialises the calls
 * of both roles.
 */
#pragma once

#include <cstdint>

#include "module/video_render/main/source/IVideoRender.h"

namespace tessaromedia {

// A forward declaration is enough for the reference member; the destructor is defined in the
// source file, where the type is complete and can be deleted.
class CriticalSectionWrapper;

// A platform renderer that shows nothing: every stream gets the renderer itself as its sink, and
// frames given to it vanish. Any thread.
class VideoRenderExternalImpl : public IVideoRender, public VideoRenderCallback {
 public:
  // The window is only stored, never dereferenced or released, so null does no harm here.
  VideoRenderExternalImpl(int32_t id, void* window, bool fullscreen);
  ~VideoRenderExternalImpl() override;

  // A copy would share the lock, and both destructors would delete it.
  VideoRenderExternalImpl(const VideoRenderExternalImpl&) = delete;
  VideoRenderExternalImpl& operator=(const VideoRenderExternalImpl&) = delete;

  // IVideoRender
  int32_t Init() override;
  int32_t ChangeUniqueId(int32_t id) override;
  int32_t ChangeWindow(void* window) override;
  VideoRenderCallback* AddIncomingRenderStream(uint32_t streamId, uint32_t zOrder, float left,
                                               float top, float right, float bottom) override;
  int32_t DeleteIncomingRenderStream(uint32_t streamId) override;
  int32_t GetIncomingRenderStreamProperties(uint32_t streamId, uint32_t& zOrder, float& left,
                                            float& top, float& right, float& bottom) const override;
  int32_t StartRender() override;
  int32_t StopRender() override;
  VideoRenderType RenderType() override;
  RawVideoType PreferredVideoType() override;
  bool FullScreen() override;
  int32_t GetGraphicsMemory(uint64_t& totalGraphicsMemory,
                            uint64_t& availableGraphicsMemory) const override;
  int32_t GetScreenResolution(uint32_t& screenWidth, uint32_t& screenHeight) const override;
  uint32_t RenderFrameRate(uint32_t streamId) override;
  int32_t SetStreamCropping(uint32_t streamId, float left, float top, float right,
                            float bottom) override;
  int32_t ConfigureRenderer(uint32_t streamId, uint32_t zOrder, float left, float top, float right,
                            float bottom) override;
  int32_t SetTransparentBackground(bool enable) override;
  int32_t SetText(uint8_t textId, const uint8_t* text, int32_t textLength, uint32_t textColorRef,
                  uint32_t backgroundColorRef, float left, float top, float right,
                  float bottom) override;
  int32_t SetBitmap(const void* bitMap, uint8_t pictureId, const void* colorKey, float left,
                    float top, float right, float bottom) override;

  // VideoRenderCallback
  int32_t RenderFrame(uint32_t streamId, VideoFrame& videoFrame) override;

 private:
  int32_t id_;
  // Owned despite being a reference. Being one also lets the const queries lock it without a
  // mutable member.
  CriticalSectionWrapper& critSect_;
  [[maybe_unused]] void* window_;  // kept for the renderer's owner; nothing is drawn
  // Set at construction and not changed afterwards.
  bool fullscreen_;
};

}  // namespace tessaromedia
