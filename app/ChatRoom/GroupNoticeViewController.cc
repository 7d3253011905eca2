/*
 * Shows stored group notices as sentences and lets the user answer those that wait. Rows are built
 * from messageArray, which refreshTableView() reloads through the database helper, both at the
 * start and when a new notice is announced. A tap leads through popConfirmSheet() and
 * actionSheetClickedButtonAtIndex() to one of the two reply methods, whose server reply ends in
 * answered(). That marks the stored notices before reloading, so a row's status follows the
 * database and not the tap. Callbacks hold the screen weakly, so a late reply or notification
 * can't keep it alive.
 */
#include "app/ChatRoom/GroupNoticeViewController.h"

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/GroupNoticeTableViewCell.h"
#include "app/ChatRoom/GroupScreenTools.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECGroupNoticeMessage.h"
#include "engine/client/ECMessageManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"

namespace {

using platform::StringFormat;
using platform::Text;

// answered() treats this code like 200, so the notice is marked handled and no error is shown.
constexpr int64_t kAlreadyMember = 590017;

platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

}  // namespace

// Observers are registered under raw pointers, so both must be withdrawn before those objects go.
// tableView is still null if the view was never loaded.
GroupNoticeViewController::~GroupNoticeViewController() {
  center().removeObserver(this);
  if (tableView) center().removeObserver(tableView.get());
}

void GroupNoticeViewController::viewDidLoad() {
  view()->backgroundColor = UIColor::whiteColor();
  prepareUI();
}

void GroupNoticeViewController::prepareUI() {
  setTitle("系统通知");
  messageArray.clear();
  edgesForExtendedLayout = UIRectEdgeNone;
  const CGRect bounds = view()->bounds();
  // Weak, because the screen owns the buttons made below; a strong pointer in their handlers would
  // form a cycle and keep the screen from being destroyed.
  auto self = std::weak_ptr<GroupNoticeViewController>(sharedAs<GroupNoticeViewController>());
  tableView = std::make_shared<UITableView>(
      CGRectMake(0, 0, bounds.size.width, bounds.size.height), UITableViewStylePlain);
  tableView->setTableFooterView(std::make_shared<UIView>());
  tableView->autoresizingMask =
      UIViewAutoresizingFlexibleHeight | UIViewAutoresizingFlexibleTopMargin;
  tableView->setDataSource(std::weak_ptr<UITableViewDataSource>(self.lock()));
  tableView->setDelegate(std::weak_ptr<UITableViewDelegate>(self.lock()));
  view()->addSubview(tableView);

  navigationItem()->setLeftBarButtonItem(GroupScreenTools::backItem([self] {
    if (auto screen = self.lock()) screen->returnClicked();
  }));
  auto clear = std::make_shared<UIBarButtonItem>("清空", UIBarButtonItemStyleDone,
                                                 [self](UIBarButtonItem&) {
                                                   if (auto screen = self.lock()) {
                                                     screen->clearBtnClicked();
                                                   }
                                                 });
  clear->tintColor = UIColor::whiteColor();
  navigationItem()->setRightBarButtonItem(clear);

  refreshTableView();

  // Two registrations with different reach: this one reads the notices again from the database,
  // the one under the table's pointer merely redraws the rows from the present messageArray.
  center().addObserver(
      this,
      [self](const platform::Notification&) {
        if (auto screen = self.lock()) screen->refreshTableView();
      },
      DeviceDelegateHelper::kReceivedGroupNotice);
  std::weak_ptr<UITableView> table = tableView;
  center().addObserver(
      tableView.get(),
      [table](const platform::Notification&) {
        if (auto shown = table.lock()) shown->reloadData();
      },
      DemoGlobalClass::kReloadSessionGroupNotification);
}

void GroupNoticeViewController::viewDidAppear(bool animated) {
  UIViewController::viewDidAppear(animated);
  DeviceDBHelper::sharedInstance().markGroupMessagesAsRead();
}

void GroupNoticeViewController::viewWillDisappear(bool animated) {
  center().removeObserver(this);
  UIViewController::viewWillDisappear(animated);
  // Repeated on leaving, to take in notices that arrived after viewDidAppear() made the same call.
  DeviceDBHelper::sharedInstance().markGroupMessagesAsRead();
}

void GroupNoticeViewController::refreshTableView() {
  messageArray = DeviceDBHelper::sharedInstance().getLatestHundredGroupNotice();
  if (tableView) tableView->reloadData();
}

void GroupNoticeViewController::clearBtnClicked() {
  DeviceDBHelper::sharedInstance().clearGroupMessageTable();
  center().postNotificationName(DeviceDBHelper::kMainViewDidAppearNotification);
  // The reload takes its rows from this array, not from the stored table cleared above, so without
  // this step the old notices would stay on screen.
  messageArray.clear();
  tableView->reloadData();
}

