#pragma once

#include "app/shell/BaseViewController.h"

// The messages tab's root. So far what the shell needs of it: it shows the booked-chat notices;
// its notices, comments and short notes come with the social screens. Main thread only; create
// with std::make_shared.
class MessageViewController : public BaseViewController {
 public:
  // UIViewController
  void viewDidLoad() override;
};
