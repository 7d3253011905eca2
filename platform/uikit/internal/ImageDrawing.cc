#include "platform/uikit/internal/ImageDrawing.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/internal/Bitmap.h"
#include "platform/uikit/internal/Exif.h"
#include "platform/uikit/internal/TextLayout.h"

namespace platform::uikit {
namespace {

constexpr CGFloat kPlaceholderFontSize = 10;

// The placeholder's name, centred in its outline.
struct PlaceholderName {
  PlaceholderName(const std::string& name, CGRect rect, double alpha)
      : layout(NSAttributedString(name), attributes(alpha), box(rect)),
        origin(CGPointMake(
            rect.origin.x + 2,
            rect.origin.y + std::max<CGFloat>(0, (rect.size.height - layout.size().height) / 2))) {}

  static NSTextAttributes attributes(double alpha) {
    NSTextAttributes attributes;
    attributes.font = UIFont::systemFontOfSize(kPlaceholderFontSize);
    attributes.foregroundColor = UIColor(0.45, 0.45, 0.45, alpha);
    return attributes;
  }
  static TextBox box(CGRect rect) {
    TextBox box;
    box.width = std::max<CGFloat>(0, rect.size.width - 4);
    box.alignment = NSTextAlignmentCenter;
    box.lineBreakMode = NSLineBreakByCharWrapping;
    return box;
  }
  TextLayout layout;
  CGPoint origin;
};

}  // namespace

// A name held back: where it goes, and the pixels under it as they were when its outline was
// drawn.
struct PlaceholderNames::Held {
  struct Name {
    std::string name;
    CGRect rect;  // the placeholder's, in the user space it was drawn in
    double alpha = 1;
    cairo_matrix_t matrix;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the name's box on the target, in pixels
    std::vector<uint32_t> pixels;
  };

  cairo_surface_t* target = nullptr;
  std::vector<Name> names;
};

namespace {

thread_local std::vector<PlaceholderNames::Held*> openScopes;

// Pixels of a 32-bit image surface; empty when the surface is no such image or the box is empty.
std::vector<uint32_t> readPixels(cairo_surface_t* surface, int x0, int y0, int x1, int y1) {
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return {};
  cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return {};
  if (x1 <= x0 || y1 <= y0) return {};
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (!data) return {};
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0));
  for (int y = y0; y < y1; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    pixels.insert(pixels.end(), row + x0, row + x1);
  }
  return pixels;
}