void GroupNoticeViewController::returnClicked() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void GroupNoticeViewController::showToast(const std::string& text) {
  GroupScreenTools::showToast(*view(), text, false);
}

std::string GroupNoticeViewController::getGroupName(const std::string& groupId,
                                                    const std::string& groupName) {
  return DeviceDBHelper::sharedInstance().getGroupName(groupId, groupName);
}

std::string GroupNoticeViewController::getMemberName(const std::string& member,
                                                     const std::string& nickName) {
  return DeviceDBHelper::sharedInstance().getMemberName(member, nickName);
}

// Works on the text of the pretty JSON, so blanks inside a value go as well as the indentation:
// {"name":"Book Club"} ends up as {"name":"BookClub"}. A notice of another class, or one with null
// fields, gives an empty string.
std::string GroupNoticeViewController::changeText(const ECGroupNoticeMessage& notice) {
  const auto* change = dynamic_cast<const ECModifyGroupMsg*>(&notice);
  if (!change || change->modifyDic.is_null()) return {};
  std::string text;
  try {
    // dump() throws when a string isn't valid UTF-8; the sentence then ends after its colon, and
    // no exception leaves the table callback.
    text = change->modifyDic.dump(4);
  } catch (const nlohmann::json::exception&) {
    return {};
  }
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\n') kept.push_back(c);
  }
  return Text::trim(kept, Text::CharacterSet::kWhitespaceAndNewline);
}

// Picks the sentence by messageType and then uses static_cast, which checks nothing: a notice
// whose type number doesn't match its class would be read as the wrong object. The group's name is
// resolved once for all kinds, the account's name in the cases that need it. A join request from
// Cy for the group 周末读书会 with the reason 想一起读书 gives "Cy"申请加入群组"周末读书会",理由:想一起读书.
std::string GroupNoticeViewController::sentenceOf(const ECGroupNoticeMessage& notice) {
  const std::string kind = notice.isDiscuss ? "讨论组" : "群组";
  const std::string group = getGroupName(notice.groupId, notice.groupName);
  // Brings its own leading comma, so an empty reason adds nothing to the sentence.
  const auto reason = [](const std::string& declared) {
    return declared.empty() ? std::string() : StringFormat::stringWithFormat(",理由:%@", declared);
  };
  // Only kAgree (2) reads as 同意; 1 and any other number read as 拒绝.
  const auto answer = [](int64_t confirm) { return confirm == kAgree ? "同意" : "拒绝"; };
  switch (notice.messageType) {
    case kECGroupNoticeDismiss:
      return StringFormat::stringWithFormat("%@\"%@\"被解散", kind, group);
    case kECGroupNoticeInviter: {
      const auto& n = static_cast<const ECInviterMsg&>(notice);
      return StringFormat::stringWithFormat("\"%@\"邀请您加入\"%@\"%@%@",
                                            getMemberName(n.admin, n.nickName), group, kind,
                                            reason(n.declared));
    }
    case kECGroupNoticeProposer: {
      const auto& n = static_cast<const ECProposerMsg&>(notice);
      return StringFormat::stringWithFormat("\"%@\"申请加入%@\"%@\"%@",
                                            getMemberName(n.proposer, n.nickName), kind, group,
                                            reason(n.declared));
    }
    case kECGroupNoticeJoin: {
      const auto& n = static_cast<const ECJoinGroupMsg&>(notice);
      return StringFormat::stringWithFormat("\"%@\"加入%@\"%@\"",
                                            getMemberName(n.member, n.nickName), kind, group);
    }
    case kECGroupNoticeQuit: {
      const auto& n = static_cast<const ECQuitGroupMsg&>(notice);
      return StringFormat::stringWithFormat("\"%@\"退出%@\"%@\"",
                                            getMemberName(n.member, n.nickName), kind, group);
    }
    case kECGroupNoticeRemoveMember: {
      const auto& n = static_cast<const ECRemoveMemberMsg&>(notice);
      return StringFormat::stringWithFormat("\"%@\"被移除%@\"%@\"",
                                            getMemberName(n.member, n.nickName), kind, group);
    }
    case kECGroupNoticeReplyInvite: {
      const auto& n = static_cast<const ECReplyInviteGroupMsg&>(notice);
      return StringFormat::stringWithFormat("\"%@\"%@\"%@\"的邀请加入%@\"%@\"",
                                            getMemberName(n.member, n.nickName),
                                            answer(n.confirm), n.admin, kind, group);
    }
    case kECGroupNoticeReplyJoin: {
      const auto& n = static_cast<const ECReplyJoinGroupMsg&>(notice);
      return StringFormat::stringWithFormat("%@\"%@\"%@\"%@\"的加入申请", kind, group,
                                            answer(n.confirm),
                                            getMemberName(n.member, n.nickName));
    }
    case kECGroupNoticeModify: {
      const auto& n = static_cast<const ECModifyGroupMsg&>(notice);
      return StringFormat::stringWithFormat("\"%@\"修改%@\"%@\"信息:%@",
                                            getMemberName(n.member, ""), kind, group,
                                            changeText(notice));
    }
    case kECGroupNoticeChangeAdmin: {
      const auto& n = static_cast<const ECChangeAdminMsg&>(notice);
      return StringFormat::stringWithFormat("\"%@\"成为\"%@%@的管理员\"", n.nickName, group, kind);
    }
    default:
      return {};
  }
}

