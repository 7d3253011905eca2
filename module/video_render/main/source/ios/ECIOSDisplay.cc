/*
 * Draws a stream's latest picture into a GL layer, paced by the screen's display link. Creation
 * makes the framebuffer and renderbuffer but no storage; the first draw allocates that from the
 * layer, and later draws do so again when the view's size changes. startRendering puts the view
 * into its parent and starts the link, whose ticks call drawView; stopRendering ends the link,
 * takes the view out and draws once more in black. Without a usable GL context the view still
 * exists, but drawView returns before any GL call.
 */
#include "module/video_render/main/source/ios/ECIOSDisplay.h"

#include <GLES2/gl2.h>

#include <utility>

#include "module/video_render/main/source/ios/opengles_display.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/CAEAGLLayer.h"
#include "platform/media/EAGLContext.h"
#include "platform/uikit/CADisplayLink.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace tessaromedia {

namespace {
constexpr unsigned kResizesWithParent =
    UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;  // 18
}

std::unique_ptr<CALayer> ECIOSDisplay::layerClass(UIView& view) {
  return std::make_unique<platform::CAEAGLLayer>(&view);
}

std::shared_ptr<ECIOSDisplay> ECIOSDisplay::initWithFrame(CGRect frame) {
  return initWithFrame(frame,
                       platform::EAGLContext::initWithAPI(platform::kEAGLRenderingAPIOpenGLES2));
}

// The view must be held by a shared_ptr, since starting and stopping call shared_from_this.
std::shared_ptr<ECIOSDisplay> ECIOSDisplay::initWithFrame(
    CGRect frame, std::shared_ptr<platform::EAGLContext> made) {
  auto view = std::make_shared<ECIOSDisplay>(frame);
  view->initGlRendering(std::move(made));
  return view;
}

ECIOSDisplay::ECIOSDisplay(CGRect frame) : UIView(frame, &ECIOSDisplay::layerClass) {}

// The cast holds because the constructor gives UIView layerClass, which makes a CAEAGLLayer.
platform::CAEAGLLayer& ECIOSDisplay::glLayer() {
  return static_cast<platform::CAEAGLLayer&>(layer());
}

void ECIOSDisplay::initGlRendering(std::shared_ptr<platform::EAGLContext> made) {
  // Made before the context is checked, so helper can be used and freed even when there is no
  // context.
  helper = ogl_display_new();
  glLayer().opaque = true;
  autoresizingMask = kResizesWithParent;
  context = std::move(made);
  if (!context || !platform::EAGLContext::setCurrentContext(context)) {
    context.reset();
    return;
  }
  glGenFramebuffers(1, &defaultFrameBuffer);
  glGenRenderbuffers(1, &colorRenderBuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, defaultFrameBuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, colorRenderBuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                            colorRenderBuffer);
  // Left with no current context; each later GL user makes this one current itself.
  platform::EAGLContext::setCurrentContext(nullptr);
  glInitDone = false;
  allocatedW = 0;
  allocatedH = 0;
  deviceRotation = 0;
}

ECIOSDisplay::~ECIOSDisplay() {
  if (displayLink) displayLink->invalidate();
  // GL objects can be deleted only with their context current. The display record is freed below
  // in either case.
  if (context && platform::EAGLContext::setCurrentContext(context)) {
    glFinish();
    ogl_display_uninit(helper, /*freeGlResources=*/true);
    glDeleteRenderbuffers(1, &colorRenderBuffer);
    glDeleteFramebuffers(1, &defaultFrameBuffer);
    platform::EAGLContext::setCurrentContext(nullptr);
  }
  ogl_display_free(helper);
  helper = nullptr;
  context.reset();
  imageView_.reset();
}

