#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIViewController.h"

class UIButton;
class UIImage;

// The screen of one address-book contact: a header with the contact's picture, name and number,
// a button that opens the IM chat with the number as its session, and a button that offers a
// voice, video or landline call. The call screens come from the installed call-screen maker
// (IncomingCallScreens); without one a call is logged and not shown. Main thread only.
class ContactDetailViewController : public UIViewController, public UIActionSheetDelegate {
 public:
  // The contact shown, set by the opener before the view loads; the actions read it when they
  // run.
  struct Dict {
    std::shared_ptr<UIImage> contact_imageKey;
    std::string contact_nameKey;
    std::string contact_phoneKey;  // also the chat's session id and the number called
  };

  static constexpr const char* kCallMenuTitle = "呼叫类型";
  static constexpr const char* kVoiceCallTitle = "VoIP音频";
  static constexpr const char* kVideoCallTitle = "VoIP视频";
  static constexpr const char* kLandingCallTitle = "落地电话";

  const Dict& dict() const { return dict_; }
  void setDict(Dict dict) { dict_ = std::move(dict); }

  void viewDidLoad() override;
  void prepareUI();
  void returnClicked();
  void contactBtnClicked();
  void voipCallBtnTouch();
  void voipVoiceCall();
  void voipVideoCall();
  void voipLandingCall();
  void voipCallBack();

  // UIActionSheetDelegate
  void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int64_t buttonIndex) override;

  std::shared_ptr<UIButton> imButton() const { return imButton_; }
  std::shared_ptr<UIButton> callButton() const { return callButton_; }

 private:
  void presentVoiceCall(int callType);
  void presentCallScreen(const std::shared_ptr<UIViewController>& screen);

  Dict dict_;
  std::shared_ptr<UIButton> imButton_;
  std::shared_ptr<UIButton> callButton_;
};
