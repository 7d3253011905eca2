#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/uikit/CALayer.h"

class UIImage;

namespace platform {

class EAGLContext;

inline constexpr const char* kEAGLDrawablePropertyRetainedBacking =
    "kEAGLDrawablePropertyRetainedBacking";
inline constexpr const char* kEAGLDrawablePropertyColorFormat = "kEAGLDrawablePropertyColorFormat";
inline constexpr const char* kEAGLColorFormatRGBA8 = "kEAGLColorFormatRGBA8";

// The layer of a view that shows OpenGL ES drawing (a view whose layer kind this is): an
// EAGLContext gives a renderbuffer storage of the layer's size (points at a content scale of 1,
// so pixels and points agree) and presents it; the presented renderbuffer stays the layer's
// picture and is read back from GL when the view is drawn. Main thread only.
class CAEAGLLayer : public CALayer {
 public:
  explicit CAEAGLLayer(UIView* view);
  ~CAEAGLLayer() override;

  bool opaque = false;
  std::map<std::string, std::string> drawableProperties;
  double contentsScale = 1;

  // The layer's size in pixels: its view's bounds.
  int pixelWidth() const;
  int pixelHeight() const;

  // The presented picture, read back now (null before anything was presented, or when its
  // context is gone or cannot be made current here).
  std::shared_ptr<UIImage> presentedImage();

  // CALayer
  void drawInContext(CGContextRef context) override;

  // For EAGLContext: the renderbuffer made for the layer, and its presentation.
  void setStorage(const std::shared_ptr<EAGLContext>& context, uint32_t renderbuffer, int width,
                  int height);
  void present();
  std::weak_ptr<CAEAGLLayer*> handle() const { return handle_; }

 private:
  std::shared_ptr<CAEAGLLayer*> handle_;  // lets a context tell that the layer is gone
  std::weak_ptr<EAGLContext> context_;
  uint32_t renderbuffer_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool presented_ = false;
};

}  // namespace platform
