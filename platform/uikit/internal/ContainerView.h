#pragma once

#include <functional>

#include "platform/uikit/UIView.h"

namespace platform::uikit {

// The view of a container controller: its layout pass runs the container's own layout.
class ContainerView : public UIView {
 public:
  ContainerView(CGRect frame, std::function<void()> layout)
      : UIView(frame), layout_(std::move(layout)) {}
  void layoutSubviews() override {
    if (layout_) layout_();
  }
  // The container is going; its layout must not run any more.
  void forget() { layout_ = nullptr; }

 private:
  std::function<void()> layout_;
};

}  // namespace platform::uikit