// The pixel box of `area` (user space) on the target, within the clip and the surface.
void pixelBox(cairo_t* cr, cairo_surface_t* target, CGRect area,
              PlaceholderNames::Held::Name& out) {
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  CGRect clip = CGRectMake(cx0, cy0, cx1 - cx0, cy1 - cy0);
  area = CGRectIntersection(area, clip);
  out.x0 = out.y0 = out.x1 = out.y1 = 0;
  if (CGRectIsEmpty(area)) return;
  double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
  cairo_surface_get_device_scale(target, &scaleX, &scaleY);
  cairo_surface_get_device_offset(target, &offsetX, &offsetY);
  double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
  for (int corner = 0; corner < 4; ++corner) {
    double x = corner & 1 ? CGRectGetMaxX(area) : CGRectGetMinX(area);
    double y = corner & 2 ? CGRectGetMaxY(area) : CGRectGetMinY(area);
    cairo_user_to_device(cr, &x, &y);
    x = x * scaleX + offsetX;
    y = y * scaleY + offsetY;
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  const bool image = cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE;
  const int width = image ? cairo_image_surface_get_width(target) : 0;
  const int height = image ? cairo_image_surface_get_height(target) : 0;
  out.x0 = std::clamp(static_cast<int>(std::floor(minX)), 0, width);
  out.y0 = std::clamp(static_cast<int>(std::floor(minY)), 0, height);
  out.x1 = std::clamp(static_cast<int>(std::ceil(maxX)), out.x0, width);
  out.y1 = std::clamp(static_cast<int>(std::ceil(maxY)), out.y0, height);
}

// Keeps the name for the end of the open scope drawing on this target; false when none is open
// for it (the name is then written at once).
bool holdName(cairo_t* cr, const UIImage& image, CGRect rect, double alpha,
              const PlaceholderName& text) {
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (openScopes.empty() || openScopes.back()->target != target) return false;
  PlaceholderNames::Held::Name held;
  held.name = image.name();
  held.rect = rect;
  held.alpha = alpha;
  cairo_get_matrix(cr, &held.matrix);
  CGRect area = CGRectIntersection(
      rect, CGRectMake(text.origin.x, text.origin.y, PlaceholderName::box(rect).width,
                       text.layout.size().height));
  pixelBox(cr, target, area, held);
  held.pixels = readPixels(target, held.x0, held.y0, held.x1, held.y1);
  // A name whose pixels cannot be read again is never written: it might cover something.
  if (!held.pixels.empty()) openScopes.back()->names.push_back(std::move(held));
  return true;
}

void drawPlaceholder(cairo_t* cr, const UIImage& image, CGRect rect, double alpha) {
  if (rect.size.width <= 0 || rect.size.height <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(cr);
  cairo_set_source_rgba(cr, 0.6, 0.6, 0.6, alpha);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, rect.origin.x + 0.5, rect.origin.y + 0.5, rect.size.width - 1,
                  rect.size.height - 1);
  cairo_stroke(cr);
  if (!image.name().empty()) {
    PlaceholderName text(image.name(), rect, alpha);
    if (!holdName(cr, image, rect, alpha, text)) text.layout.draw(cr, text.origin);
  }
  cairo_restore(cr);
}

// Paints the source rectangle (pixels) of the surface into the destination rectangle (points).
void paintSlice(cairo_t* cr, cairo_surface_t* surface, double sx, double sy, double sw, double sh,
                double dx, double dy, double dw, double dh, double alpha) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, dx, dy, dw, dh);
  cairo_clip(cr);
  cairo_translate(cr, dx, dy);
  cairo_scale(cr, dw / sw, dh / sh);
  // A sub-surface keeps the filter from blending in pixels of the neighbouring slice. A whole
  // picture is painted from its own surface: padding a sub-surface makes cairo copy it first.
  const bool whole = sx == 0 && sy == 0 && sw == cairo_image_surface_get_width(surface) &&
                     sh == cairo_image_surface_get_height(surface);
  cairo_surface_t* slice = whole ? cairo_surface_reference(surface)
                                 : cairo_surface_create_for_rectangle(surface, sx, sy, sw, sh);
  cairo_set_source_surface(cr, slice, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  cairo_surface_destroy(slice);
}

}  // namespace

PlaceholderNames::PlaceholderNames(cairo_t* cairo) : cairo_(cairo) {
  cairo_surface_t* target = cairo_get_group_target(cairo);
  if (!openScopes.empty() && openScopes.back()->target == target) return;
  held_ = std::make_unique<Held>();
  held_->target = target;
  openScopes.push_back(held_.get());
}

PlaceholderNames::~PlaceholderNames() {
  if (!held_) return;
  openScopes.pop_back();
  std::vector<const Held::Name*> uncovered;
  for (const Held::Name& name : held_->names) {
    if (readPixels(held_->target, name.x0, name.y0, name.x1, name.y1) == name.pixels) {
      uncovered.push_back(&name);
    }
  }
  double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
  cairo_surface_get_device_scale(held_->target, &scaleX, &scaleY);
  cairo_surface_get_device_offset(held_->target, &offsetX, &offsetY);
  for (const Held::Name* name : uncovered) {
    cairo_save(cairo_);
    cairo_reset_clip(cairo_);
    cairo_identity_matrix(cairo_);
    cairo_rectangle(cairo_, (name->x0 - offsetX) / scaleX, (name->y0 - offsetY) / scaleY,
                    (name->x1 - name->x0) / scaleX, (name->y1 - name->y0) / scaleY);
    cairo_clip(cairo_);
    cairo_set_matrix(cairo_, &name->matrix);
    PlaceholderName text(name->name, name->rect, name->alpha);
    text.layout.draw(cairo_, text.origin);
    cairo_restore(cairo_);
  }
}