int64_t GroupNoticeViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return static_cast<int64_t>(messageArray.size());
}

std::shared_ptr<UITableViewCell> GroupNoticeViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<GroupNoticeTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellId));
  if (!cell) {
    cell = std::make_shared<GroupNoticeTableViewCell>(UITableViewCellStyleDefault, kCellId);
    cell->selectionStyle = UITableViewCellSelectionStyleNone;
  }
  if (indexPath.row < 0 || indexPath.row >= static_cast<int64_t>(messageArray.size())) {
    return cell;
  }
  const std::shared_ptr<ECGroupNoticeMessage>& notice =
      messageArray[static_cast<size_t>(indexPath.row)];
  cell->cellContentId = notice;
  // Starting value for the kinds that can't be answered; without it a reused row would keep the
  // 点击查看 of its earlier notice. Invitations and join requests replace it below with their own
  // confirm, where 1 gives 点击查看 and 2 gives 已处理.
  cell->setCellConfirm(GroupNoticeTableViewCell::kNothingToAnswer);
  DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
  std::string account;
  switch (notice->messageType) {
    case kECGroupNoticeDismiss:
      cell->portraitImg->image = UIImage::imageNamed("group_head");
      break;
    case kECGroupNoticeInviter: {
      const auto& n = static_cast<const ECInviterMsg&>(*notice);
      account = n.admin;
      cell->setCellConfirm(n.confirm);
      break;
    }
    case kECGroupNoticeProposer: {
      const auto& n = static_cast<const ECProposerMsg&>(*notice);
      account = n.proposer;
      cell->setCellConfirm(n.confirm);
      break;
    }
    case kECGroupNoticeJoin: account = static_cast<const ECJoinGroupMsg&>(*notice).member; break;
    case kECGroupNoticeQuit: account = static_cast<const ECQuitGroupMsg&>(*notice).member; break;
    case kECGroupNoticeRemoveMember:
      account = static_cast<const ECRemoveMemberMsg&>(*notice).member;
      break;
    case kECGroupNoticeReplyInvite:
      account = static_cast<const ECReplyInviteGroupMsg&>(*notice).member;
      break;
    case kECGroupNoticeReplyJoin:
      account = static_cast<const ECReplyJoinGroupMsg&>(*notice).member;
      break;
    case kECGroupNoticeModify: account = static_cast<const ECModifyGroupMsg&>(*notice).member; break;
    case kECGroupNoticeChangeAdmin:
      account = static_cast<const ECChangeAdminMsg&>(*notice).member;
      break;
    default:
      break;
  }
  // Depends on the order of the enum: a new kind numbered above kECGroupNoticeChangeAdmin would
  // get no account picture here, even with its own case in the switch.
  if (notice->messageType != kECGroupNoticeDismiss && notice->messageType <= kECGroupNoticeChangeAdmin) {
    cell->portraitImg->image = shared.getOtherImageWithPhone(account);
  }
  cell->contentLabel->setText(sentenceOf(*notice));
  return cell;
}

// One height for every row, matched to the cell's fixed frames: the picture ends at 55 and the
// text at 60, inside 65.
CGFloat GroupNoticeViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                    const NSIndexPath&) {
  return kRowHeight;
}

// The notice's class and its confirm decide whether a tap does anything. A join request opens the
// sheet unless confirm is 2, so also at 0 or 1; an invitation opens it at 1 alone. Other kinds
// match neither cast and ignore the tap.
void GroupNoticeViewController::tableViewDidSelectRowAtIndexPath(UITableView&,
                                                                 const NSIndexPath& indexPath) {
  if (indexPath.row < 0 || indexPath.row >= static_cast<int64_t>(messageArray.size())) return;
  const std::shared_ptr<ECGroupNoticeMessage>& notice =
      messageArray[static_cast<size_t>(indexPath.row)];
  if (const auto* proposer = dynamic_cast<const ECProposerMsg*>(notice.get())) {
    if (proposer->confirm != kAgree) popConfirmSheet(notice);
  } else if (const auto* inviter = dynamic_cast<const ECInviterMsg*>(notice.get())) {
    if (inviter->confirm == 1) popConfirmSheet(notice);
  }
}

