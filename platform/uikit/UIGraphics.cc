/*
 * Keeps, for each thread, a stack of borrowed drawing contexts and a separate list of the image
 * contexts it owns. Beginning an image context adds it to both, asking for the picture reads the
 * last one in the list, and ending takes it out of both. Drawing calls go to whatever is on top of
 * the stack.
 */
#include "platform/uikit/UIGraphics.h"

#include <cairo.h>

#include <cmath>
#include <vector>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/internal/Bitmap.h"
#include "platform/uikit/internal/GraphicsContext.h"

namespace {

// An image context owns its surface, its cairo context and the CGContext over them.
struct ImageContext {
  cairo_surface_t* surface = nullptr;
  cairo_t* cairo = nullptr;
  std::unique_ptr<CGContext> context;
  CGFloat scale = 1;

  // The members would otherwise go only after this body, so the CGContext is reset by hand, before
  // the cairo context it draws through.
  ~ImageContext() {
    context.reset();
    if (cairo) cairo_destroy(cairo);
    if (surface) cairo_surface_destroy(surface);
  }
};

// Each thread draws into contexts of its own, as a picture may be scaled off the main thread
// while the main thread draws views.
std::vector<CGContextRef>& contextStack() {
  thread_local std::vector<CGContextRef> stack;
  return stack;
}

std::vector<std::unique_ptr<ImageContext>>& imageContexts() {
  thread_local std::vector<std::unique_ptr<ImageContext>> contexts;
  return contexts;
}

}  // namespace

CGContextRef UIGraphicsGetCurrentContext() {
  auto& stack = contextStack();
  return stack.empty() ? nullptr : stack.back();
}

void UIGraphicsPushContext(CGContextRef context) { contextStack().push_back(context); }

void UIGraphicsPopContext() {
  auto& stack = contextStack();
  if (!stack.empty()) stack.pop_back();
}

void UIGraphicsBeginImageContext(CGSize size) {
  UIGraphicsBeginImageContextWithOptions(size, false, 1);
}

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale) {
  if (scale <= 0) scale = UIScreen::mainScreen()->scale();
  auto image = std::make_unique<ImageContext>();
  // Rounded up so that a part pixel keeps its room: 10.2 points at scale 2 is 20.4, so 21 pixels.
  // An empty size still gets one pixel.
  int width = std::max(1, static_cast<int>(std::ceil(size.width * scale)));
  int height = std::max(1, static_cast<int>(std::ceil(size.height * scale)));
  image->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  image->cairo = cairo_create(image->surface);
  // Callers draw in points; this turns them into the surface's pixels.
  cairo_scale(image->cairo, scale, scale);
  if (opaque) {
    cairo_set_source_rgb(image->cairo, 1, 1, 1);
    cairo_paint(image->cairo);
  }
  image->context = std::make_unique<CGContext>(image->cairo);
  image->scale = scale;
  // The raw pointer stays good after the move below, since only the owning pointer moves, not the
  // ImageContext.
  UIGraphicsPushContext(image->context.get());
  imageContexts().push_back(std::move(image));
}

std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
  auto& contexts = imageContexts();
  if (contexts.empty()) return nullptr;
  ImageContext& image = *contexts.back();
  // Cairo may hold drawing back; the flush brings it into the surface before its pixels are read.
  cairo_surface_flush(image.surface);
  return std::make_shared<UIImage>(platform::uikit::Bitmap::copyOf(image.surface), image.scale, "",
                                   CGSizeZero);
}

void UIGraphicsEndImageContext() {
  auto& contexts = imageContexts();
  if (contexts.empty()) return;
  CGContextRef context = contexts.back()->context.get();
  auto& stack = contextStack();
  // Searched from the top, as other contexts may have been pushed above this one, and they stay.
  // If it was popped already, nothing is erased. The erase comes before the context is destroyed
  // below, while the pointer is still valid.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (*it == context) {
      // The base of a reverse iterator is one place further on, hence the step: in a stack of A,
      // B, C with `it` at B, this erases B and not C.
      stack.erase(std::next(it).base());
      break;
    }
  }
  contexts.pop_back();
}

void UIRectFill(CGRect rect) {
  if (CGContextRef context = UIGraphicsGetCurrentContext()) CGContextFillRect(context, rect);
}
