/*
 * Shows one group member card as a table, lets four of its fields be changed through a text alert,
 * and sends the whole card on save. Loading the view builds the table and then queries the card;
 * the answer replaces `groupMember`, from which the row texts are read. An edit changes only the
 * member object in memory, and nothing reaches the engine before the save button. The row number
 * ties the steps together: it picks the field, travels as the alert's tag and names the row to
 * redraw.
 */
#include "app/ChatRoom/GroupCardViewController.h"

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/GroupScreenTools.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECGroupMember.h"
#include "engine/client/ECMessageManager.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITextField.h"

namespace {

using platform::Text;

constexpr double kRowHeight = 50;
constexpr int64_t kMale = 1;

// The pointer to member lets one path show, prefill and store any editable field, so a further
// field needs a table entry and no new branch.
struct CardRow {
  const char* label;
  const char* alertTitle;  // none: not editable
  std::optional<std::string> ECGroupMember::*field;
};

// The order is the order on screen, starting at row 3. These four and the three fixed rows make up
// `kRowCount`, which has to change along with this table.
const CardRow kEditableRows[] = {
    {"昵称", "昵称", &ECGroupMember::display},
    {"电话", "电话", &ECGroupMember::tel},
    {"E-mail", "E-mail", &ECGroupMember::mail},
    {"可扩展字段", "备注", &ECGroupMember::remark},
};
constexpr int64_t kFirstEditableRow = 3;

// Row 5 gives index 2, the e-mail entry. Rows 0 to 2 give a negative index and rows from 7 on pass
// the end; both return null, which callers take as "not editable".
const CardRow* editableRow(int64_t row) {
  const int64_t index = row - kFirstEditableRow;
  if (index < 0 || index >= static_cast<int64_t>(std::size(kEditableRows))) return nullptr;
  return &kEditableRows[index];
}

}  // namespace

// The member starts as an empty object, not null, so the rows can be drawn and edited before the
// query is answered.
GroupCardViewController::GroupCardViewController(std::string groupId)
    : groupId(std::move(groupId)), groupMember(std::make_shared<ECGroupMember>()) {}

void GroupCardViewController::viewDidLoad() {
  setTitle("群组名片");
  // The bar items belong to this screen, so their handlers hold it weakly; a strong reference
  // would form a cycle and keep the screen alive.
  auto self = std::weak_ptr<GroupCardViewController>(sharedAs<GroupCardViewController>());
  auto cancel = std::make_shared<UIBarButtonItem>("取消", UIBarButtonItemStyleDone,
                                                  [self](UIBarButtonItem&) {
                                                    if (auto screen = self.lock()) {
                                                      screen->returnClicked();
                                                    }
                                                  });
  cancel->tintColor = UIColor::whiteColor();
  navigationItem()->setLeftBarButtonItem(cancel);
  auto save = std::make_shared<UIBarButtonItem>("保存", UIBarButtonItemStyleDone,
                                                [self](UIBarButtonItem&) {
                                                  if (auto screen = self.lock()) {
                                                    screen->saveBtnClicked();
                                                  }
                                                });
  save->tintColor = UIColor::whiteColor();
  navigationItem()->setRightBarButtonItem(save);

  // The table has to exist before the query is sent, because the answer reloads it.
  tableView = GroupScreenTools::addMemberTable(*this,
                                               std::weak_ptr<UITableViewDataSource>(self.lock()),
                                               std::weak_ptr<UITableViewDelegate>(self.lock()));
  quaryMemberCard();
}

void GroupCardViewController::quaryMemberCard() {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  if (!device || !device->messageManager) return;
  auto self = std::weak_ptr<GroupCardViewController>(sharedAs<GroupCardViewController>());
  device->messageManager->queryMemberCard(
      DemoGlobalClass::sharedInstance().userName().value_or(""), groupId,
      [self](const ECError& error, const std::shared_ptr<ECGroupMember>& member) {
        auto screen = self.lock();
        // A failed query, or one without a member, leaves the present card as it is and shows no
        // message.
        if (!screen || error.errorCode != 200 || !member) return;
        screen->groupMember = member;
        screen->tableView->reloadData();
      });
}

std::pair<std::string, std::string> GroupCardViewController::rowTexts(int64_t row) const {
  switch (row) {
    case 0: return {"群组id", groupMember->groupId.value_or("")};
    case 1: return {"个人id", groupMember->memberId.value_or("")};
    case 2: return {"性别", groupMember->sex == kMale ? "男" : "女"};
    default:
      if (const CardRow* edit = editableRow(row)) {
        return {edit->label, ((*groupMember).*(edit->field)).value_or("")};
      }
      return {};
  }
}

int64_t GroupCardViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return kRowCount;
}

CGFloat GroupCardViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                  const NSIndexPath&) {
  return kRowHeight;
}

