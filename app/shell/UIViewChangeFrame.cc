#include "app/shell/UIViewChangeFrame.h"

#include "platform/uikit/UIView.h"

namespace UIViewChangeFrame {

double frameX(const UIView& view) { return view.frame().origin.x; }
double frameY(const UIView& view) { return view.frame().origin.y; }
double width(const UIView& view) { return view.frame().size.width; }
double height(const UIView& view) { return view.frame().size.height; }

void changeFrameX(UIView& view, double x) {
  view.setFrame(CGRectMake(x, frameY(view), width(view), height(view)));
}

void changeFrameY(UIView& view, double y) {
  view.setFrame(CGRectMake(frameX(view), y, width(view), height(view)));
}

void changeWidth(UIView& view, double newWidth) {
  view.setFrame(CGRectMake(frameX(view), frameY(view), newWidth, height(view)));
}

void changeHeight(UIView& view, double newHeight) {
  view.setFrame(CGRectMake(frameX(view), frameY(view), width(view), newHeight));
}

}  // namespace UIViewChangeFrame
