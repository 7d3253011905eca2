/*
 * Measures and draws text by describing the available space as a TextBox and handing it to the
 * text layout code. The measuring functions need no graphics context; the drawing ones paint on
 * the cairo context of the current one and do nothing when there is none. Attributes given without
 * a font get the 12-point system font. Only the sizeWithFont functions round their result up to
 * whole points here.
 */
#include "platform/uikit/NSStringDrawing.h"

#include <cairo.h>

#include <cmath>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/internal/GraphicsContext.h"
#include "platform/uikit/internal/TextLayout.h"
#include "platform/uikit/internal/TextMeasure.h"

namespace NSStringDrawing {
namespace {

using platform::uikit::TextBox;
using platform::uikit::measurePlainText;
using platform::uikit::measureText;
using platform::uikit::TextLayout;
using platform::uikit::TextMeasure;

// Widths beyond this do not wrap any text a phone screen shows.
constexpr CGFloat kNoWrapWidth = 1e6;

// Without the line fragment option the text is one line and the width is ignored. With it, a width
// of 200 wraps at 200, while zero, a negative width or one from kNoWrapWidth up leaves the box's
// default width. The height is not used, so a result can be taller than the given size.
TextBox boxFor(CGSize size, int options) {
  TextBox box;
  if ((options & NSStringDrawingUsesLineFragmentOrigin) && size.width > 0 &&
      size.width < kNoWrapWidth) {
    box.width = size.width;
  }
  if (!(options & NSStringDrawingUsesLineFragmentOrigin)) box.numberOfLines = 1;
  return box;
}

// Works on its own copy, so the caller's attributes stay unchanged.
NSTextAttributes withDefaultFont(NSTextAttributes attributes) {
  if (!attributes.font) attributes.font = UIFont::systemFontOfSize(12);
  return attributes;
}

CGSize roundedUp(CGSize size) { return CGSizeMake(std::ceil(size.width), std::ceil(size.height)); }

}  // namespace

CGRect boundingRectWithSize(const std::string& text, CGSize size, int options,
                            const NSTextAttributes& attributes) {
  // Attributes with a font are measured as they are, without a copy.
  const TextBox box = boxFor(size, options);
  CGSize measured = attributes.font ? measurePlainText(text, attributes, box).size
                                    : measurePlainText(text, withDefaultFont(attributes), box).size;
  // The origin is zero and no rounding is added here; a caller that sizes a view in whole points
  // has to round up itself.
  return CGRectMake(0, 0, measured.width, measured.height);
}

CGRect boundingRectWithSize(const NSAttributedString& text, CGSize size, int options) {
  // The text brings its own attributes by run, so the font is passed separately as the default.
  CGSize measured = measureText(text, withDefaultFont({}), boxFor(size, options)).size;
  return CGRectMake(0, 0, measured.width, measured.height);
}

CGSize sizeWithFont(const std::string& text, const UIFont& font) {
  NSTextAttributes attributes;
  attributes.font = font;
  TextBox box;
  box.numberOfLines = 1;
  return roundedUp(measurePlainText(text, attributes, box).size);
}

CGSize sizeWithFont(const std::string& text, const UIFont& font, CGSize constrainedToSize,
                    NSLineBreakMode lineBreakMode) {
  NSTextAttributes attributes;
  attributes.font = font;
  TextBox box;
  // A width of zero or less means no limit, not an empty box.
  if (constrainedToSize.width > 0 && constrainedToSize.width < kNoWrapWidth) {
    box.width = constrainedToSize.width;
  }
  box.lineBreakMode = lineBreakMode;
  const TextMeasure layout = measurePlainText(text, attributes, box);
  CGSize measured = layout.size;
  // A height of zero or less sets no limit either. The test of lineCount keeps the division below
  // from dividing by zero.
  if (constrainedToSize.height > 0 && measured.height > constrainedToSize.height &&
      layout.lineCount > 0) {
    // Only whole lines that fit the height count.
    CGFloat lineHeight = measured.height / static_cast<CGFloat>(layout.lineCount);
    // Five lines measuring 100 have a line height of 20; a limit of 50 fits 2.5 of them, so the
    // height becomes 40. A limit below one line gives 0.
    measured.height = std::floor(constrainedToSize.height / lineHeight) * lineHeight;
  }
  return roundedUp(measured);
}

CGSize sizeWithAttributes(const std::string& text, const NSTextAttributes& attributes) {
  TextBox box;
  box.numberOfLines = 1;
  return measurePlainText(text, withDefaultFont(attributes), box).size;
}

void drawInRect(const std::string& text, CGRect rect, const NSTextAttributes& attributes) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context) return;
  TextBox box;
  box.width = rect.size.width;
  NSTextAttributes defaults = withDefaultFont(attributes);
  // Drawing needs a colour as well as a font, and black stands in when none is given.
  if (!defaults.foregroundColor) defaults.foregroundColor = UIColor::blackColor();
  // The string is wrapped without attributes of its own, so its look comes from `defaults` alone.
  TextLayout layout(NSAttributedString(text), defaults, box);
  cairo_t* cr = context->cairo();
  // A cairo clip can only shrink, so the saved state is what gives later drawing its full area
  // back.
  cairo_save(cr);
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  // The box carries the width but not the height; the clip is what cuts off lines below the
  // rectangle.
  cairo_clip(cr);
  layout.draw(cr, rect.origin);
  cairo_restore(cr);
}

// Draws a single line with no width set and no clip, so long text may run on past where drawInRect
// would wrap or cut it.
void drawAtPoint(const std::string& text, CGPoint point, const NSTextAttributes& attributes) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context) return;
  NSTextAttributes defaults = withDefaultFont(attributes);
  if (!defaults.foregroundColor) defaults.foregroundColor = UIColor::blackColor();
  TextBox box;
  box.numberOfLines = 1;
  TextLayout(NSAttributedString(text), defaults, box).draw(context->cairo(), point);
}

}  // namespace NSStringDrawing
