#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIViewController.h"

class UIButton;
class UIImageView;
class UILabel;
class UISwitch;

// The chat settings: the account's profile header, switches for the new-message sound, the
// vibration and the earpiece playback (written through at once), the version with its update
// link, quitting the application and logging out of the engine. Main thread only.
class SettingViewController : public UIViewController, public UIAlertViewDelegate {
 public:
  static constexpr int64_t kSoundTag = 100;
  static constexpr int64_t kShakeTag = 101;
  static constexpr int64_t kEarTag = 102;
  static constexpr int64_t kQuitAlertTag = 100;
  static constexpr int64_t kLogoutAlertTag = 101;
  static constexpr const char* kVersion = "5.1.8r";
  static constexpr const char* kUpdateURL = "https://palvor.app/update";
  // The code posted with "KNOTIFICATION_onConnected" after a logout: neither connected nor
  // connecting.
  static constexpr int64_t kLoggedOutCode = 10;

  // The engine account, set by the opener.
  std::string userName;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  std::shared_ptr<UIView> switchViewFrameY(CGFloat y, int64_t tag);
  void switchsChanged(UISwitch& sender);
  void updateBtnClicked();
  void excOrderBtnClicked();
  void excNowNumBtnClicked();
  void returnClicked();
  void rightBtnClicked();
  // UIAlertViewDelegate
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, int64_t buttonIndex) override;

  std::shared_ptr<UIImageView> headImage;
  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UILabel> signLabel;
  std::shared_ptr<UIButton> versionButton;
  std::shared_ptr<UILabel> versionBadge;  // only while an update is announced
  std::shared_ptr<UIButton> exitButton;
  std::shared_ptr<UIButton> logoutButton;
  std::shared_ptr<UISwitch> switchWithTag(int64_t tag);

 private:
  void prepareUI();
  void logout();
  std::shared_ptr<UIButton> buttonRow(CGFloat y, const std::string& text, bool leftAligned);
};
