/*
 * Turns a scroll view's offset into a pull distance, a refresh state and the shape of a stretching
 * drop. Scrolling updates the distance and arms the view during a drag; the end of the drag turns
 * the armed state into a running refresh, which lasts until endRefresh(). The scroll view is
 * looked up through the superview each time, so without one the inset and scroll steps do nothing.
 */
#include "platform/uikit/SRRefreshView.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIScrollView.h"

namespace {

constexpr CGFloat kDropRadius = 14;
constexpr CGFloat kTailRadius = 5;
constexpr CGFloat kDropTop = 6;

}  // namespace

SRRefreshView::SRRefreshView(CGRect frame) : UIView(frame) {
  backgroundColor = UIColor::clearColor();
}

void SRRefreshView::setUpInset(CGFloat inset) {
  upInset_ = inset;
  // During a refresh the new value is only stored; endRefresh() applies it.
  if (!loading_) restAtInset();
}

// A view attached in the middle of a refresh gets the enlarged inset at once, so its drop has room
// there too.
void SRRefreshView::didMoveToSuperview() {
  if (loading_) {
    applyInset(upInset_ + frame().size.height);
  } else {
    restAtInset();
  }
}

std::shared_ptr<UIScrollView> SRRefreshView::scrollView() const {
  return std::dynamic_pointer_cast<UIScrollView>(superview());
}

void SRRefreshView::applyInset(CGFloat top) {
  if (std::shared_ptr<UIScrollView> scroll = scrollView()) scroll->contentInset.top = top;
}

// At rest the content's top shows just below the inset.
void SRRefreshView::restAtInset() {
  std::shared_ptr<UIScrollView> scroll = scrollView();
  if (!scroll) return;
  scroll->contentInset.top = upInset_;
  // Moving the content under a finger would fight the drag, so only the inset changes then.
  if (!scroll->isDragging()) scroll->setContentOffset(CGPointMake(scroll->contentOffset().x, -upInset_));
}

void SRRefreshView::scrollViewDidScroll() {
  std::shared_ptr<UIScrollView> scroll = scrollView();
  if (!scroll) return;
  // The offset is -upInset_ at rest. With an inset of 44, an offset of -104 is a pull of 60;
  // content scrolled upwards counts as 0.
  pull_ = std::max<CGFloat>(0, -(scroll->contentOffset().y + upInset_));
  // Once set, the flag stays for the end of the drag, which therefore need not look at the
  // distance again.
  if (!loading_ && scroll->isDragging() && pull_ >= kTriggerDistance) armed_ = true;
  setNeedsDisplay();
}

void SRRefreshView::scrollViewDidEndDraging() {
  if (!armed_ || loading_) return;
  armed_ = false;
  // The state is complete before the delegate is told, so a delegate that calls endRefresh()
  // straight away ends this refresh properly.
  loading_ = true;
  applyInset(upInset_ + frame().size.height);
  setNeedsDisplay();
  if (std::shared_ptr<SRRefreshDelegate> told = delegate.lock()) {
    told->slimeRefreshStartRefresh(*this);
  }
}

void SRRefreshView::endRefresh() {
  if (!loading_) return;
  loading_ = false;
  armed_ = false;
  restAtInset();
  setNeedsDisplay();
}

// The drop hangs at the top; pulled, its tail stretches down towards the content, thinning.
void SRRefreshView::drawRect(CGRect rect) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context) return;
  const CGFloat centreX = rect.size.width / 2;
  const CGFloat top = kDropTop + kDropRadius;
  // A full pull brings the tail's centre to the bottom edge. In a rect 44 high, 24 points lie
  // below the drop's centre at 20, so a pull of 30 stretches it by 12 and one of 60 or more by 24.
  const CGFloat stretch =
      loading_ ? 0 : std::min<CGFloat>(pull_, kTriggerDistance) * (rect.size.height - top) /
                         kTriggerDistance;
  const CGFloat tailY = top + stretch;
  // Thinning follows the stretch, not the pull: a stretch of 24 gives 14 - 9 * 24 / 60 = 10.4.
  const CGFloat tailRadius =
      kDropRadius - (kDropRadius - kTailRadius) * std::min<CGFloat>(1, stretch / kTriggerDistance);
  CGContextSetFillColorWithColor(context, slimeColor);
  CGContextBeginPath(context);
  CGContextAddEllipseInRect(context, CGRectMake(centreX - kDropRadius, top - kDropRadius,
                                                2 * kDropRadius, 2 * kDropRadius));
  CGContextFillPath(context);
  // At rest and while loading the round drop is the whole picture.
  if (stretch <= 0) return;
  CGContextBeginPath(context);
  // The sides run from the drop's widest points and bend inwards to the tail's width; the circle
  // filled last rounds off the end.
  CGContextMoveToPoint(context, centreX - kDropRadius, top);
  CGContextAddQuadCurveToPoint(context, centreX - tailRadius, (top + tailY) / 2,
                               centreX - tailRadius, tailY);
  CGContextAddLineToPoint(context, centreX + tailRadius, tailY);
  CGContextAddQuadCurveToPoint(context, centreX + tailRadius, (top + tailY) / 2,
                               centreX + kDropRadius, top);
  CGContextClosePath(context);
  CGContextFillPath(context);
  CGContextBeginPath(context);
  CGContextAddEllipseInRect(context, CGRectMake(centreX - tailRadius, tailY - tailRadius,
                                                2 * tailRadius, 2 * tailRadius));
  CGContextFillPath(context);
}
