#pragma once

#include <memory>

#include "platform/uikit/MJRefreshHeader.h"

class UIImageView;

// The pull-down header of every list of the application: a 50-point header with an animated
// picture. Pulled far enough it plays frames "00000"-"00049" once, while refreshing it loops
// "00050"-"00099" (2 seconds a round) with the picture 15 points lower, and back at idle after
// a refresh it plays "00100"-"00109" once. Main thread only.
class MJDIYHeader : public MJRefreshHeader {
 public:
  static constexpr CGFloat kHeight = 50;
  static constexpr CGFloat kLogoTop = 15;
  static constexpr double kSequenceSeconds = 2;

  // Made when the header may first show or is asked for (see MJRefreshComponent::makeSubviews).
  std::shared_ptr<UIImageView> logo() {
    makeSubviewsIfNeeded();
    return logo_;
  }
  // From the start of a refresh until the return frames have been started.
  bool isScrowllerHuiFu = false;

  // MJRefreshComponent
  void setState(MJRefreshState state) override;

 protected:
  // MJRefreshHeader
  CGFloat preparedHeight() const override { return kHeight; }
  // MJRefreshComponent
  void makeSubviews() override;
  void placeSubviews() override;

 private:
  void play(int first, int last, int64_t repeatCount);
  void placeLogo(CGFloat width);

  std::shared_ptr<UIImageView> logo_;
};
