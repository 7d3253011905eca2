/*
 * Shows the form for a new group or discussion and sends it to the service. viewDidLoad builds the
 * controls from isDiscuss and isDiscussOrGroupName, so both have to be set before the view loads.
 * Taps then change _groupMode and _type, while the texts stay in their fields until createGroupBtn
 * collects everything into an ECGroup. When the service reports success, the group goes into the
 * local database and the invitation screen is pushed; otherwise an error toast appears. The
 * handlers hold the screen weakly, since its own views own them.
 */
#include "app/ChatRoom/CreateGroupViewController.h"

#include "app/ChatRoom/CommonTools.h"
#include "app/ChatRoom/GroupScreenTools.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/InviteJoinViewController.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECMessageManager.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"

namespace {

using platform::Text;

constexpr CGFloat kTypeRow = 40;
constexpr CGFloat kCheckSide = 20;
// These values are at once button tags, the mode sent with the group and, less one, positions in
// modeButtons_. Changing one means changing all three uses.
constexpr int64_t kPublic = 1;
constexpr int64_t kVerified = 2;

// Puts the kind's name between two fixed texts: with the kind "组", an empty start and the ending
// "名称" it gives "组名称".
std::string formatKind(const char* before, const std::string& kind, const char* after = "") {
  return std::string(before) + kind + after;
}

// Returns what is to be sent and writes the same text back, so the field shows what was really
// used. The limit counts UTF-16 units, not bytes: a common Chinese character counts as one
// although it takes three bytes in UTF-8.
std::string trimmedAndCut(UITextField& field) {
  std::string text = Text::trim(field.text(), Text::CharacterSet::kWhitespaceAndNewline);
  field.setText(text);
  if (Text::utf16Length(text) > CreateGroupViewController::kPlaceLength) {
    text = Text::substringToIndex(text, CreateGroupViewController::kPlaceLength);
    field.setText(text);
  }
  return text;
}

}  // namespace

void CreateGroupViewController::viewDidLoad() {
  view()->backgroundColor = UIColor::whiteColor();
  prepareUI();
}