std::shared_ptr<UITableViewCell> GroupCardViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  // The looks are set once, when a cell is made; the texts are set on each call, since a reused
  // cell still carries those of another row.
  std::shared_ptr<UITableViewCell> cell = table.dequeueReusableCellWithIdentifier(kCellId);
  if (!cell) {
    cell = std::make_shared<UITableViewCell>(UITableViewCellStyleValue1, kCellId);
    cell->backgroundColor = UIColor::whiteColor();
    cell->textLabel()->backgroundColor = cell->backgroundColor;
    cell->detailTextLabel()->backgroundColor = cell->backgroundColor;
    cell->detailTextLabel()->font = UIFont::systemFontOfSize(13);
    cell->detailTextLabel()->numberOfLines = 0;
    cell->detailTextLabel()->lineBreakMode = NSLineBreakByCharWrapping;
    cell->detailTextLabel()->textAlignment = NSTextAlignmentRight;
  }
  auto [label, value] = rowTexts(indexPath.row);
  cell->textLabel()->setText(label);
  cell->detailTextLabel()->setText(value);
  return cell;
}

void GroupCardViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                               const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  if (editableRow(indexPath.row)) {
    popDeclaredAlertView(groupMember, kEditTagBase + indexPath.row);
  }
}

// The tag is 3500 plus the row, so 3504 opens the telephone alert. The member is kept in
// `alertMember_` until a button is clicked, because the alert hands back only itself and the
// button index.
void GroupCardViewController::popDeclaredAlertView(const std::shared_ptr<ECGroupMember>& member,
                                                   int64_t modifyTag) {
  const CardRow* edit = editableRow(modifyTag - kEditTagBase);
  if (!edit || !member) return;
  alertMember_ = member;
  auto alert = std::make_shared<UIAlertView>(
      edit->alertTitle, "",
      std::weak_ptr<UIAlertViewDelegate>(sharedAs<GroupCardViewController>()), "取消",
      std::vector<std::string>{"确定"});
  alert->setAlertViewStyle(UIAlertViewStylePlainTextInput);
  alert->textFieldAtIndex(0)->setText(((*member).*(edit->field)).value_or(""));
  alert->tag = modifyTag;
  alert->show();
}

void GroupCardViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView,
                                                            int64_t buttonIndex) {
  // Moving the pointer out empties `alertMember_` on cancel as well, so each opened alert can
  // change the card at most once.
  std::shared_ptr<ECGroupMember> member = std::move(alertMember_);
  if (!member || buttonIndex == alertView.cancelButtonIndex()) return;
  const CardRow* edit = editableRow(alertView.tag - kEditTagBase);
  std::shared_ptr<UITextField> field = alertView.textFieldAtIndex(0);
  if (!edit || !field) return;
  std::string text = Text::trim(field->text(), Text::CharacterSet::kWhitespaceAndNewline);
  field->setText(text);
  // The limit counts UTF-16 units after trimming: 60 Chinese characters from the basic plane are
  // cut to 50, while an emoji beyond that plane counts as two. Only the card gets the cut text;
  // the text field was given the full trimmed one.
  if (Text::utf16Length(text) > kFieldLength) text = Text::substringToIndex(text, kFieldLength);
  (*member).*(edit->field) = text;
  // A query answered while the alert was open may have replaced `groupMember`. This makes the
  // edited card the current one again, and so the one that save sends.
  groupMember = member;
  tableView->reloadRowsAtIndexPaths({NSIndexPath{0, alertView.tag - kEditTagBase}},
                                    UITableViewRowAnimationAutomatic);
}

void GroupCardViewController::saveBtnClicked() {
  // The name is the only field that must be filled; the other three may be sent empty.
  if (groupMember->display.value_or("").empty()) {
    std::make_shared<UIAlertView>("警告", "请输入昵称", std::weak_ptr<UIAlertViewDelegate>(),
                                  "确定")
        ->show();
    return;
  }
  view()->endEditing(true);
  std::shared_ptr<ProgressHUD> hud =
      GroupScreenTools::showWaiting(*view(), "正在加载群名片，请稍等...");
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  if (!device || !device->messageManager) return;
  auto self = sharedAs<GroupCardViewController>();  // kept until the answer
  // The handler owns the screen and the waiting overlay. Success takes over the returned card, if
  // there is one, and leaves the screen; failure stays here with the edits intact, so the user can
  // save again.
  device->messageManager->modifyMemberCard(
      groupMember, [self, hud](const ECError& error, const std::shared_ptr<ECGroupMember>& member) {
        hud->hide(true);
        if (error.errorCode == 200) {
          if (member) self->groupMember = member;
          self->returnClicked();
        } else {
          GroupScreenTools::showErrorToast(*self->view(), error, false);
        }
      });
}

void GroupCardViewController::returnClicked() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
