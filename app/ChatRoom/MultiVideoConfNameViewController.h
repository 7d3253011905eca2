#pragma once

#include <cstdint>
#include <memory>

#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

class UIButton;
class UIScrollView;
class UISegmentedControl;

// "创建视频会议房间": the form for a new video conference (name, voice mode, automatic deletion,
// closing when the creator leaves, entering at once; no password, capacity 5). It asks the meeting
// manager to create the room and returns to the list, or, to enter at once, opens the conference
// screen and leaves the creation to it. Main thread only.
class MultiVideoConfNameViewController : public UIViewController, public UITextFieldDelegate {
 public:
  void loadView() override;

  void popBack();
  void keyboardHide();
  void segmentAction(UISegmentedControl& control);
  void btnChooseIsAutoClose(UIButton& button);
  void btnChooseIsAutoJoin(UIButton& button);
  void closeProgress();
  void createVideoConference();

  // UITextFieldDelegate
  void textFieldDidBeginEditing(UITextField& textField) override;
  void textFieldDidEndEditing(UITextField& textField) override;

  int64_t iVoiceMod = 1;
  bool bAutoDelete = true;
  bool isAutoClose = true;
  bool isAutoJoin = true;
  std::shared_ptr<UITextField> nameTextField;
  std::shared_ptr<UIScrollView> myScrollView;
  std::weak_ptr<UIViewController> backView;

  std::shared_ptr<UIButton> autoCloseButton() const { return autoCloseButton_; }
  std::shared_ptr<UIButton> autoJoinButton() const { return autoJoinButton_; }
  std::shared_ptr<UIButton> createButton() const { return createButton_; }

 private:
  void buildForm();

  std::shared_ptr<UIButton> autoCloseButton_;
  std::shared_ptr<UIButton> autoJoinButton_;
  std::shared_ptr<UIButton> createButton_;
};
