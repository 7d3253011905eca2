/*
 * Declares the iOS renderer that a render module drives through IVideoRender. Init makes the view
 * manager, streams are then added and removed by id, and start and stop act on the single view
 * they share. The renderer owns both its manager and its lock, but not the window it is given.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "module/video_render/main/source/IVideoRender.h"

namespace tessaromedia {

// Forward declarations are enough for the members below, but the unique_ptr needs the complete
// manager type where it is destroyed, so the destructor must stay defined in the .cc file.
class CriticalSectionWrapper;
class VideoRenderNSGLManager;

// The OpenGL ES renderer of a render module: a view manager with one display view in the
// application's window view and one channel per stream; all streams draw into that one view.
// Every operation but the constant ones takes the renderer's lock.
class VideoRenderIPhoneImpl : public IVideoRender {
 public:
  // `window` is a UIView* passed as void*, because the manager casts it back to that type. It may
  // be null, and then Init returns -1.
  VideoRenderIPhoneImpl(int32_t id, VideoRenderType videoRenderType, void* window, bool fullscreen);
  ~VideoRenderIPhoneImpl() override;

  // A copy would share the lock by reference, and both destructors would delete it.
  VideoRenderIPhoneImpl(const VideoRenderIPhoneImpl&) = delete;
  VideoRenderIPhoneImpl& operator=(const VideoRenderIPhoneImpl&) = delete;

  // IVideoRender
  int32_t Init() override;
  int32_t ChangeUniqueId(int32_t id) override;
  int32_t ChangeWindow(void* window) override;
  // Returns a pointer the caller must not delete; DeleteIncomingRenderStream ends its life.
  VideoRenderCallback* AddIncomingRenderStream(uint32_t streamId, uint32_t zOrder, float left,
                                               float top, float right, float bottom) override;
  int32_t DeleteIncomingRenderStream(uint32_t streamId) override;
  int32_t GetIncomingRenderStreamProperties(uint32_t streamId, uint32_t& zOrder, float& left,
                                            float& top, float& right, float& bottom) const override;
  int32_t StartRender() override;
  int32_t StopRender() override;
  VideoRenderType RenderType() override { return kRenderiOS; }
  RawVideoType PreferredVideoType() override { return kVideoI420; }
  // Constant, whatever was passed as `fullscreen` to the constructor.
  bool FullScreen() override { return false; }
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

  // Not supported: -1.
  int32_t FullScreenRender(void* window, bool enable);

  VideoRenderNSGLManager* ManagerForTest() const { return ptrIphoneRender_.get(); }

 private:
  int32_t id_;
  // Owned despite being a reference: created in the constructor, deleted in the destructor after
  // the manager.
  CriticalSectionWrapper& renderIPhoneCritsect_;
  bool fullScreen_;
  // Not owned and not kept alive by this pointer. The manager turns it into a weak pointer to the
  // view.
  void* ptrWindow_;
  std::unique_ptr<VideoRenderNSGLManager> ptrIphoneRender_;  // null until Init
};

}  // namespace tessaromedia
