#pragma once

#include "platform/uikit/CGContext.h"

typedef struct _cairo cairo_t;
class UIView;

namespace platform::uikit {

// Draws `view` and its subviews with the view's bounds at the context's origin (the view's own
// position and transform are left out). Lays nothing out; callers lay out first.
void renderView(UIView& view, CGContextRef context);
void renderView(UIView& view, cairo_t* cairo);

}  // namespace platform::uikit
