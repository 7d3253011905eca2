#include "app/shell/UITabBarBadge.h"

#include <cmath>
#include <memory>
#include <vector>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UITabBar.h"

namespace UITabBarBadge {
namespace {

constexpr float kMarkSide = 10;
constexpr double kMarkOffset = 0.6;
constexpr float kMarkTop = 0.1f;

}  // namespace

void showBadgeOnItemIndex(UITabBar& tabBar, int64_t index) {
  removeBadgeOnItemIndex(tabBar, index);
  const CGRect frame = tabBar.frame();
  // The item's share of the width is kept in single precision, then scaled, as the mark has
  // always been placed.
  const float share = static_cast<float>((static_cast<double>(index) + kMarkOffset) / kItemCount);
  const float x = std::ceil(share * static_cast<float>(frame.size.width));
  const float y = std::ceil(static_cast<float>(frame.size.height) * kMarkTop);
  auto mark = std::make_shared<UIImageView>(CGRectMake(x, y, kMarkSide, kMarkSide));
  mark->image = UIImage::imageNamed(kMarkImage);
  mark->tag = kMarkTagBase + index;
  tabBar.addSubview(mark);
}

void hideBadgeOnItemIndex(UITabBar& tabBar, int64_t index) {
  removeBadgeOnItemIndex(tabBar, index);
}

void removeBadgeOnItemIndex(UITabBar& tabBar, int64_t index) {
  const std::vector<std::shared_ptr<UIView>> subviews = tabBar.subviews();
  for (const auto& view : subviews) {
    if (view->tag == kMarkTagBase + index) view->removeFromSuperview();
  }
}

}  // namespace UITabBarBadge
