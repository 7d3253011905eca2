#pragma once

class UIView;

// Reads and changes one component of a view's frame at a time. Free functions in place of a
// category on the view class. Main thread.
namespace UIViewChangeFrame {

double frameX(const UIView& view);
double frameY(const UIView& view);
double width(const UIView& view);
double height(const UIView& view);

// Sets that one component, keeping the other three.
void changeFrameX(UIView& view, double x);
void changeFrameY(UIView& view, double y);
void changeWidth(UIView& view, double width);
void changeHeight(UIView& view, double height);

}  // namespace UIViewChangeFrame
