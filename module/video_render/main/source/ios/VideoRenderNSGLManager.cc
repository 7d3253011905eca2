/*
 * Makes and steers the one display view that all render streams draw into, without letting a
 * caller wait for the main thread. Calls take the manager's lock, record what concerns the
 * channels and queue the view work as blocks. Those blocks work on a shared ViewRequests object,
 * not on the manager, so they can still run once the manager is gone. When the view is made or
 * moved, the main thread reports it through `placed`, which hands it to every channel. On that way
 * the owner lock is taken first and the manager's lock second, and no path may take them in the
 * opposite order.
 */
#include "module/video_render/main/source/ios/VideoRenderNSGLManager.h"

#include <mutex>
#include <utility>

#include "module/video_render/main/source/ios/ECIOSDisplay.h"
#include "module/video_render/main/source/ios/VideoChannelNSOpenGL.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/media/EAGLContext.h"
#include "platform/uikit/UIView.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// Turns the raw pointer into an owning one. The result is null for a null window and for a view
// that no shared_ptr owns, but a non-null pointer must still point to a living view.
std::shared_ptr<UIView> ViewOf(void* window) {
  if (window == nullptr) return nullptr;
  return std::static_pointer_cast<UIView>(static_cast<UIView*>(window)->weak_from_this().lock());
}

// A child's frame is in its parent's coordinates, so only the size is taken over: a parent at (10,
// 20) of 320 by 480 gives (0, 0) of 320 by 480.
CGRect CoveringFrameOf(UIView& parent) {
  const CGRect frame = parent.frame();
  return CGRectMake(0, 0, frame.size.width, frame.size.height);
}

}  // namespace

// What the manager asked of its view, as the main thread applies it.
struct VideoRenderNSGLManager::ViewRequests {
  explicit ViewRequests(VideoRenderNSGLManager& manager) : owner(&manager) {}

  // Tells the manager, while it lives, that `view` was made or moved.
  void placed(const std::shared_ptr<ECIOSDisplay>& view) {
    std::lock_guard<std::mutex> hold(ownerLock);
    if (owner != nullptr) owner->ViewPlaced(view, view->frame());
  }
  bool ownerGone() {
    std::lock_guard<std::mutex> hold(ownerLock);
    return owner == nullptr;
  }

  // Main thread only.
  std::weak_ptr<UIView> parent;  // the window the view covers
  // Null until the GL context is there and the view is made; dropped by the block the manager's
  // destructor queues.
  std::shared_ptr<ECIOSDisplay> view;
  bool rendering = false;  // the last start or stop asked was a start

  // Held while the manager is told, so that it is not deleted meanwhile; taken before the
  // manager's lock.
  std::mutex ownerLock;
  VideoRenderNSGLManager* owner;  // Guarded by ownerLock; null once the manager is gone.
};

// A null window makes no view yet; the first ChangeWindow with a real one requests it.
VideoRenderNSGLManager::VideoRenderNSGLManager(void* window, bool /*fullScreen*/, int32_t id)
    : requests_(std::make_shared<ViewRequests>(*this)),
      id_(id),
      nsglContextCritSec_(*CriticalSectionWrapper::CreateCriticalSection()) {
  std::shared_ptr<UIView> parent = ViewOf(window);
  if (!parent) return;
  requests_->parent = parent;  // before any request that reads it is queued
  CriticalSectionScoped hold(nsglContextCritSec_);
  RequestViewLocked();
}

VideoRenderNSGLManager::~VideoRenderNSGLManager() {
  {
    // Waits for a `placed` call in progress. Afterwards the blocks find a null owner and leave the
    // manager alone.
    std::lock_guard<std::mutex> hold(requests_->ownerLock);
    requests_->owner = nullptr;
  }
  {
    // The inner scope releases the manager's lock before it is deleted below. Clearing the
    // channels makes every pointer given out by CreateNSGLChannel invalid.
    CriticalSectionScoped hold(nsglContextCritSec_);
    nsglChannels_.clear();
    zOrderToChannel_.clear();
    ptrWindow_.reset();
  }
  // The view goes on the main thread, after the requests queued before, where its last holder
  // (the view it was put into, while started) lets it go.
  platform::DispatchQueue::main().async(
      [requests = std::move(requests_)] { requests->view.reset(); });
  delete &nsglContextCritSec_;
}

void VideoRenderNSGLManager::RequestViewLocked() {
  if (viewRequested_) return;
  viewRequested_ = true;
  platform::EAGLContext::initWithAPIOnMainQueue(
      platform::kEAGLRenderingAPIOpenGLES2,
      [requests = requests_](std::shared_ptr<platform::EAGLContext> context) {
        // The parent is read when the context is ready, not when the view was asked for, so a
        // window changed in the meantime is the one that gets covered.
        std::shared_ptr<UIView> parent = requests->parent.lock();
        if (!parent || requests->ownerGone()) return;
        auto view = ECIOSDisplay::initWithFrame(CoveringFrameOf(*parent), std::move(context));
        view->setImageView(parent);
        requests->view = view;
        // Makes up for a start that was asked before there was a view to start.
        if (requests->rendering) view->startRendering(nullptr);
        requests->placed(view);
      },
      // Not made for a manager that went before its turn (a call ended meanwhile).
      [requests = requests_] { return !requests->ownerGone(); });
}

