#pragma once

#include "app/shell/BaseViewController.h"

// The booking tab's root. So far what the shell needs of it: it shows the booked-chat notices;
// its slots come with the booking screens. Main thread only; create with std::make_shared.
class VantuViewController : public BaseViewController {
 public:
  // UIViewController
  void viewDidLoad() override;
};
