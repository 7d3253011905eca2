#pragma once

#include <string>

#include "app/shell/ChangeMobileViewController.h"

// Step 2 of the change of the phone number: the new number gets an SMS code (validType 0);
// "完成" checks it and, once the check succeeds, sends "user/updateMobile.do" with the number that
// was checked and returns the stack to its second screen at once. "mobile" takes the new number
// only when the change succeeds. Main thread only; create with std::make_shared.
class SuccessChangeMobileViewController : public ChangeMobileViewController {
 public:
  static constexpr const char* kChangePath = "user/updateMobile.do";
  static constexpr const char* kBadNumber = "手机密码输入错误";

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void tap() override;
  void xiYiBuAction() override;
  // Sends the change to `mobile`.
  static void changeMobile(const std::string& mobile);

  bool _shouJiHaoExist = false;
};
