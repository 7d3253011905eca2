#pragma once

#include <memory>

#include "platform/uikit/UIImage.h"

// The picture as it is shown: its pixels moved by its orientation into a new picture in
// orientation up, at the same scale and pixel for pixel. The picture itself when it is already
// up, a placeholder or null; null when the new pixels cannot be had.
std::shared_ptr<UIImage> UIImageUpright(const std::shared_ptr<UIImage>& image);

// Whether `orientation` shows the pixels turned a quarter (width and height trade places).
bool UIImageOrientationIsSideways(UIImageOrientation orientation);
