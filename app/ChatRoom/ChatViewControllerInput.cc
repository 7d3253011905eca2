// The chat screen's input bar: its parts, the four display modes and where each places the bar,
// the text input and emoji keyboard, and text sending.

#include <chrono>

#include "app/ChatRoom/CallScreen.h"
#include "app/ChatRoom/ChatRoomLog.h"
#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/ChatViewControllerParts.h"
#include "app/ChatRoom/CommonTools.h"
#include "app/ChatRoom/DeviceChatHelper.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/GroupMembersViewController.h"
#include "app/ChatRoom/IncomingCallScreens.h"
#include "app/shell/Helper.h"
#include "engine/client/ECMessage.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextView.h"

using platform::Text;

namespace {

// Builds the chat's input bar and moves it between text, voice, emoji and "more" modes, with
// toolbarDisplay_ holding the current one. A tap on a bar button sets the mode and either moves
// the bar directly or, with the keyboard up, ends editing and lets the keyboard notification place
// it. Both routes meet in toolbarDisplayChangedToFrameY, which also fits the message table above
// the bar. Return and the emoji send button share sendTextMessage, which announces the new message
// by notification. The table must exist before createToolBarView, and the bar before anything else
// here runs.
constexpr double kMoveSeconds = 0.25;
// The container's height below the bar.
constexpr double kUnder = ChatViewController::kContainerHeight - ChatViewController::kBarHeight;

double screenHeight() { return UIScreen::mainScreen()->bounds().size.height; }

// The caps keep the left 95 and top 16 points unscaled, so the box can be stretched without
// distorting its border. A missing image gives null.
std::shared_ptr<UIImage> inputBox(const char* name) {
  auto image = UIImage::imageNamed(name);
  return image ? image->stretchableImageWithLeftCapWidth(95, 16) : nullptr;
}

}  // namespace

// Maps a display mode to its button; kText has no button of its own and gives null.
std::shared_ptr<UIButton> ChatViewController::barButton(int64_t tag) const {
  switch (tag) {
    case kEmoji:
      return emojiBtn_;
    case kMore:
      return moreBtn_;
    case kVoice:
      return switchVoiceBtn_;
    default:
      return nullptr;
  }
}

