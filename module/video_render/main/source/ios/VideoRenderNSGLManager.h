#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/uikit/CGGeometry.h"

class UIView;

namespace tessaromedia {

class CriticalSectionWrapper;
class ECIOSDisplay;
class VideoChannelNSOpenGL;

// The view manager of the iOS renderer: one display view covering the application's window view,
// and one channel per render stream, every channel drawing into that one view. Z-orders and
// rectangles are recorded and reported; drawing ignores them. Every operation takes the
// manager's lock, which the channels take too.
//
// The view lives on the main thread and no operation waits for it: its GL context is made on the
// GL layer's set-up thread (seconds on a busy machine), then the view on the main thread, where
// placing, starting and stopping it are queued in the order asked. Until it is made, channels drop
// their pictures; once made, it covers the latest window, is started when the last start or stop
// asked was a start, and every channel draws into it.
class VideoRenderNSGLManager {
 public:
  // `window` is a UIView* or null.
  VideoRenderNSGLManager(void* window, bool fullScreen, int32_t id);
  ~VideoRenderNSGLManager();

  VideoRenderNSGLManager(const VideoRenderNSGLManager&) = delete;
  VideoRenderNSGLManager& operator=(const VideoRenderNSGLManager&) = delete;

  int32_t Init();
  int32_t ChangeUniqueId(int32_t id);
  int32_t ChangeWindow(void* window);
  int32_t StartRender();
  int32_t StopRender();
  // The new channel (owned by the manager), or null.
  VideoChannelNSOpenGL* CreateNSGLChannel(int32_t streamId, int32_t zOrder, float startWidth,
                                          float startHeight, float stopWidth, float stopHeight);
  int32_t DeleteNSGLChannel(int32_t streamId);
  bool HasChannel(int32_t streamId);
  int32_t GetChannelProperties(uint32_t streamId, uint32_t& zOrder, float& left, float& top,
                               float& right, float& bottom);
  int32_t SetText(uint8_t textId, const uint8_t* text, int32_t textLength, uint32_t textColorRef,
                  uint32_t backgroundColorRef, float left, float top, float right, float bottom);

  CriticalSectionWrapper& Lock() { return nsglContextCritSec_; }
  std::shared_ptr<ECIOSDisplay> DisplayViewForTest();

 private:
  struct ViewRequests;

  // Queues the making of the view, once; manager lock held.
  void RequestViewLocked();
  // On the main thread, once `view` is made or moved to another window: it becomes the channels'
  // view, and its frame the window rectangle.
  void ViewPlaced(const std::shared_ptr<ECIOSDisplay>& view, CGRect rect);
  // Runs `request` on the main thread after those asked before.
  void QueueOnMain(std::function<void(ViewRequests&)> request);

  // Shared with the blocks queued on the main thread, which may run after the manager is gone.
  std::shared_ptr<ViewRequests> requests_;
  bool viewRequested_ = false;               // Guarded by nsglContextCritSec_.
  std::shared_ptr<ECIOSDisplay> ptrWindow_;  // Guarded by nsglContextCritSec_.
  int32_t id_;
  CriticalSectionWrapper& nsglContextCritSec_;
  int16_t windowRectTop_ = 0;
  int16_t windowRectLeft_ = 0;
  int16_t windowRectBottom_ = 0;
  int16_t windowRectRight_ = 0;
  int32_t windowWidth_ = 0;
  int32_t windowHeight_ = 0;
  std::map<int32_t, std::unique_ptr<VideoChannelNSOpenGL>> nsglChannels_;  // by stream id
  std::multimap<int32_t, int32_t> zOrderToChannel_;                        // z-order -> stream
};

}  // namespace tessaromedia
