#pragma once

#include <memory>

#include "platform/uikit/MJRefreshBackFooter.h"

class UIActivityIndicatorView;
class UILabel;

// A 50-point pull-up footer with an orange state text and a grey spinner, available to the
// lists; the text turns from orange towards blue-grey as the footer is pulled. Main thread only.
class MJDIYBackFooter : public MJRefreshBackFooter {
 public:
  static constexpr CGFloat kHeight = 50;

  std::weak_ptr<UILabel> label;
  std::weak_ptr<UIActivityIndicatorView> loading;

  // MJRefreshComponent
  void setState(MJRefreshState state) override;
  void setPullingPercent(CGFloat pullingPercent) override;

 protected:
  // MJRefreshComponent
  void prepare() override;
  void placeSubviews() override;
};