void ChatViewController::createToolBarView() {
  // The bar starts exactly where the table ends, so the table needs its final frame by now.
  const CGRect table = tableView_->frame();
  const double width = view()->bounds().size.width;
  containerView_ = std::make_shared<UIView>(
      CGRectMake(0, table.origin.y + table.size.height, width, kContainerHeight));
  containerView_->backgroundColor = UIColor::colorWithWhite(0.98, 1);
  // This is the height that leaving voice mode restores, so it needs a value before the first
  // switch.
  oldInputHeight_ = kContainerHeight;
  view()->addSubview(containerView_);

  // The screen owns the buttons and the buttons own their actions; a strong pointer in an action
  // would close a cycle and keep the screen alive.
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  auto switchAction = [self](UIControl& sender) {
    if (auto screen = self.lock()) screen->switchToolbarDisplay(static_cast<UIButton&>(sender));
  };
  // The tag doubles as the display mode: switchToolbarDisplay compares it with toolbarDisplay_ and
  // then stores it there.
  auto button = [&](CGRect frame, int64_t tag, const char* image, const char* highlighted) {
    auto made = std::make_shared<UIButton>(frame);
    made->tag = tag;
    made->setImage(UIImage::imageNamed(image), UIControlStateNormal);
    if (highlighted) made->setImage(UIImage::imageNamed(highlighted), UIControlStateHighlighted);
    made->addTarget(switchAction, UIControlEventTouchUpInside);
    containerView_->addSubview(made);
    return made;
  };
  switchVoiceBtn_ = button(CGRectMake(5, 5, 31, 31), kVoice, "voice_icon@2x", "voice_icon_on");
  moreBtn_ = button(CGRectMake(width - 36, 5, 31, 31), kMore, "add_icon", "add_icon_on");
  emojiBtn_ = button(CGRectMake(width - 72, 5, 31, 31), kEmoji, "facial_expression_icon", nullptr);

  // The text box fills the space between the voice and emoji buttons. At width 320 it is 320 - 72
  // - 5 - 41 = 202 wide, running from 41 to 243, with the emoji button at 248.
  const double textWidth = (width - 72 - 5) - 41;
  inputView_ = std::make_shared<UIView>(CGRectMake(41, 0, textWidth, kBarHeight));
  containerView_->addSubview(inputView_);
  inputMaskImage_ = std::make_shared<UIImageView>(inputBox("input_box"));
  inputMaskImage_->setFrame(CGRectMake(0, 5, textWidth, 31));
  inputView_->addSubview(inputMaskImage_);
  inputTextView_ = std::make_shared<GrowingTextView>(CGRectMake(0, 7, textWidth, 25));
  inputTextView_->setMinNumberOfLines(1);
  inputTextView_->setMaxNumberOfLines(4);
  inputTextView_->setReturnKeyType(UIReturnKeySend);
  inputTextView_->setFont(UIFont::systemFontOfSize(16));
  inputTextView_->setBackgroundColor(UIColor::colorWithWhite(0.98, 1));
  inputTextView_->setDelegate(self.lock());
  inputTextView_->internalTextView()->tag = kInputTextTag;
  inputView_->addSubview(inputTextView_);

  // Covers the same stretch of the bar as the text box. One of the two is hidden at a time, and
  // switchToolbarDisplay swaps them.
  recordBtn_ = std::make_shared<UIButton>(CGRectMake(41, 5, textWidth, 31));
  recordBtn_->setHidden(true);
  const double screenWidth = chatscreen::W();
  // Other screen widths leave the record button without a background image.
  const char* record = screenWidth == 320   ? "voice_record_01"
                       : screenWidth == 375 ? "voice_record_02"
                       : screenWidth == 414 ? "voice_record_03"
                                            : nullptr;
  if (record) recordBtn_->setBackgroundImage(UIImage::imageNamed(record), UIControlStateNormal);
  // Wraps a member function as an action that does nothing once the screen is gone.
  auto on = [self](void (ChatViewController::*event)()) {
    return [self, event] {
      if (auto screen = self.lock()) ((*screen).*event)();
    };
  };
  recordBtn_->addTarget(on(&ChatViewController::recordButtonTouchDown), UIControlEventTouchDown);
  recordBtn_->addTarget(on(&ChatViewController::recordButtonTouchUpInside),
                        UIControlEventTouchUpInside);
  recordBtn_->addTarget(on(&ChatViewController::recordButtonTouchUpOutside),
                        UIControlEventTouchUpOutside);
  recordBtn_->addTarget(on(&ChatViewController::recordDragOutside), UIControlEventTouchDragExit);
  recordBtn_->addTarget(on(&ChatViewController::recordDragInside), UIControlEventTouchDragEnter);
  containerView_->addSubview(recordBtn_);

  createMoreView();
}

void ChatViewController::createMoreView() {
  // The panel hangs directly below the bar inside the container, so raising the container brings
  // it into view and no separate animation is needed.
  moreView_ = std::make_shared<UIView>(
      CGRectMake(0, kBarHeight, containerView_->bounds().size.width, kContainerHeight));
  moreView_->backgroundColor = UIColor::colorWithWhite(0.96, 1);
  containerView_->addSubview(moreView_);
  const char* images[] = {"图片", "拍照icon", "shiping"};
  const char* titles[] = {"图片", "拍摄", "视频"};
  // Columns are 80 apart, at x = 25, 105 and 185. The index also picks the handler below, so
  // images, titles and handlers must keep the same order.
  for (int i = 0; i < 3; ++i) {
    auto item = std::make_shared<UIButton>(CGRectMake(25 + 80 * i, 10, 50, 50));
    item->setImage(UIImage::imageNamed(images[i]), UIControlStateNormal);
    item->setImage(UIImage::imageNamed(std::string(images[i]) + "_on"), UIControlStateHighlighted);
    auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
    void (ChatViewController::*tap)() = i == 0   ? &ChatViewController::pictureBtnTap
                                        : i == 1 ? &ChatViewController::cameraBtnTap
                                                 : &ChatViewController::videoCallBtnTap;
    item->addTarget(
        [self, tap] {
          if (auto screen = self.lock()) ((*screen).*tap)();
        },
        UIControlEventTouchUpInside);
    moreView_->addSubview(item);
    auto label = std::make_shared<UILabel>(CGRectMake(25 + 80 * i, 65, 50, 15));
    label->setText(titles[i]);
    label->font = UIFont::systemFontOfSize(14);
    label->textAlignment = NSTextAlignmentCenter;
    moreView_->addSubview(label);
  }
}

