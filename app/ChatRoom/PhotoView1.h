#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIView.h"

class UILabel;

// The full-screen picture viewer of a conversation: one page per picture file on black, swiped
// sideways, a counter such as "3/7" near the bottom; one tap fades it out and removes it. A
// file that cannot be loaded leaves its page black. Main thread only.
class PhotoView1 : public UIView, public UIScrollViewDelegate {
 public:
  static constexpr int64_t kCounterTag = 100;
  static constexpr double kFadeSeconds = 0.25;

  // initWithImageArray:WithNumber: the files, and the index of the first picture shown (from
  // 0). Call build() once the view is owned by a shared_ptr.
  PhotoView1(std::vector<std::string> imageArray, int64_t firstIndex);
  static std::shared_ptr<PhotoView1> make(std::vector<std::string> imageArray, int64_t firstIndex);

  // UIScrollViewDelegate
  void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;
  void singleTap();

  int64_t number = 0;
  std::shared_ptr<UIScrollView> scrollViewForTest() const { return scrollView_; }

 private:
  void build();

  std::vector<std::string> imageArray_;
  int64_t firstIndex_;
  std::shared_ptr<UIScrollView> scrollView_;
};
