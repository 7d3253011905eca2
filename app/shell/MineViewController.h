#pragma once

#include "app/shell/BaseViewController.h"

// The me tab's root. So far only its frame: titled "我的", it shows the booked-chat notices like
// every tab root; its menu, small card and booked-chat entry come with the account upkeep
// screens. Main thread only; create with std::make_shared.
class MineViewController : public BaseViewController {
 public:
  // UIViewController
  void viewDidLoad() override;
};