// --- Placing the bar.

double ChatViewController::restY() const {
  // Leaves just the bar visible. At the initial container height this is viewHeight_ - kBarHeight;
  // if the text has made the container 20 taller, the bar rests 20 higher.
  return viewHeight_ - containerView_->frame().size.height + kUnder;
}

// Parks the emoji keyboard just past the view's bottom edge, where it stays out of sight but keeps
// its state. Does nothing before the keyboard has been made.
void ChatViewController::placeEmojiBelow() {
  if (!emojiView_) return;
  CGRect frame = emojiView_->frame();
  frame.origin.y = view()->bounds().size.height;
  emojiView_->setFrame(frame);
}

void ChatViewController::raiseEmojiLater() {
  if (!emojiView_) return;
  // The animation starts after a delay of 0.1 seconds, so it must cope with the emoji view having
  // gone by then.
  std::weak_ptr<CustomEmojiView> emoji = emojiView_;
  const double top = viewHeight_ - kEmojiHeight;
  UIView::animateWithDuration(kMoveSeconds, 0.1, 0,
                              [emoji, top] {
                                if (auto keys = emoji.lock()) {
                                  CGRect frame = keys->frame();
                                  frame.origin.y = top;
                                  keys->setFrame(frame);
                                }
                              },
                              {});
  // Runs at once, ahead of the delayed slide, so the keys are already in front when they come up.
  if (emojiView_->superview()) emojiView_->superview()->bringSubviewToFront(emojiView_.get());
}

void ChatViewController::toolbarDisplayChangedToFrameY(double y, double duration) {
  // Text mode is also reached without setBarImages, through endOperation, so the emoji icon is
  // reset here too.
  if (toolbarDisplay_ == kText) {
    emojiBtn_->setImage(UIImage::imageNamed("facial_expression_icon"), UIControlStateNormal);
    placeEmojiBelow();
  }
  // Any return to the resting place hides the emoji keys, whatever the mode. The exact comparison
  // holds for closeOperation because it passes restY() itself.
  if (y == restY()) placeEmojiBelow();
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  UIView::animateWithDuration(
      duration, 0, 0,
      [this, y] {
        CGRect container = containerView_->frame();
        container.origin.y = y;
        containerView_->setFrame(container);
        CGRect table = tableView_->frame();
        // The table keeps its top and ends where the bar begins: with its top at 0 and y at 400 it
        // becomes 400 high.
        table.size.height = y - table.origin.y;
        tableView_->setFrame(table);
      },
      [self](bool) {
        auto screen = self.lock();
        if (!screen) return;
        // The flag skips one scroll. A drag clears it so the list does not jump to the end under
        // the finger; this move then sets it again for the next one.
        if (screen->isScrollToButtom_) {
          screen->scrollTableView();
        } else {
          screen->isScrollToButtom_ = true;
        }
      });
}

void ChatViewController::setBarImages() {
  auto set = [](const std::shared_ptr<UIButton>& button, const char* image,
                const char* highlighted) {
    button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
    // A null image clears the highlighted picture left by the previous mode; without it the emoji
    // button would still flash the keyboard icon.
    button->setImage(highlighted ? UIImage::imageNamed(highlighted) : nullptr,
                     UIControlStateHighlighted);
  };
  // The button of the active mode shows a keyboard, because tapping it again returns to text.
  // kMore takes the last branch and looks the same as kText.
  if (toolbarDisplay_ == kVoice) {
    set(switchVoiceBtn_, "keyboard_icon", "keyboard_icon_on");
    set(emojiBtn_, "facial_expression_icon", nullptr);
  } else if (toolbarDisplay_ == kEmoji) {
    set(switchVoiceBtn_, "voice_icon", "voice_icon_on");
    set(emojiBtn_, "keyboard_icon", "keyboard_icon_on");
  } else {
    set(switchVoiceBtn_, "voice_icon", "voice_icon_on");
    set(emojiBtn_, "facial_expression_icon", nullptr);
  }
}

