#pragma once

#include <string>

#include "platform/uikit/NSAttributedString.h"

// The platform's text-measuring and text-drawing additions to texts and attributed texts
// (NSString(NSStringDrawing) and its UIKit forms), as free functions. Sizes come from the real
// metrics of the drawing font, the same layout the views draw with. Main thread only.
namespace NSStringDrawing {

enum Options : int {
  NSStringDrawingTruncatesLastVisibleLine = 1 << 5,
  NSStringDrawingUsesLineFragmentOrigin = 1 << 0,
  NSStringDrawingUsesFontLeading = 1 << 1,
  NSStringDrawingUsesDeviceMetrics = 1 << 3,
};

// With NSStringDrawingUsesLineFragmentOrigin the text wraps at size.width (a negative, zero or
// huge width does not wrap) and the height is that of all its lines; without it the text is one
// line. Origin (0, 0); not rounded. An empty text measures 0 x 0.
CGRect boundingRectWithSize(const std::string& text, CGSize size, int options,
                            const NSTextAttributes& attributes);
CGRect boundingRectWithSize(const NSAttributedString& text, CGSize size, int options);

// One line in the font, rounded up to whole points.
CGSize sizeWithFont(const std::string& text, const UIFont& font);
// Wrapped at the width of `size`; as many whole lines as fit its height; rounded up.
CGSize sizeWithFont(const std::string& text, const UIFont& font, CGSize constrainedToSize,
                    NSLineBreakMode lineBreakMode = NSLineBreakByWordWrapping);
// One line; not rounded.
CGSize sizeWithAttributes(const std::string& text, const NSTextAttributes& attributes);

// Draws into the current UIGraphics context: wrapped within the rectangle's width, clipped to it.
void drawInRect(const std::string& text, CGRect rect, const NSTextAttributes& attributes);
void drawAtPoint(const std::string& text, CGPoint point, const NSTextAttributes& attributes);

}  // namespace NSStringDrawing
