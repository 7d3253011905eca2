#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIViewController.h"

class ECGroup;
class UIButton;
class UILabel;

// A public group found by the search, with its name, owner, id and notice, and a button to join
// it: a public group is joined at once and its chat opens; a verified one asks for a reason and
// sends a request the owner answers. Main thread only.
class ApplyJoinGroupViewController : public UIViewController, public UIAlertViewDelegate {
 public:
  static constexpr int64_t kPublic = 1;
  static constexpr int64_t kVerified = 2;

  // Set by the opener.
  std::shared_ptr<ECGroup> applyGroup;

  void viewDidLoad() override;

  void returnClicked();
  void joinBtnClicked();
  void popDeclaredAlertView(const std::shared_ptr<ECGroup>& group);
  void joinGroup(const std::string& groupId, const std::optional<std::string>& reason);
  void showToast(const std::string& text);
  // UIAlertViewDelegate
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, int64_t buttonIndex) override;

  std::shared_ptr<UILabel> tellLabel;
  std::shared_ptr<UILabel> groupLabel;
  std::shared_ptr<UILabel> groupOwner;
  std::shared_ptr<UILabel> groupName;
  std::shared_ptr<UIButton> joinButton;

 private:
  void prepareUI();
  void queryDetail();
  std::shared_ptr<ECGroup> alertGroup_;  // the group the reason alert asks about
};
