#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIViewController.h"

class UIButton;
class UIEvent;
class UITextField;
class UITouch;

// The chat module's own sign-in form for the engine: a phone number with the application token
// (type 1) or a VoIP account with its password (type 3). Opens the account's message store and
// logs in; the answer goes out as "KNOTIFICATION_onConnected". No product screen opens it.
// Account names and passwords never reach the log. Main thread only.
class LoginViewController : public UIViewController {
 public:
  static constexpr const char* kLastTimeUserKey = "lasttimeuser";

  void viewDidLoad() override;
  // A touch on the form ends editing.
  void touchesEnded(const std::vector<std::shared_ptr<UITouch>>& touches, UIEvent* event) override;

  void switchLoginAuthType();
  void nextBtnClicked();

  // None when `text` is an acceptable mobile number (the whole text), else the message to show.
  static std::optional<std::string> valiMobile(const std::string& text);

  std::shared_ptr<UITextField> userNameForTest() const { return _userName; }
  std::shared_ptr<UITextField> passwordForTest() const { return _password; }
  std::shared_ptr<UIButton> nextBtnForTest() const { return _nextBtn; }

 private:
  void prepareUI();
  void placeForMode();

  std::shared_ptr<UITextField> _userName;
  std::shared_ptr<UITextField> _password;
  std::shared_ptr<UIButton> _nextBtn;
};