void CreateGroupViewController::prepareUI() {
  // Needs the screen to be owned by a shared pointer already, so it cannot run from a constructor.
  auto self = std::weak_ptr<CreateGroupViewController>(sharedAs<CreateGroupViewController>());
  setTitle(formatKind("建立新", isDiscussOrGroupName));
  navigationItem()->setLeftBarButtonItem(GroupScreenTools::backItem([self] {
    if (auto screen = self.lock()) screen->returnClicked();
  }));
  const CGFloat t = GroupScreenTools::kTopOffset;
  // The first choice is preset, so a group has a mode even if neither button is tapped.
  _groupMode = kPublic;

  struct Row {
    const char* label;
    std::string placeholder;
    std::shared_ptr<UITextField>* field;
  };
  // Each row carries the address of the member its field goes to, so the loop can build all four
  // alike and createGroupBtn can read them by name later.
  const Row rows[] = {
      {"名称:", formatKind("", isDiscussOrGroupName, "名称"), &_groupName},
      {"公告:", formatKind("", isDiscussOrGroupName, "公告（选填）"), &_groupNotice},
      {"省份:", "请输入省份（选填）", &_groupProvince},
      {"城市:", "请输入城市（选填）", &_groupCity},
  };
  // Rows start 16 below the top offset and are 50 apart: 16, 66, 116 and 166. The last ends at
  // 196, just above the type button at 206, so a fifth row would need the controls below moved.
  CGFloat y = t + 16;
  for (const Row& row : rows) {
    auto label = std::make_shared<UILabel>(CGRectMake(20, y, 40, 30));
    label->setText(row.label);
    label->font = UIFont::systemFontOfSize(14);
    view()->addSubview(label);
    auto field = std::make_shared<UITextField>(CGRectMake(65, y, 230, 30));
    field->borderStyle = UITextBorderStyleRoundedRect;
    field->placeholder = row.placeholder;
    view()->addSubview(field);
    *row.field = field;
    y += 50;
  }

  typeButton = UIButton::buttonWithType(UIButtonTypeCustom);
  typeButton->setFrame(CGRectMake(80, t + 206, 160, 30));
  typeButton->backgroundColor = UIColor::redColor();
  typeButton->setTitle("选择类型", UIControlStateNormal);
  typeButton->addTarget(
      [self](UIControl& sender) {
        if (auto screen = self.lock()) screen->selectType(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  view()->addSubview(typeButton);

  label5 = std::make_shared<UILabel>(CGRectMake(120, t + 246, 80, 30));
  // This text also serves as the mark for "no type chosen": createGroupBtn compares against it
  // before it reads _type.
  label5->setText(kNoTypeText);
  label5->backgroundColor = UIColor::redColor();
  label5->textColor = UIColor::whiteColor();
  label5->textAlignment = NSTextAlignmentCenter;
  label5->font = UIFont::systemFontOfSize(16);
  view()->addSubview(label5);

  // A discussion has no mode, so neither check mark exists for it.
  if (!isDiscuss) {
    addModeChoice(40, t + 291, "公开群组", kPublic, _publicGroup);
    addModeChoice(170, t + 291, "验证群组", kVerified, _authGroup);
    refreshModeCheckImage();
  }

  createButton = UIButton::buttonWithType(UIButtonTypeCustom);
  createButton->setFrame(CGRectMake(10, t + 326, 300, 44));
  createButton->setTitle("创建", UIControlStateNormal);
  createButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  createButton->setBackgroundImage(CommonTools::createImageWithColor(UIColor::redColor()),
                                   UIControlStateNormal);
  createButton->addTarget(
      [self](UIControl&) {
        if (auto screen = self.lock()) screen->createGroupBtn();
      },
      UIControlEventTouchUpInside);
  view()->addSubview(createButton);

  // A tap beside the controls closes the keyboard; the type menu has its own recognizer because it
  // lies in the window and not in this view.
  view()->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([self] {
    if (auto screen = self.lock()) screen->keyboardHide();
  }));
}

// Draws one choice as a check mark and a label under an untitled button. The mark is handed back
// through checkMark, for refreshModeCheckImage to switch. The tag must be 1 or 2, as it picks the
// place in modeButtons_.
void CreateGroupViewController::addModeChoice(CGFloat x, CGFloat y, const char* title,
                                              int64_t tag, std::shared_ptr<UIImageView>& checkMark) {
  checkMark = std::make_shared<UIImageView>(CGRectMake(x, y, kCheckSide, kCheckSide));
  checkMark->image = UIImage::imageNamed("select_account_list_unchecked");
  // Switching the highlighted flag is then enough to show or clear the check; the images need not
  // be set again.
  checkMark->highlightedImage = UIImage::imageNamed("select_account_list_checked");
  view()->addSubview(checkMark);
  auto label = std::make_shared<UILabel>(CGRectMake(x + kCheckSide + 5, y, 80, kCheckSide));
  label->setText(title);
  label->textColor = UIColor::blackColor();
  label->font = UIFont::systemFontOfSize(13);
  view()->addSubview(label);
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  // The width of 105 covers the mark, the gap and the label (20 + 5 + 80), so a tap on the text
  // counts as well. The button is added last and thus receives the touch.
  button->setFrame(CGRectMake(x, y, kCheckSide + 85, kCheckSide));
  button->tag = tag;
  auto self = std::weak_ptr<CreateGroupViewController>(sharedAs<CreateGroupViewController>());
  button->addTarget(
      [self](UIControl& sender) {
        if (auto screen = self.lock()) screen->chageModeBtn(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  view()->addSubview(button);
  modeButtons_[tag - 1] = button;
}

// The tag is checked first because it is used as an index; other tags give null.
std::shared_ptr<UIButton> CreateGroupViewController::modeButton(int64_t tag) const {
  return tag == kPublic || tag == kVerified ? modeButtons_[tag - 1] : nullptr;
}

void CreateGroupViewController::chageModeBtn(UIButton& sender) {
  _groupMode = sender.tag;
  refreshModeCheckImage();
}

void CreateGroupViewController::refreshModeCheckImage() {
  // Both marks must exist, which is not so for a discussion or before the second choice is added.
  if (!_publicGroup || !_authGroup) return;
  _publicGroup->highlighted = _groupMode == kPublic;
  _authGroup->highlighted = _groupMode == kVerified;
}

// Opens the list of types over the whole screen. It is built at the first call and kept, so later
// calls only put it back.
void CreateGroupViewController::selectType(UIButton&) {
  view()->endEditing(true);
  if (!menuView) {
    auto self = std::weak_ptr<CreateGroupViewController>(sharedAs<CreateGroupViewController>());
    menuView = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    menuView->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([self] {
      if (auto screen = self.lock()) screen->ClearView();
    }));
    // Shows 320 points, which is eight rows of 40; further types are reached by scrolling.
    myScrollView = std::make_shared<UIScrollView>(CGRectMake(85, 120, 150, 320));
    myScrollView->backgroundColor = UIColor::grayColor();
    myScrollView->contentSize = CGSizeMake(150, kTypeRow * kTypeCount);
    myScrollView->bounces = false;
    myScrollView->showsHorizontalScrollIndicator = false;
    menuView->addSubview(myScrollView);
    for (int64_t i = 0; i < kTypeCount; ++i) {
      auto button = UIButton::buttonWithType(UIButtonTypeCustom);
      button->setFrame(CGRectMake(0, kTypeRow * static_cast<CGFloat>(i), 150, kTypeRow));
      button->setTitle(kTypeNames[i], UIControlStateNormal);
      button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
      // Tags start at 1, so the first name in kTypeNames gives type 1. The order of the names
      // therefore decides the number that is sent.
      button->tag = i + 1;
      button->addTarget(
          [self](UIControl& sender) {
            if (auto screen = self.lock()) {
              screen->menuListBtnClicked(static_cast<UIButton&>(sender));
            }
          },
          UIControlEventTouchUpInside);
      myScrollView->addSubview(button);
    }
  }
  // Adds the menu only when it is not on screen. It goes into the window, to lie above the
  // navigation bar too; without a window nothing is shown.
  if (!menuView->superview()) {
    if (UIWindow* window = view()->window()) window->addSubview(menuView);
  }
}

// The label and _type change together and must stay so, because the label decides whether _type is
// sent.
void CreateGroupViewController::menuListBtnClicked(UIButton& button) {
  ClearView();
  label5->setText(button.titleForState(UIControlStateNormal).value_or(""));
  _type = button.tag;
}

void CreateGroupViewController::ClearView() {
  view()->endEditing(true);
  // Only takes the menu off the screen; the member keeps it for the next selectType.
  if (menuView) menuView->removeFromSuperview();
}

void CreateGroupViewController::keyboardHide() {
  view()->endEditing(true);
  if (menuView) menuView->removeFromSuperview();
}

void CreateGroupViewController::returnClicked() {
  // Goes back to the first screen of the stack, not just to the one before.
  if (auto navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
}

void CreateGroupViewController::showToast(const std::string& text) {
  GroupScreenTools::showToast(*view(), text, false);
}

// Checks the name, tidies the two places, then builds the group and sends it. The name and the
// notice go out as typed; only the province and the city are trimmed and cut.
void CreateGroupViewController::createGroupBtn() {
  if (_groupName->text().empty()) {
    // Has no delegate, since nothing follows from the answer; the form stays as it was.
    std::make_shared<UIAlertView>("警告", "请输入名称", std::weak_ptr<UIAlertViewDelegate>(),
                                  "确定")
        ->show();
    return;
  }
  const std::string province = trimmedAndCut(*_groupProvince);
  const std::string city = trimmedAndCut(*_groupCity);
  view()->endEditing(true);
  _groupName->resignFirstResponder();
  _groupNotice->resignFirstResponder();
  std::shared_ptr<ProgressHUD> hud =
      GroupScreenTools::showWaiting(*view(), formatKind("正在创建", isDiscussOrGroupName));

  auto group = std::make_shared<ECGroup>();
  group->name = _groupName->text();
  group->declared = _groupNotice->text();
  // Sets either the discussion flag or the mode; the one not set keeps ECGroup's default.
  if (isDiscuss) {
    group->isDiscuss = true;
  } else {
    group->mode = static_cast<uint64_t>(_groupMode);
  }
  group->province = province;
  group->city = city;
  // With no type chosen the group keeps its default type, whatever _type holds.
  if (label5->text() != kNoTypeText) group->type = _type;

  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  if (!device || !device->messageManager) return;
  auto self = std::weak_ptr<CreateGroupViewController>(sharedAs<CreateGroupViewController>());
  device->messageManager->createGroup(
      group, [self, hud](const ECError& error, const std::shared_ptr<ECGroup>& created) {
        hud->hide(true);
        auto screen = self.lock();
        if (error.errorCode == 200) {
          if (created) {
            // Set before the group is handed to the database, so that it is part of what is handed
            // over.
            created->isNotice = true;
            IMMsgDBAccess::sharedInstance().addGroupIDs({created});
          }
          if (!screen) return;
          auto invite = std::make_shared<InviteJoinViewController>();
          // The service may report success without a group or without an id; the invitation then
          // gets an empty id.
          invite->groupId = created ? created->groupId.value_or("") : "";
          invite->isDiscuss = false;
          invite->isGroupCreateSuccess = false;
          if (auto navigation = screen->navigationController()) {
            navigation->pushViewController(invite, true);
          }
          return;
        }
        if (screen) GroupScreenTools::showErrorToast(*screen->view(), error, false);
      });
}
