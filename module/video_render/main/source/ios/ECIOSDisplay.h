#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/uikit/UIView.h"

class CADisplayLink;

namespace platform {
class CAEAGLLayer;
class EAGLContext;
}  // namespace platform

namespace tessaromedia {

struct opengles_display;

// The view remote video is drawn in: its layer is a GL layer, it owns an OpenGL ES 2 context with
// one framebuffer and one colour renderbuffer, and its display record keeps the latest picture.
// Put into its `imageView` and started, it draws the latest picture at every fourth screen
// refresh (15 a second), fitted with its aspect ratio kept and black bars, while the application
// is active. A refresh that would draw again what the view shows already (no new picture, the
// same storage) leaves the presented picture as it is: the display here is drawn in software,
// and redrawing the same picture would only cost a frame's drawing.
//
// Threads: made on the main thread; everything else on the main thread too, except
// ogl_display_set_yuv on `helper`, which stream threads call. The view's own lock serialises
// drawing with storage updates.
class ECIOSDisplay : public UIView {
 public:
  static constexpr int64_t kFrameInterval = 4;

  // A display view of `frame` with its GL context (none when EGL has no device: then it never
  // draws). Makes the context here, which takes Mesa a while (EAGLContext::initWithAPI).
  static std::shared_ptr<ECIOSDisplay> initWithFrame(CGRect frame);
  // The same with a context made beforehand (EAGLContext::initWithAPIOnMainQueue); null: none.
  static std::shared_ptr<ECIOSDisplay> initWithFrame(CGRect frame,
                                                     std::shared_ptr<platform::EAGLContext> made);
  ~ECIOSDisplay() override;

  // The layer kind of this view.
  static std::unique_ptr<CALayer> layerClass(UIView& view);

  void startRendering(void* unused);
  void stopRendering(void* unused);
  void drawView(void* unused);
  void updateRenderStorageIfNeeded();

  // The view this one is put into when started; held weakly, as that view holds this one as
  // its subview. Null once it is gone.
  std::shared_ptr<UIView> imageView() const { return imageView_.lock(); }
  void setImageView(const std::shared_ptr<UIView>& imageView) { imageView_ = imageView; }

  opengles_display* helper = nullptr;  // owned

  bool animatingForTest() const { return animating; }
  bool displayLinkForTest() const { return displayLink != nullptr; }
  // Pictures rendered so far (draws that ran the display record's render).
  int rendersForTest() const { return renders_; }
  platform::CAEAGLLayer& glLayer();

  // Use initWithFrame; public for make_shared.
  explicit ECIOSDisplay(CGRect frame);

 private:
  void initGlRendering(std::shared_ptr<platform::EAGLContext> made);

  std::shared_ptr<platform::EAGLContext> context;
  uint32_t defaultFrameBuffer = 0;
  uint32_t colorRenderBuffer = 0;
  bool glInitDone = false;
  // The presented picture is a render of the record's latest picture into the current storage.
  bool renderPresented_ = false;
  int renders_ = 0;
  std::shared_ptr<CADisplayLink> displayLink;
  bool animating = false;
  int32_t deviceRotation = 0;
  int32_t allocatedW = 0;
  int32_t allocatedH = 0;
  std::weak_ptr<UIView> imageView_;
  std::recursive_mutex viewLock_;
};

}  // namespace tessaromedia
