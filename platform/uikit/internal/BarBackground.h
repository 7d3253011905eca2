#pragma once

#include <memory>
#include <optional>

#include "platform/uikit/UIColor.h"

typedef struct _cairo cairo_t;
class UIImage;

namespace platform::uikit {

// The look bars share: `area` filled with the background picture, else with the bar colour
// (a light grey by default); then the hairline `line`, drawn with the shadow picture when one is
// set (an empty one, unnamed, draws nothing), else in grey.
void drawBarBackground(cairo_t* cairo, CGRect area, const std::shared_ptr<UIImage>& background,
                       const std::optional<UIColor>& barTintColor, CGRect line,
                       const std::shared_ptr<UIImage>& shadowImage, double alpha);

}  // namespace platform::uikit
