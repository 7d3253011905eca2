#pragma once

#include <memory>

#include "platform/uikit/MJRefreshHeader.h"

class UIActivityIndicatorView;

// A 50-point pull-down header with a grey spinner, available to the lists. Main thread only.
class MJDIYHeader1 : public MJRefreshHeader {
 public:
  static constexpr CGFloat kHeight = 50;

  std::weak_ptr<UIActivityIndicatorView> loading;

  // MJRefreshComponent
  void setState(MJRefreshState state) override;

 protected:
  // MJRefreshHeader
  CGFloat preparedHeight() const override { return kHeight; }
  // MJRefreshComponent
  void prepare() override;
  void placeSubviews() override;
};