// The block holds the shared requests object and not `this`, so a request must not capture the
// manager either.
void VideoRenderNSGLManager::QueueOnMain(std::function<void(ViewRequests&)> request) {
  platform::DispatchQueue::main().async(
      [requests = requests_, request = std::move(request)] { request(*requests); });
}

// Called through `placed` with the owner lock held. A frame at (0, 0) of 320 by 480 gives right
// 320 and bottom 480, hence width 320 and height 480.
void VideoRenderNSGLManager::ViewPlaced(const std::shared_ptr<ECIOSDisplay>& view, CGRect rect) {
  CriticalSectionScoped hold(nsglContextCritSec_);
  ptrWindow_ = view;
  windowRectTop_ = static_cast<int16_t>(rect.origin.y);
  windowRectLeft_ = static_cast<int16_t>(rect.origin.x);
  windowRectBottom_ = static_cast<int16_t>(rect.origin.y + rect.size.height);
  windowRectRight_ = static_cast<int16_t>(rect.origin.x + rect.size.width);
  windowWidth_ = windowRectRight_ - windowRectLeft_;
  windowHeight_ = windowRectBottom_ - windowRectTop_;
  // Channels made before the view hold null and drop their pictures; from here on they deliver.
  // ChangeContext takes the manager's lock again, which is already held here.
  for (auto& [streamId, channel] : nsglChannels_) channel->ChangeContext(ptrWindow_);
}

std::shared_ptr<ECIOSDisplay> VideoRenderNSGLManager::DisplayViewForTest() {
  CriticalSectionScoped hold(nsglContextCritSec_);
  return ptrWindow_;
}

// Nothing is left to do: the constructor has already asked for the view.
int32_t VideoRenderNSGLManager::Init() {
  CriticalSectionScoped hold(nsglContextCritSec_);
  return 0;
}

// Channels copy the id when they are created, so only those made later trace with the new one.
int32_t VideoRenderNSGLManager::ChangeUniqueId(int32_t id) {
  CriticalSectionScoped hold(nsglContextCritSec_);
  id_ = id;
  return 0;
}

// A null window takes the view out of its parent and leaves it stopped, while the view itself is
// kept for a later window. If no view was ever asked for, null has nothing to undo.
int32_t VideoRenderNSGLManager::ChangeWindow(void* window) {
  CriticalSectionScoped hold(nsglContextCritSec_);
  std::shared_ptr<UIView> parent = ViewOf(window);
  if (!viewRequested_ && !parent) return 0;
  // The weak pointer keeps a queued request from prolonging the window's life. The raw `window` is
  // used for the trace only and is never dereferenced in the block.
  QueueOnMain([weakParent = std::weak_ptr<UIView>(parent), window, id = id_](ViewRequests& asked) {
    std::shared_ptr<UIView> parent = weakParent.lock();
    asked.parent = parent;
    // A new window counts as a start, even after a stop, and null counts as a stop. A view still
    // being made follows this flag.
    asked.rendering = parent != nullptr;
    const std::shared_ptr<ECIOSDisplay> view = asked.view;
    if (!view) return;  // the view still being made takes the new window
    Trace::Add(kLevelStream, kModuleVideoRenderer, id, "OpenGL view parent changed (%p -> %p)",
               static_cast<void*>(view->imageView().get()), window);
    if (parent) view->setFrame(CoveringFrameOf(*parent));
    // A start puts the view into its parent and does nothing while the view is animating, so the
    // view has to be stopped before the parent is exchanged and started after it.
    view->stopRendering(nullptr);
    view->setImageView(parent);
    if (parent) view->startRendering(nullptr);
    asked.placed(view);
  });
  // Comes after the block above was queued, so that the new parent is already stored when the view
  // is made. Does nothing if a view was asked for before.
  if (parent) RequestViewLocked();
  return 0;
}

// The flag is set on the main thread along with the view, so starts, stops and window changes take
// effect in the order they were asked. Without a view the flag alone carries the wish.
int32_t VideoRenderNSGLManager::StartRender() {
  CriticalSectionScoped hold(nsglContextCritSec_);
  QueueOnMain([](ViewRequests& asked) {
    asked.rendering = true;
    if (asked.view) asked.view->startRendering(nullptr);
  });
  return 0;
}

int32_t VideoRenderNSGLManager::StopRender() {
  CriticalSectionScoped hold(nsglContextCritSec_);
  QueueOnMain([](ViewRequests& asked) {
    asked.rendering = false;
    if (asked.view) asked.view->stopRendering(nullptr);
  });
  return 0;
}

// A stream id can be used once at a time; a second channel for it is refused with null and the
// first stays. The view may still be null here, and ViewPlaced then supplies it.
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
  // Several streams may share one z-order, hence the multimap: streams 7 and 8 at z-order 3 give
  // the entries (3, 7) and (3, 8).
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
  // The map is keyed by z-order, so the stream has to be searched for by value. A stream has one
  // entry, because CreateNSGLChannel refuses duplicates, and the search can end at the first
  // match.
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

// Finds the stream's entry by value to learn its z-order, then asks the channel for the rectangle.
// With the entry (3, 7), stream 7 reports z-order 3. An unknown stream gives -1 with the outputs
// untouched.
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

// Text is accepted and ignored; no state changes, so the lock is not taken.
int32_t VideoRenderNSGLManager::SetText(uint8_t, const uint8_t*, int32_t, uint32_t, uint32_t, float,
                                        float, float, float) {
  return 0;
}

}  // namespace tessaromedia
