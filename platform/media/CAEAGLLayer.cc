/*
 * Ties a view's layer to a GL renderbuffer and turns the presented contents into an image when
 * they are needed. An EAGLContext first calls setStorage and later present, which merely sets a
 * flag; drawInContext then reads the pixels back through presentedImage. The layer holds its
 * context weakly, so once the context is gone there is no picture.
 */
#include "platform/media/CAEAGLLayer.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <vector>

#include "platform/media/EAGLContext.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"

namespace platform {

namespace {

// Makes `context` current on this thread for a scope and puts back the one that was.
class ScopedCurrent {
 public:
  explicit ScopedCurrent(const std::shared_ptr<EAGLContext>& context)
      : previous_(EAGLContext::currentContext()),
        made_(previous_ == context || EAGLContext::setCurrentContext(context)) {}
  // Restores only after a successful switch; a null previous_ leaves the thread with no current
  // context.
  ~ScopedCurrent() {
    if (made_ && EAGLContext::currentContext() != previous_) {
      EAGLContext::setCurrentContext(previous_);
    }
  }
  bool made() const { return made_; }

 private:
  // Must stay declared before made_, whose initializer reads it.
  std::shared_ptr<EAGLContext> previous_;
  bool made_;
};

}  // namespace

CAEAGLLayer::CAEAGLLayer(UIView* view)
    : CALayer(view), handle_(std::make_shared<CAEAGLLayer*>(this)) {}

// Cleared as well as released: someone who has just locked the weak handle still sees null instead
// of a dangling layer.
CAEAGLLayer::~CAEAGLLayer() { *handle_ = nullptr; }

// Fractions are cut off, so 100.5 points at scale 1 give 100 pixels. Without a view the size is 0,
// which renderbufferStorage refuses.
int CAEAGLLayer::pixelWidth() const {
  return delegate() ? static_cast<int>(delegate()->bounds().size.width * contentsScale) : 0;
}

int CAEAGLLayer::pixelHeight() const {
  return delegate() ? static_cast<int>(delegate()->bounds().size.height * contentsScale) : 0;
}

void CAEAGLLayer::setStorage(const std::shared_ptr<EAGLContext>& context, uint32_t renderbuffer,
                             int width, int height) {
  context_ = context;
  renderbuffer_ = renderbuffer;
  width_ = width;
  height_ = height;
  // New storage has no defined contents, so the layer shows nothing until the next present.
  presented_ = false;
}

void CAEAGLLayer::present() { presented_ = true; }

std::shared_ptr<UIImage> CAEAGLLayer::presentedImage() {
  std::shared_ptr<EAGLContext> context = context_.lock();
  if (!presented_ || !context || width_ <= 0 || height_ <= 0) return nullptr;
  ScopedCurrent current(context);
  if (!current.made()) return nullptr;
  GLint previousFramebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
  std::vector<uint8_t> rgba(static_cast<size_t>(width_) * height_ * 4);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (complete) {
    // Rows must be unpadded to fit rgba: an alignment of 8 left on the context would stretch a
    // 3-pixel row from 12 to 16 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
  glDeleteFramebuffers(1, &framebuffer);
  // Checked only now so that the failure path also restores the binding and deletes the
  // framebuffer.
  if (!complete) return nullptr;
  // GL's rows start at the bottom.
  std::vector<uint32_t> pixels(static_cast<size_t>(width_) * height_);
  for (int row = 0; row < height_; ++row) {
    const uint8_t* from = rgba.data() + static_cast<size_t>(height_ - 1 - row) * width_ * 4;
    uint32_t* to = pixels.data() + static_cast<size_t>(row) * width_;
    for (int x = 0; x < width_; ++x) {
      const uint8_t* p = from + x * 4;
      // Packs to 0xAARRGGBB with alpha forced opaque: bytes 12 34 56 (hex) become 0xFF123456.
      to[x] =
          0xFF000000u | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
  }
  return UIImage::imageWithPixels(width_, height_, pixels);
}

void CAEAGLLayer::drawInContext(CGContextRef /*context*/) {
  std::shared_ptr<UIImage> picture = presentedImage();
  if (picture && delegate()) picture->drawInRect(delegate()->bounds());
}

}  // namespace platform