void ChatViewController::switchToolbarDisplay(UIButton& button) {
  const int64_t t = button.tag;
  // Undoes voice mode before anything is measured: the container gets back the height it had with
  // the typed text, and the text box replaces the record button.
  if (toolbarDisplay_ == kVoice) {
    CGRect frame = containerView_->frame();
    frame.size.height = oldInputHeight_;
    containerView_->setFrame(frame);
    inputView_->setHidden(false);
    recordBtn_->setHidden(true);
  }
  if (toolbarDisplay_ == kEmoji) placeEmojiBelow();
  // Tapping the active mode's button goes back to typing. No position is set here, since the
  // appearing keyboard sends the notification that moves the bar.
  if (t == toolbarDisplay_) {
    toolbarDisplay_ = kText;
    setBarImages();
    inputTextView_->becomeFirstResponder();
    return;
  }
  const double v = viewHeight_;
  // Read after the voice height has been restored, so going from voice to emoji positions the bar
  // by the height of the typed text.
  double a = containerView_->frame().size.height;
  double y = 0;
  if (t == kMore) {
    y = v - a - kBarHeight;
  } else if (t == kEmoji) {
    y = v - a - 103;
    // Text ranges count UTF-16 units, not bytes, so the end must be measured that way. The caret
    // goes there because emoji keys append to the text.
    const uint64_t end = Text::utf16Length(inputTextView_->text());
    inputTextView_->setSelectedRange(NSMakeRange(end, 0));
    raiseEmojiLater();
  } else if (t == kVoice) {
    // A multi-line text can make the container taller than a record bar needs. The height is saved
    // before it is cut back, as the text is kept for later.
    oldInputHeight_ = a;
    CGRect frame = containerView_->frame();
    frame.size.height = kContainerHeight;
    containerView_->setFrame(frame);
    inputView_->setHidden(true);
    recordBtn_->setHidden(false);
    y = v - kBarHeight;
  }
  // The mode must be stored before editing ends, because keyboardWillChangeFrame reads it to
  // decide where the bar lands.
  toolbarDisplay_ = t;
  setBarImages();
  // With the keyboard up, the y worked out above is not used; the handler computes its own as the
  // keyboard leaves.
  if (isDisplayKeyborad_) {
    view()->endEditing(true);
  } else {
    toolbarDisplayChangedToFrameY(y, kMoveSeconds);
  }
}

void ChatViewController::keyboardWillChangeFrame(const platform::Notification& notification) {
  auto* beginFrame = notification.userInfoValue<CGRect>(UIKeyboardFrameBeginUserInfoKey);
  auto* endFrame = notification.userInfoValue<CGRect>(UIKeyboardFrameEndUserInfoKey);
  auto* duration = notification.userInfoValue<double>(UIKeyboardAnimationDurationUserInfoKey);
  // Without both frames there is no telling which way the keyboard moves, so the bar stays put. A
  // missing duration merely falls back to kMoveSeconds.
  if (!beginFrame || !endFrame) return;
  const double s = screenHeight();
  const double b = beginFrame->origin.y;
  const double e = endFrame->origin.y;
  const double a = containerView_->frame().size.height;
  // Puts the bar on top of the keyboard. With e = 500 and the container at its initial height, y
  // is 500 - kBarHeight - 64. The branches below replace it when a panel takes the keyboard's
  // place.
  double y = e - a + kUnder - 64;
  // A keyboard starting at the screen's bottom edge is appearing, and that forces text mode
  // whichever panel was open. If neither edge matches, it is just changing height and only the
  // position follows.
  if (b == s) {
    toolbarDisplay_ = kText;
    setBarImages();
    isDisplayKeyborad_ = true;
  } else if (e == s) {
    isDisplayKeyborad_ = false;
    if (toolbarDisplay_ == kEmoji) {
      // A tap on the emoji button has already asked for this rise; the repeat aims at the same
      // top, so it does no harm.
      raiseEmojiLater();
      y = e - a - 103 - 64;
    } else if (toolbarDisplay_ == kMore) {
      y = e - a - kBarHeight - 64;
    }
  }
  toolbarDisplayChangedToFrameY(y, duration ? *duration : kMoveSeconds);
}

