/*
 * Fits the remote video into a 3:4 portrait box as wide as the tile and sets the other parts at
 * fixed offsets from the tile's edges. A ratio change refits the surface at once and is stored, so
 * the next setFrame keeps it.
 */
#include "app/ChatRoom/MultiVideoView.h"

#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {
constexpr double kFootHeight = 22;
}  // namespace

MultiVideoView::MultiVideoView(CGRect frame) : VideoView(frame), originFrame(frame) {}

void MultiVideoView::setFrame(CGRect frame) {
  UIView::setFrame(frame);
  if (!bgView) return;  // the base's construction, before the parts exist
  const double w = frame.size.width;
  const double h = frame.size.height;
  const double ratio = remoteRatioHehgth / remoteRatioWidth;
  const double portrait = w / 3 * 4;
  // With w = 90 the box is 90 by 120: a 16 high, 9 wide video becomes 67.5 by 120, a 9 high, 16
  // wide one 90 by 50.625.
  if (ratio > portrait / w) {
    bgView->setFrame(CGRectMake(0, 0, portrait * remoteRatioWidth / remoteRatioHehgth, portrait));
  } else {
    bgView->setFrame(CGRectMake(0, 0, w, w * ratio));
  }
  videoLabel->setFrame(CGRectMake(0, h * 0.5 - 6, w, 30));
  footView->setFrame(CGRectMake(0, h - kFootHeight, w, kFootHeight));
  voipLabel->setFrame(CGRectMake(6, h - kFootHeight, w - 12, kFootHeight));
  icon->setFrame(CGRectMake(w - 8, h - 16, 2, 10));
}

void MultiVideoView::setVideoRatioChangedWithHeight(double height, double width) {
  remoteRatioWidth = width;
  remoteRatioHehgth = height;
  CGRect surface = bgView->frame();
  // Either branch shrinks one side, so the result stays inside the current surface.
  if (height / width > surface.size.height / surface.size.width) {
    surface.size.width = surface.size.height * width / height;
  } else {
    surface.size.height = surface.size.width * height / width;
  }
  bgView->setFrame(surface);
}
