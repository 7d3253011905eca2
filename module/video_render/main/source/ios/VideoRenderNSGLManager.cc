#include "module/video_render/main/source/ios/VideoRenderNSGLManager.h"

#include "module/video_render/main/source/ios/ECIOSDisplay.h"
#include "module/video_render/main/source/ios/VideoChannelNSOpenGL.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UIView.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

std::shared_ptr<UIView> ViewOf(void* window) {
  if (window == nullptr) return nullptr;
  return std::static_pointer_cast<UIView>(static_cast<UIView*>(window)->weak_from_this().lock());
}

}  // namespace

VideoRenderNSGLManager::VideoRenderNSGLManager(void* window, bool /*fullScreen*/, int32_t id)
    : id_(id), nsglContextCritSec_(*CriticalSectionWrapper::CreateCriticalSection()) {
  std::shared_ptr<UIView> parent = ViewOf(window);
  if (!parent) return;
  // Views live on the main thread.
  platform::DispatchQueue::main().sync([&] {
    const CGRect frame = parent->frame();
    ptrWindow_ = ECIOSDisplay::initWithFrame(CGRectMake(0, 0, frame.size.width, frame.size.height));
    ptrWindow_->setImageView(parent);
  });
  CriticalSectionScoped hold(nsglContextCritSec_);
  StoreWindowRectLocked();
}

VideoRenderNSGLManager::~VideoRenderNSGLManager() {
  {
    CriticalSectionScoped hold(nsglContextCritSec_);
    nsglChannels_.clear();
    zOrderToChannel_.clear();
  }
  // The view goes on the main thread, where its last holder (the view it was put into) lets it
  // go.
  if (ptrWindow_) platform::DispatchQueue::main().async([view = std::move(ptrWindow_)] {});
  delete &nsglContextCritSec_;
}

int32_t VideoRenderNSGLManager::Init() {
  CriticalSectionScoped hold(nsglContextCritSec_);
  return 0;
}

int32_t VideoRenderNSGLManager::ChangeUniqueId(int32_t id) {
  CriticalSectionScoped hold(nsglContextCritSec_);
  id_ = id;
  return 0;
}

int32_t VideoRenderNSGLManager::GetWindowRect(CGRect& rect) {
  if (!ptrWindow_) return -1;
  platform::DispatchQueue::main().sync([&] { rect = ptrWindow_->frame(); });
  return 0;
}

void VideoRenderNSGLManager::StoreWindowRectLocked() {
  CGRect rect;
  if (GetWindowRect(rect) == -1) return;
  windowRectTop_ = static_cast<int16_t>(rect.origin.y);
  windowRectLeft_ = static_cast<int16_t>(rect.origin.x);
  windowRectBottom_ = static_cast<int16_t>(rect.origin.y + rect.size.height);
  windowRectRight_ = static_cast<int16_t>(rect.origin.x + rect.size.width);
  windowWidth_ = windowRectRight_ - windowRectLeft_;
  windowHeight_ = windowRectBottom_ - windowRectTop_;
}

int32_t VideoRenderNSGLManager::ChangeWindow(void* window) {
  CriticalSectionScoped hold(nsglContextCritSec_);
  std::shared_ptr<UIView> parent = ViewOf(window);
  if (ptrWindow_) {
    Trace::Add(kLevelStream, kModuleVideoRenderer, id_, "OpenGL view parent changed (%p -> %p)",
               static_cast<void*>(ptrWindow_->imageView().get()), window);
    std::shared_ptr<ECIOSDisplay> view = ptrWindow_;
    platform::DispatchQueue::main().sync([&] {
      if (parent) {
        const CGRect frame = parent->frame();
        view->setFrame(CGRectMake(0, 0, frame.size.width, frame.size.height));
      }
    });
    platform::DispatchQueue::main().async([view] { view->stopRendering(nullptr); });
  } else if (!parent) {
    return 0;
  } else {
    platform::DispatchQueue::main().sync([&] {
      const CGRect frame = parent->frame();
      ptrWindow_ =
          ECIOSDisplay::initWithFrame(CGRectMake(0, 0, frame.size.width, frame.size.height));
    });
  }
  std::shared_ptr<ECIOSDisplay> view = ptrWindow_;
  platform::DispatchQueue::main().async([view, parent] {
    view->setImageView(parent);
    if (parent) view->startRendering(nullptr);
  });
  StoreWindowRectLocked();
  int32_t result = 0;
  for (auto& [streamId, channel] : nsglChannels_) {
    if (channel->ChangeContext(ptrWindow_) != 0) result = -1;
  }
  return result;
}

