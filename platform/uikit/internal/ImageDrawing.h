#pragma once

#include "platform/uikit/CGGeometry.h"

typedef struct _cairo cairo_t;
class UIImage;

namespace platform::uikit {

// Draws the image stretched into `rect`, its caps kept at their size; a placeholder draws as a
// grey outline with its name inside.
void drawImage(cairo_t* cairo, const UIImage& image, CGRect rect, double alpha = 1);

}  // namespace platform::uikit
