#pragma once

#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"

class UILabel;
class UIScrollView;

// The user agreement: its title and its text in a scrolling page under the navigation bar, the
// content as high as the measured text plus 40. The wording is the resource "UserAgreement.txt"
// (its first line the title, the rest the text). Main thread only; create with std::make_shared.
class XieYeViewController : public BaseViewController {
 public:
  static constexpr const char* kResource = "UserAgreement";

  // UIViewController
  void viewDidLoad() override;

  // The agreement's title and text from the resource bundle; empty texts when it is missing.
  static std::pair<std::string, std::string> agreement();

  std::shared_ptr<UIScrollView> scrollView;
  std::shared_ptr<UILabel> bodyLabel;
};