void ChatViewController::growingTextViewWillChangeHeight(GrowingTextView& view, CGFloat height) {
  // Negative when the text grows. From 25 to 45 delta is -20: the container moves up 20 and gets
  // 20 taller, and the table loses 20, so the bar's lower edge stays where it was.
  const double delta = view.frame().size.height - height;
  auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
  UIView::animateWithDuration(
      0.1,
      [this, delta] {
        CGRect container = containerView_->frame();
        container.origin.y += delta;
        container.size.height -= delta;
        containerView_->setFrame(container);
        CGRect table = tableView_->frame();
        table.size.height += delta;
        tableView_->setFrame(table);
      },
      [self](bool) {
        if (auto screen = self.lock()) screen->scrollTableView();
      });
}

void ChatViewController::closeOperation() {
  // Ending editing makes the keyboard leave, and its notification then lowers the bar; moving it
  // here as well would start a second animation.
  if (isDisplayKeyborad_) {
    view()->endEditing(true);
  } else {
    toolbarDisplayChangedToFrameY(restY(), kMoveSeconds);
  }
}

void ChatViewController::scrollViewWillBeginDragging(UIScrollView& /*scrollView*/) {
  // Cleared before closing, because the completion of the move reads it to decide whether to
  // scroll.
  isScrollToButtom_ = false;
  closeOperation();
}

void ChatViewController::endOperation() {
  // Voice mode already has the bar at the bottom, and resetting the mode would leave the record
  // button showing under kText.
  if (toolbarDisplay_ == kVoice) return;
  toolbarDisplay_ = kText;
  closeOperation();
}

// --- Calls.

void ChatViewController::voiceCallBtnTap() {
  endOperation();
  std::shared_ptr<IncomingCallScreens> screens = IncomingCallScreens::installed();
  // The label is held weakly, so it may be gone or never set; the call then gets an empty title.
  std::shared_ptr<UILabel> title = titleLabel_.lock();
  std::shared_ptr<UIViewController> screen =
      screens ? screens->makeVoipCallController(title ? title->text() : "", sessionId_, sessionId_,
                                                IncomingCallScreens::kCallTypeVoip)
              : nullptr;
  // Covers both no call screens being installed and the installed ones returning none.
  if (!screen) {
    ChatRoomLog::log("no call screens: the call is not shown");
    return;
  }
  if (!CallScreen::present(*this, screen)) {
    ChatRoomLog::log("the call screen is not shown: another screen is presented");
  }
}

// --- Text input.

void ChatViewController::setInputBox(bool editing) {
  inputMaskImage_->image = inputBox(editing ? "input_box_on" : "input_box");
}

void ChatViewController::growingTextViewDidBeginEditing(GrowingTextView& view) {
  // The menu controller is shared by the whole app, so items set elsewhere would otherwise still
  // be offered over the text being edited.
  UIMenuController::sharedMenuController().menuItems.clear();
  setInputBox(true);
  // Completes a mention on return from the member list. All three conditions are needed: a group
  // chat, a list opened by "@", and a name picked there.
  if (!isGroup_ || !isOpenMembersList_ || groupMemberNickName_.empty()) return;
  const std::string text = view.text();
  if (text.find('@') == std::string::npos) return;
  // The name goes right after the "@", or at the end when the text became shorter.
  std::u16string units = Text::utf16(text);
  // arrowLocation_ counts UTF-16 units, so the text is converted first. For "hi @" it is 4 and
  // picking "Amy" gives "hi @Amy ". The clamp matters because inserting past the end would throw.
  const size_t at = std::min<size_t>(arrowLocation_, units.size());
  units.insert(at, Text::utf16(groupMemberNickName_ + " "));
  view.setText(Text::utf8(units));
  // Both are reset so that the next time editing begins the name is not inserted again.
  isOpenMembersList_ = false;
  groupMemberNickName_.clear();
}