namespace {

// Draws the stored pixels into `rect` (the image's orientation not applied).
void drawStored(cairo_t* cr, const UIImage& image, CGRect rect, double alpha) {
  cairo_surface_t* surface = image.bitmap()->surface();
  double scale = image.scale();
  double pw = image.bitmap()->width(), ph = image.bitmap()->height();
  UIEdgeInsets caps = image.capInsets();
  if (caps == UIEdgeInsetsZero) {
    paintSlice(cr, surface, 0, 0, pw, ph, rect.origin.x, rect.origin.y, rect.size.width,
               rect.size.height, alpha);
    return;
  }
  // Nine slices: corners keep their size, edges stretch along, the middle both ways.
  double left = std::min(caps.left, rect.size.width / 2);
  double right = std::min(caps.right, rect.size.width / 2);
  double top = std::min(caps.top, rect.size.height / 2);
  double bottom = std::min(caps.bottom, rect.size.height / 2);
  const double srcX[] = {0, caps.left * scale, pw - caps.right * scale, pw};
  const double srcY[] = {0, caps.top * scale, ph - caps.bottom * scale, ph};
  const double dstX[] = {rect.origin.x, rect.origin.x + left, CGRectGetMaxX(rect) - right,
                         CGRectGetMaxX(rect)};
  const double dstY[] = {rect.origin.y, rect.origin.y + top, CGRectGetMaxY(rect) - bottom,
                         CGRectGetMaxY(rect)};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      paintSlice(cr, surface, srcX[column], srcY[row], srcX[column + 1] - srcX[column],
                 srcY[row + 1] - srcY[row], dstX[column], dstY[row],
                 dstX[column + 1] - dstX[column], dstY[row + 1] - dstY[row], alpha);
    }
  }
}

// The matrix that takes the stored pixels, drawn into (0, 0, rw, rh), to their upright place
// at the origin; y grows downwards.
cairo_matrix_t orientationMatrix(UIImageOrientation orientation, double rw, double rh) {
  cairo_matrix_t m;
  switch (orientation) {
    case UIImageOrientationDown:
      cairo_matrix_init(&m, -1, 0, 0, -1, rw, rh);
      break;
    case UIImageOrientationLeft:  // (u, v) -> (v, rw - u)
      cairo_matrix_init(&m, 0, -1, 1, 0, 0, rw);
      break;
    case UIImageOrientationRight:  // (u, v) -> (rh - v, u)
      cairo_matrix_init(&m, 0, 1, -1, 0, rh, 0);
      break;
    case UIImageOrientationUpMirrored:
      cairo_matrix_init(&m, -1, 0, 0, 1, rw, 0);
      break;
    case UIImageOrientationDownMirrored:
      cairo_matrix_init(&m, 1, 0, 0, -1, 0, rh);
      break;
    case UIImageOrientationLeftMirrored:  // (u, v) -> (v, u)
      cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
      break;
    case UIImageOrientationRightMirrored:  // (u, v) -> (rh - v, rw - u)
      cairo_matrix_init(&m, 0, -1, -1, 0, rh, rw);
      break;
    default:
      cairo_matrix_init_identity(&m);
  }
  return m;
}

}  // namespace

void drawImage(cairo_t* cr, const UIImage& image, CGRect rect, double alpha) {
  if (image.isPlaceholder()) {
    drawPlaceholder(cr, image, rect, alpha);
    return;
  }
  const UIImageOrientation orientation = image.imageOrientation();
  if (orientation == UIImageOrientationUp) {
    drawStored(cr, image, rect, alpha);
    return;
  }
  const bool sideways = isTurnedSideways(orientation);
  const double rw = sideways ? rect.size.height : rect.size.width;
  const double rh = sideways ? rect.size.width : rect.size.height;
  cairo_save(cr);
  cairo_translate(cr, rect.origin.x, rect.origin.y);
  const cairo_matrix_t turn = orientationMatrix(orientation, rw, rh);
  cairo_transform(cr, &turn);
  drawStored(cr, image, CGRectMake(0, 0, rw, rh), alpha);
  cairo_restore(cr);
}

}  // namespace platform::uikit
