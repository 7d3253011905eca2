#pragma once

#include "app/shell/BaseViewController.h"

// The ranking tab's root. So far what the shell needs of it: it shows the booked-chat notices;
// its overall and weekly rankings come with the photo feed. Main thread only; create with
// std::make_shared.
class RankingListViewController : public BaseViewController {
 public:
  // UIViewController
  void viewDidLoad() override;
};