int32_t VideoRenderNSGLManager::StartRender() {
  CriticalSectionScoped hold(nsglContextCritSec_);
  if (ptrWindow_) {
    platform::DispatchQueue::main().async([view = ptrWindow_] { view->startRendering(nullptr); });
  }
  return 0;
}

int32_t VideoRenderNSGLManager::StopRender() {
  CriticalSectionScoped hold(nsglContextCritSec_);
  if (ptrWindow_) {
    platform::DispatchQueue::main().async([view = ptrWindow_] { view->stopRendering(nullptr); });
  }
  return 0;
}

VideoChannelNSOpenGL* VideoRenderNSGLManager::CreateNSGLChannel(int32_t streamId, int32_t zOrder,
                                                                float startWidth, float startHeight,
                                                                float stopWidth, float stopHeight) {
  CriticalSectionScoped hold(nsglContextCritSec_);
  if (nsglChannels_.count(streamId) != 0) return nullptr;
  auto channel = std::make_unique<VideoChannelNSOpenGL>(ptrWindow_, id_, *this);
  if (channel->SetStreamSettings(0, startWidth, startHeight, stopWidth, stopHeight) == -1) {
    return nullptr;
  }
  VideoChannelNSOpenGL* made = channel.get();
  nsglChannels_[streamId] = std::move(channel);
  zOrderToChannel_.emplace(zOrder, streamId);
  Trace::Add(kLevelInfo, kModuleVideoRenderer, id_,
             "%s successfully created NSGL channel number %d", "CreateNSGLChannel",
             static_cast<int>(streamId));
  return made;
}

int32_t VideoRenderNSGLManager::DeleteNSGLChannel(int32_t streamId) {
  CriticalSectionScoped hold(nsglContextCritSec_);
  auto it = nsglChannels_.find(streamId);
  if (it == nsglChannels_.end()) return -1;
  nsglChannels_.erase(it);
  for (auto z = zOrderToChannel_.begin(); z != zOrderToChannel_.end(); ++z) {
    if (z->second == streamId) {
      zOrderToChannel_.erase(z);
      break;
    }
  }
  return 0;
}

bool VideoRenderNSGLManager::HasChannel(int32_t streamId) {
  CriticalSectionScoped hold(nsglContextCritSec_);
  return nsglChannels_.count(streamId) != 0;
}

int32_t VideoRenderNSGLManager::GetChannelProperties(uint32_t streamId, uint32_t& zOrder,
                                                     float& left, float& top, float& right,
                                                     float& bottom) {
  CriticalSectionScoped hold(nsglContextCritSec_);
  for (auto z = zOrderToChannel_.rbegin(); z != zOrderToChannel_.rend(); ++z) {
    if (z->second != static_cast<int32_t>(streamId)) continue;
    auto channel = nsglChannels_.find(z->second);
    if (channel == nsglChannels_.end()) return -1;
    zOrder = static_cast<uint32_t>(z->first);
    return channel->second->GetChannelProperties(left, top, right, bottom);
  }
  return -1;
}

int32_t VideoRenderNSGLManager::SetText(uint8_t, const uint8_t*, int32_t, uint32_t, uint32_t, float,
                                        float, float, float) {
  return 0;
}

}  // namespace tessaromedia
