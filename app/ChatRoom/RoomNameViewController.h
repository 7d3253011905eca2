#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ChatRoom/MeetingRoomForm.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

class UIButton;
class UIScrollView;
class UISegmentedControl;
class UITouch;
class UIEvent;

// "创建房间": the form for a new voice room (name, optional password of at most 8 UTF-16 units,
// voice mode, automatic deletion, closing when the creator leaves, entering at once). It asks the
// meeting manager to create the room and goes back, or, to enter at once, opens the voice room
// screen and leaves the creation to it. Main thread only.
class RoomNameViewController : public UIViewController, public UITextFieldDelegate {
 public:
  static constexpr int64_t kNameFieldTag = 9998;
  static constexpr int64_t kPasswordFieldTag = 9999;
  static constexpr int64_t kVoiceModeTag = MeetingRoomForm::kVoiceModeTag;
  static constexpr int64_t kRoomTypeTag = MeetingRoomForm::kRoomTypeTag;
  static constexpr int64_t kSquare = 30;

  void loadView() override;
  void viewDidAppear(bool animated) override;
  void touchesBegan(const std::vector<std::shared_ptr<UITouch>>& touches, UIEvent* event) override;

  void returnClicked();
  void segmentAction(UISegmentedControl& control);
  void btnChooseIsAutoClose(UIButton& button);
  void btnChooseIsAutoJoin(UIButton& button);
  void createCharRoom();

  // UITextFieldDelegate
  bool textFieldShouldChangeCharactersInRange(UITextField& textField, NSRange range,
                                              const std::string& replacement) override;

  int64_t iVoiceMod = 2;
  int64_t bAutoDelete = 1;
  bool isAutoClose = true;
  bool isAutoJoin = false;
  int64_t square = kSquare;
  std::shared_ptr<UITextField> nameTextField;
  std::shared_ptr<UITextField> pwdTextField;
  std::shared_ptr<UIScrollView> myScrollView;
  std::weak_ptr<UIViewController> backView;

  std::shared_ptr<UIButton> autoCloseButton() const { return autoCloseButton_; }
  std::shared_ptr<UIButton> autoJoinButton() const { return autoJoinButton_; }
  std::shared_ptr<UIButton> createButton() const { return createButton_; }

 private:
  void addLabel(const std::string& text, CGRect frame);

  std::shared_ptr<UIButton> autoCloseButton_;
  std::shared_ptr<UIButton> autoJoinButton_;
  std::shared_ptr<UIButton> createButton_;
};
