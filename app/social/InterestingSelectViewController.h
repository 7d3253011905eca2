#pragma once

#include "app/shell/BaseViewController.h"

// The interest selection of the sign-up chain, titled "兴趣选择": it shows an opaque navigation
// bar without its back button and hides the tab bar. So far only that frame; its tag grid, its
// "下一步" and the recommended hosts that end the chain come with the social screens. Main thread
// only; create with std::make_shared.
class InterestingSelectViewController : public BaseViewController {
 public:
  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
};
