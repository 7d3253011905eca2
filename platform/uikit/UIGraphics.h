#pragma once

#include <memory>

#include "platform/uikit/CGContext.h"

class UIImage;

// The stack of current drawing contexts: a view's drawRect runs with its context current, and an
// image context draws into a new picture. Each thread has a stack of its own: views draw on the
// main thread, and any thread may draw pictures into image contexts (scale 0 reads the main
// screen's scale, which only the main thread may do).

// Null when nothing is drawing.
CGContextRef UIGraphicsGetCurrentContext();
void UIGraphicsPushContext(CGContextRef context);
void UIGraphicsPopContext();

// A transparent (or, when `opaque`, white) picture of `size` points; scale 0 means the main
// screen's scale.
void UIGraphicsBeginImageContext(CGSize size);
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
// The picture drawn so far in the current image context; null when none is current.
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();

// Fills the rectangle with the current fill colour.
void UIRectFill(CGRect rect);
