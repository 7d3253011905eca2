#pragma once

#include "platform/uikit/UIView.h"

// The card of the user small card and of the filter panel: it fills itself with a linear
// gradient from the start colour (float1-3, red, green, blue from 0 to 255) at its top-left
// corner to the end colour (float4-6) at its bottom-right corner; all six at 255 give plain
// white. Main thread only.
class SmallCardView : public UIView {
 public:
  using UIView::UIView;

  double float1 = 255;
  double float2 = 255;
  double float3 = 255;
  double float4 = 255;
  double float5 = 255;
  double float6 = 255;

  // UIView
  void drawRect(CGRect rect) override;
};
