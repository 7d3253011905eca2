/*
 * Shows a group and carries out the request to join it. viewDidLoad lays out empty labels and then
 * asks the engine for the group's detail, whose answer fills them and updates applyGroup. A tap on
 * the join button branches on the group's mode: a public group goes straight to joinGroup, while a
 * verified one first passes through the reason alert, whose button callback calls joinGroup with
 * the text. applyGroup has to be set before the view loads, or no detail is fetched.
 */
#include "app/ChatRoom/ApplyJoinGroupViewController.h"

#include "app/ChatRoom/CommonTools.h"
#include "app/ChatRoom/GroupScreenTools.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECMessageManager.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITextField.h"

namespace {

constexpr int64_t kAlreadyMember = 590017;
const UIColor kBandColor(0.97, 0.96, 0.97, 1);
const UIColor kTextColor(0.39, 0.39, 0.39, 1);

}  // namespace

void ApplyJoinGroupViewController::viewDidLoad() {
  prepareUI();
  queryDetail();
}

void ApplyJoinGroupViewController::prepareUI() {
  view()->backgroundColor = UIColor::whiteColor();
  // Weak, because the screen owns the button that holds such a callback; a strong pointer would
  // form a cycle and keep the screen alive.
  auto self =
      std::weak_ptr<ApplyJoinGroupViewController>(sharedAs<ApplyJoinGroupViewController>());
  navigationItem()->setLeftBarButtonItem(GroupScreenTools::backItem([self] {
    if (auto screen = self.lock()) screen->returnClicked();
  }));
  const CGFloat t = GroupScreenTools::kTopOffset;
  const auto band = [&](CGFloat y, const char* text) {
    auto label = std::make_shared<UILabel>(CGRectMake(0, y, 320, 50));
    label->setText(text);
    label->backgroundColor = kBandColor;
    view()->addSubview(label);
  };
  // Returns the label so that queryDetail can fill it later; a band has fixed text and needs no
  // handle.
  const auto infoLabel = [&](CGFloat y, CGFloat height) {
    auto label = std::make_shared<UILabel>(CGRectMake(0, y, 320, height));
    label->font = UIFont::systemFontOfSize(18);
    label->textColor = kTextColor;
    view()->addSubview(label);
    return label;
  };
  band(t, "  群简介");
  groupName = infoLabel(t + 60, 40);
  groupOwner = infoLabel(t + 100, 40);
  groupLabel = infoLabel(t + 140, 40);
  band(t + 190, "  群公告");
  tellLabel = infoLabel(t + 260, 80);
  tellLabel->numberOfLines = 2;

  joinButton = UIButton::buttonWithType(UIButtonTypeCustom);
  joinButton->setFrame(CGRectMake(10, t + 360, 300, 50));
  joinButton->setTitle("申请加入", UIControlStateNormal);
  joinButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  joinButton->setBackgroundImage(CommonTools::createImageWithColor(UIColor::redColor()),
                                 UIControlStateNormal);
  joinButton->addTarget(
      [self](UIControl&) {
        if (auto screen = self.lock()) screen->joinBtnClicked();
      },
      UIControlEventTouchUpInside);
  view()->addSubview(joinButton);
}

void ApplyJoinGroupViewController::queryDetail() {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  if (!applyGroup || !device || !device->messageManager) return;
  auto self = sharedAs<ApplyJoinGroupViewController>();  // kept until the answer
  device->messageManager->getGroupDetail(
      applyGroup->groupId.value_or(""),
      [self](const ECError& error, const std::shared_ptr<ECGroup>& detail) {
        // On a failure the labels stay empty, and the title and applyGroup keep what they had.
        if (error.errorCode != 200 || !detail) return;
        const std::string notice = detail->declared.value_or("");
        self->tellLabel->setText(notice.empty() ? "  该群组无公告" : "  " + notice);
        self->groupLabel->setText("  群ID:" + detail->groupId.value_or(""));
        self->groupOwner->setText("  群主:" + detail->owner.value_or(""));
        self->groupName->setText("  群名字:" + detail->name.value_or(""));
        self->setTitle(detail->name.value_or(""));
        // The mode is not copied, so the join button goes on using the one the opener supplied.
        self->applyGroup->name = detail->name;
        self->applyGroup->owner = detail->owner;
        self->applyGroup->declared = detail->declared;
      });
}

void ApplyJoinGroupViewController::returnClicked() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void ApplyJoinGroupViewController::joinBtnClicked() {
  if (!applyGroup) return;
  // A group with any other mode makes the tap do nothing.
  if (applyGroup->mode == kVerified) {
    popDeclaredAlertView(applyGroup);
  } else if (applyGroup->mode == kPublic) {
    // Passes no reason at all, unlike an alert confirmed with a blank field, which sends an empty
    // text.
    joinGroup(applyGroup->groupId.value_or(""), std::nullopt);
  }
}

void ApplyJoinGroupViewController::popDeclaredAlertView(const std::shared_ptr<ECGroup>& group) {
  // Kept before the alert is shown, because the callback gets the alert and a button index but not
  // the group.
  alertGroup_ = group;
  auto alert = std::make_shared<UIAlertView>(
      "理由", "加入群组理由",
      std::weak_ptr<UIAlertViewDelegate>(sharedAs<ApplyJoinGroupViewController>()), "取消",
      std::vector<std::string>{"确定"});
  alert->setAlertViewStyle(UIAlertViewStylePlainTextInput);
  alert->show();
}

void ApplyJoinGroupViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView,
                                                                 int64_t buttonIndex) {
  // The move empties alertGroup_ on a cancel as well, so a repeated callback finds no group and
  // stops.
  std::shared_ptr<ECGroup> group = std::move(alertGroup_);
  if (!group || buttonIndex == alertView.cancelButtonIndex()) return;
  std::shared_ptr<UITextField> field = alertView.textFieldAtIndex(0);
  joinGroup(group->groupId.value_or(""), field ? field->text() : std::string());
}

void ApplyJoinGroupViewController::joinGroup(const std::string& groupId,
                                             const std::optional<std::string>& reason) {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  if (!device || !device->messageManager) return;
  GroupScreenTools::showWaiting(*view(), "请稍等...");
  // Weak, unlike in queryDetail: if the screen is gone when the answer comes, the answer is
  // dropped and no chat opens.
  auto self =
      std::weak_ptr<ApplyJoinGroupViewController>(sharedAs<ApplyJoinGroupViewController>());
  device->messageManager->joinGroup(
      groupId, reason, [self, groupId](const ECError& error, const std::string&) {
        auto screen = self.lock();
        if (!screen) return;
        // Runs ahead of the branches, so the waiting overlay goes away on success and failure
        // alike.
        GroupScreenTools::hideAllOverlays(*screen->view(), false);
        const bool isPublic = screen->applyGroup && screen->applyGroup->mode == kPublic;
        // Someone already in the group gets an error code, yet the chat opens just as after a
        // successful public join. A 200 for a verified group means only that the request went out,
        // so it leads to the toast instead.
        if (error.errorCode == kAlreadyMember || (error.errorCode == 200 && isPublic)) {
          GroupScreenTools::openChatOverFirstScreen(*screen, groupId);
        } else if (error.errorCode == 200) {
          screen->showToast("申请加入已发出，请等待群主同意请求");
        } else {
          GroupScreenTools::showErrorToast(*screen->view(), error, true);
        }
      });
}

void ApplyJoinGroupViewController::showToast(const std::string& text) {
  GroupScreenTools::showToast(*view(), text, true);
}