void ChatViewController::growingTextViewDidEndEditing(GrowingTextView& /*view*/) {
  setInputBox(false);
}

bool ChatViewController::growingTextViewShouldChangeTextInRange(GrowingTextView& view,
                                                                NSRange range,
                                                                const std::string& replacement) {
  // The Return key, labelled Send, arrives as a lone newline. The text is sent before it is
  // cleared because sendTextMessage reads the view, and false keeps the newline out of the box.
  if (replacement == "\n") {
    sendTextMessage();
    view.setText("");
    return false;
  }
  if (isGroup_ && replacement.find('@') != std::string::npos) {
    isOpenMembersList_ = true;
    // Points just past the typed "@": typed at position 3, it gives 4.
    // growingTextViewDidBeginEditing inserts the name there.
    arrowLocation_ = range.location + 1;
    // The member list opens on the next turn, once the "@" is in the text.
    auto self = std::weak_ptr<ChatViewController>(sharedAs<ChatViewController>());
    platform::DispatchQueue::main().async([self] {
      auto screen = self.lock();
      // By the next turn the screen may have been released or taken off its navigation stack, and
      // then there is nowhere to push the list.
      if (!screen || !screen->navigationController()) return;
      auto members = std::make_shared<GroupMembersViewController>();
      members->groupID = screen->sessionId_;
      screen->navigationController()->pushViewController(members, true);
    });
  }
  return true;
}

// --- Emoji keyboard.

void ChatViewController::emojiBtnInput(int64_t index) {
  inputTextView_->setText(inputTextView_->text() + CommonTools::getExpressionStrById(index));
}

void ChatViewController::backspaceText() {
  const std::string& text = inputTextView_->text();
  // An empty text must stop here, since units.size() - 1 would wrap around to a huge index.
  if (text.empty()) return;
  std::u32string characters;
  std::u16string units = Text::utf16(text);
  // One character back: a surrogate pair goes whole.
  size_t cut = units.size() - 1;
  // In "hi😀" the four units end in 0xD83D 0xDE00, so cut moves from 3 to 2 and "hi" remains.
  // Cutting between them would leave half a character that has no valid UTF-8 form.
  if (cut > 0 && units[cut] >= 0xDC00 && units[cut] <= 0xDFFF && units[cut - 1] >= 0xD800 &&
      units[cut - 1] <= 0xDBFF) {
    --cut;
  }
  inputTextView_->setText(Text::utf8(std::u16string_view(units).substr(0, cut)));
}

// Follows the Return key's order: send first, then clear, because sending reads the text view.
void ChatViewController::emojiSendBtn(UIButton& /*button*/) {
  sendTextMessage();
  inputTextView_->setText("");
}

// --- Sending.

void ChatViewController::sendTextMessage() {
  // The trimmed text is what gets checked and sent, so spaces around a message are dropped and a
  // text of nothing but spaces counts as blank.
  const std::string text = Text::trim(inputTextView_->text(), Text::CharacterSet::kWhitespace);
  if (text.empty()) {
    std::make_shared<UIAlertView>("", "不能发送空白消息", std::weak_ptr<UIAlertViewDelegate>(),
                                  std::string("确定"))
        ->show();
    return;
  }
  if (Helper::testChineseIsTrue(text)) {
    // The keyboard is put away before the alert is asked for.
    view()->endEditing(true);
    // The alert is handed over through a callback, so the navigation controller is held weakly; if
    // it has gone, no alert is presented.
    std::weak_ptr<UINavigationController> navigation = navigationController();
    Helper::alertViewWithTitle("提示", "不能发送中文",
                               [navigation](std::shared_ptr<UIAlertController> alert) {
                                 if (auto shown = navigation.lock()) {
                                   shown->presentViewController(alert, true);
                                 }
                               });
    return;
  }
  auto message = DeviceChatHelper::sharedInstance()->sendTextMessage(text, sessionId_);
  // Without a message there is nothing to announce, so observers hear of a text only when the
  // helper has returned one.
  if (!message) return;
  platform::NotificationCenter::defaultCenter().postNotificationName(
      DeviceDelegateHelper::kMessageChanged, message);
}