void ECIOSDisplay::startRendering(void* /*unused*/) {
  if (animating) return;
  std::shared_ptr<ECIOSDisplay> self = std::static_pointer_cast<ECIOSDisplay>(shared_from_this());
  // A view already in the right parent is not moved, which keeps its place among the siblings. If
  // the parent is gone, the view stays where it is.
  if (std::shared_ptr<UIView> parent = imageView_.lock(); parent && superview() != parent) {
    removeFromSuperview();
    parent->addSubview(self);
  }
  // A view outside a window has no screen, and so no display link. The view owns its link, so
  // the link's action holds the view weakly: a strong hold would be a cycle that outlives the
  // window.
  if (UIWindow* window = this->window(); window != nullptr && window->screen()) {
    displayLink = window->screen()->displayLinkWithTarget(
        [weak = std::weak_ptr<ECIOSDisplay>(self)](CADisplayLink&) {
          if (std::shared_ptr<ECIOSDisplay> view = weak.lock()) view->drawView(nullptr);
        });
    displayLink->frameInterval = kFrameInterval;
    displayLink->addToRunLoop(platform::RunLoop::current(), NSDefaultRunLoopMode);
  }
  // Set even when no link was made, so a direct drawView call still renders the picture.
  animating = true;
}

void ECIOSDisplay::stopRendering(void* /*unused*/) {
  if (!animating) return;
  if (displayLink) displayLink->invalidate();
  // Keeps the view alive through its last draw: its superview may hold the last reference.
  std::shared_ptr<ECIOSDisplay> self = std::static_pointer_cast<ECIOSDisplay>(shared_from_this());
  removeFromSuperview();
  displayLink.reset();
  // Cleared before the last draw, so that drawView takes its black branch instead of rendering the
  // picture.
  animating = false;
  drawView(nullptr);
}

void ECIOSDisplay::drawView(void* /*unused*/) {
  // iOS does not allow GL drawing in the background, so nothing is drawn unless the application is
  // active.
  if (UIApplication::sharedApplication()->applicationState() != UIApplicationStateActive) return;
  // Recursive, because updateRenderStorageIfNeeded takes the same lock again below.
  std::lock_guard<std::recursive_mutex> hold(viewLock_);
  if (!context || !platform::EAGLContext::setCurrentContext(context)) return;
  // The size before the update. If it differs afterwards the storage is new and has to be drawn,
  // even without a new picture.
  const int32_t storageW = allocatedW;
  const int32_t storageH = allocatedH;
  updateRenderStorageIfNeeded();
  const bool rendering = glInitDone && animating;
  if (rendering && renderPresented_ && allocatedW == storageW && allocatedH == storageH &&
      !ogl_display_has_new_picture(helper, 0)) {
    return;  // the same picture into the same storage: what is presented stands
  }
  glBindFramebuffer(GL_FRAMEBUFFER, defaultFrameBuffer);
  if (rendering) {
    ogl_display_render(helper, deviceRotation);
    ++renders_;
  } else {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, colorRenderBuffer);
  // The present comes first in the expression so that it also runs for the black clear. A black or
  // failed present leaves the flag false, and the next rendering draw is then not skipped.
  renderPresented_ = context->presentRenderbuffer(GL_RENDERBUFFER) && rendering;
}

void ECIOSDisplay::updateRenderStorageIfNeeded() {
  std::lock_guard<std::recursive_mutex> hold(viewLock_);
  // Fractions are cut off: a width of 320.5 counts as 320.
  const int32_t width = static_cast<int32_t>(frame().size.width);
  const int32_t height = static_cast<int32_t>(frame().size.height);
  if (allocatedW == width && allocatedH == height) {
    glInitDone = true;
    return;
  }
  allocatedW = width;
  allocatedH = height;
  if (!context || !platform::EAGLContext::setCurrentContext(context)) return;
  glFinish();
  glBindRenderbuffer(GL_RENDERBUFFER, colorRenderBuffer);
  // These already hold the new size, so the old storage is detached for any size but 0 x 0, the
  // first time included. Zeroing them means that after a failed allocation the sizes still differ,
  // and the next draw tries again.
  if (allocatedW != 0 || allocatedH != 0) {
    context->renderbufferStorage(GL_RENDERBUFFER, nullptr);
    allocatedW = 0;
    allocatedH = 0;
  }
  if (context->renderbufferStorage(GL_RENDERBUFFER, &glLayer())) {
    GLint w = 0;
    GLint h = 0;
    // The sizes kept are those GL reports for the renderbuffer, not the ones asked for.
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    allocatedW = w;
    allocatedH = h;
    ogl_display_init(helper, width, height);
    // New storage has undefined contents, so it is cleared to black before anything is drawn into
    // it.
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFrameBuffer);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glInitDone = true;
}

}  // namespace tessaromedia
