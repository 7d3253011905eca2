/*
 * Keeps a page count and a current page, and draws them as a centred row of dots. Both setters end
 * in the same clamp, so the current page stays within the count. Taps go through that clamp too,
 * and value-changed is sent only when the page really moved.
 */
#include "platform/uikit/UIPageControl.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/internal/GraphicsContext.h"

namespace {
constexpr CGFloat kDot = 7;
constexpr CGFloat kPitch = 16;
constexpr CGFloat kHeight = 37;
}  // namespace

void UIPageControl::setNumberOfPages(int64_t pages) {
  numberOfPages_ = std::max<int64_t>(0, pages);
  // Clamps again against the new count: page 4 of 5 becomes page 2 when the count drops to 3.
  setCurrentPage(currentPage_);
}

void UIPageControl::setCurrentPage(int64_t page) {
  // With no pages the upper bound is 0, not -1, which keeps the clamp's range valid.
  currentPage_ = std::clamp<int64_t>(page, 0, std::max<int64_t>(0, numberOfPages_ - 1));
}

CGSize UIPageControl::sizeForNumberOfPages(int64_t pages) const {
  // The pitch runs from centre to centre, so 3 pages take 2 * 16 + 7 = 39 points.
  return CGSizeMake(pages > 0 ? CGFloat(pages - 1) * kPitch + kDot : 0, kHeight);
}

CGSize UIPageControl::sizeThatFits(CGSize) const { return sizeForNumberOfPages(numberOfPages_); }

void UIPageControl::tapped(CGPoint location) {
  int64_t old = currentPage_;
  setCurrentPage(location.x >= bounds().size.width / 2 ? currentPage_ + 1 : currentPage_ - 1);
  if (currentPage_ != old) sendActionsForControlEvents(UIControlEventValueChanged);
  sendActionsForControlEvents(UIControlEventTouchUpInside);
}

void UIPageControl::drawRect(CGRect) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context || numberOfPages_ == 0 || (hidesForSinglePage && numberOfPages_ == 1)) return;
  cairo_t* cr = context->cairo();
  CGRect b = bounds();
  CGSize size = sizeForNumberOfPages(numberOfPages_);
  // Centre of the first dot: in a width of 100, 3 pages start at 30.5 + 3.5 = 34, then 50 and 66.
  CGFloat x = (b.size.width - size.width) / 2 + kDot / 2;
  UIColor other = pageIndicatorTintColor.value_or(UIColor(1, 1, 1, 0.4));
  UIColor current = currentPageIndicatorTintColor.value_or(UIColor::whiteColor());
  for (int64_t i = 0; i < numberOfPages_; ++i) {
    const UIColor& c = i == currentPage_ ? current : other;
    cairo_new_path(cr);
    cairo_arc(cr, x + CGFloat(i) * kPitch, b.size.height / 2, kDot / 2, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha());
    cairo_fill(cr);
  }
}
