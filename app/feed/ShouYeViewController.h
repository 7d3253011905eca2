#pragma once

#include "app/shell/BaseViewController.h"

// The home tab's root. So far what the shell needs of it: it shows the booked-chat notices, and
// on "loging" (a signed-out user picked another tab) it opens the login entry. Its photo grids
// come with the photo feed. Main thread only; create with std::make_shared.
class ShouYeViewController : public BaseViewController {
 public:
  ~ShouYeViewController() override;

  // UIViewController
  void viewDidLoad() override;

  // Pushes the login entry on this tab's navigation controller.
  void loging();
};
