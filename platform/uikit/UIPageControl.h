#pragma once

#include "platform/uikit/UIControl.h"

// A row of dots, one per page, the current one highlighted. A tap right of the middle goes one
// page on, left of it one page back, and sends value-changed. Main thread only.
class UIPageControl : public UIControl {
 public:
  using UIControl::UIControl;

  int64_t numberOfPages() const { return numberOfPages_; }
  void setNumberOfPages(int64_t pages);
  int64_t currentPage() const { return currentPage_; }
  // Clamped to the pages.
  void setCurrentPage(int64_t page);
  bool hidesForSinglePage = false;
  std::optional<UIColor> pageIndicatorTintColor;
  std::optional<UIColor> currentPageIndicatorTintColor;
  CGSize sizeForNumberOfPages(int64_t pages) const;

  // UIControl
  void tapped(CGPoint location) override;
  // UIView
  CGSize sizeThatFits(CGSize size) const override;
  void drawRect(CGRect rect) override;

 private:
  int64_t numberOfPages_ = 0;
  int64_t currentPage_ = 0;
};
