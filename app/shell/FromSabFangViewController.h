#pragma once

#include <nlohmann/json.hpp>

#include "app/shell/BaseViewController.h"

// The profile completion after a first social sign-in, pushed by the login entry with the
// account's `userId`. So far only its frame: it keeps the id and hides the bars; its form (names,
// sex, "user/updateUser.do") comes with the account upkeep screens. Main thread only; create
// with std::make_shared.
class FromSabFangViewController : public BaseViewController {
 public:
  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  nlohmann::json userId;  // number
};
