#pragma once

#include "platform/uikit/UIView.h"

// The shade laid between a photo and the white texts on it: black from alpha 0 at the top to
// 0.5 at the bottom, in steps of 0.1; clear elsewhere.
class PicShadeView : public UIView {
 public:
  explicit PicShadeView(CGRect frame);
  void drawRect(CGRect rect) override;
};