void GroupNoticeViewController::popConfirmSheet(
    const std::shared_ptr<ECGroupNoticeMessage>& notice) {
  auto sheet = std::make_shared<UIActionSheet>(
      notice->groupName,
      std::weak_ptr<UIActionSheetDelegate>(sharedAs<GroupNoticeViewController>()), "取消",
      std::nullopt, std::vector<std::string>{"同意", "拒绝"});
  // Recorded before showing, so the delegate call can find the notice by the sheet's address. The
  // shared pointer keeps the notice alive even if a refresh replaces messageArray while the sheet
  // is open.
  sheets_.emplace_back(sheet.get(), notice);
  sheet->showInView(view().get());
}

void GroupNoticeViewController::actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet,
                                                                int64_t buttonIndex) {
  std::shared_ptr<ECGroupNoticeMessage> notice;
  // The address is compared, never followed. The entry goes before the button is looked at, so a
  // cancelled sheet is forgotten too and a later sheet at the same address can't find an old
  // notice. erase() invalidates the iterator, hence the break.
  for (auto it = sheets_.begin(); it != sheets_.end(); ++it) {
    if (it->first == &actionSheet) {
      notice = it->second;
      sheets_.erase(it);
      break;
    }
  }
  if (!notice || buttonIndex == actionSheet.cancelButtonIndex()) return;
  const std::string title = actionSheet.buttonTitleAtIndex(buttonIndex);
  // Goes by title and not by index, so the order of the buttons doesn't matter, but both texts
  // must match those given in popConfirmSheet(). 同意 becomes 2, 拒绝 becomes 1, and 0 stands for
  // neither and sends nothing.
  const int64_t answer = title == "同意" ? kAgree : title == "拒绝" ? kRefuse : 0;
  if (answer == 0) return;
  if (const auto* proposer = dynamic_cast<const ECProposerMsg*>(notice.get())) {
    replyJoinGroup(proposer->groupId, proposer->proposer, answer);
  } else if (const auto* inviter = dynamic_cast<const ECInviterMsg*>(notice.get())) {
    replyInviteGroup(inviter->groupId, inviter->admin, answer);
  }
}

// Common end of both replies. The waiting overlay is removed in either case, and before an error
// toast goes up. On success markHandled must run ahead of the refresh, because the refresh reads
// the database: the other way round the row would still offer 点击查看. On failure nothing is marked,
// so the row can be tapped again.
void GroupNoticeViewController::answered(const ECError& error,
                                         const std::function<void()>& markHandled) {
  GroupScreenTools::hideAllOverlays(*view(), false);
  if (error.errorCode == 200 || error.errorCode == kAlreadyMember) {
    markHandled();
    refreshTableView();
  } else {
    GroupScreenTools::showErrorToast(*view(), error, false);
  }
}

void GroupNoticeViewController::replyJoinGroup(const std::string& groupId,
                                               const std::string& member, int64_t ackType) {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  // Leaves before the waiting overlay goes up, since without a client no reply would come to
  // remove it.
  if (!device || !device->messageManager) return;
  GroupScreenTools::showWaiting(*view(), "请稍等...");
  auto self = std::weak_ptr<GroupNoticeViewController>(sharedAs<GroupNoticeViewController>());
  device->messageManager->ackJoinGroupRequest(
      groupId, member, ackType,
      [self, groupId, member](const ECError& error, const std::string&, const std::string&) {
        if (auto screen = self.lock()) {
          // Capturing by reference is enough here: answered() runs this function before it returns
          // and doesn't keep it.
          screen->answered(error, [&] {
            IMMsgDBAccess::sharedInstance().markGroupMessagesAsDownOfGroupAndMemberId(groupId,
                                                                                     member);
          });
        }
      });
}

// Mirrors replyJoinGroup() for an invitation: the account is the one that invited, and the notices
// are marked by group and admin instead of group and member.
void GroupNoticeViewController::replyInviteGroup(const std::string& groupId,
                                                 const std::string& invitor, int64_t ackType) {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  if (!device || !device->messageManager) return;
  GroupScreenTools::showWaiting(*view(), "请稍等...");
  auto self = std::weak_ptr<GroupNoticeViewController>(sharedAs<GroupNoticeViewController>());
  device->messageManager->ackInviteJoinGroupRequest(
      groupId, invitor, ackType, [self, groupId, invitor](const ECError& error, const std::string&) {
        if (auto screen = self.lock()) {
          screen->answered(error, [&] {
            IMMsgDBAccess::sharedInstance().markGroupMessagesAsDownOfGroupAndAdminId(groupId,
                                                                                    invitor);
          });
        }
      });
}
