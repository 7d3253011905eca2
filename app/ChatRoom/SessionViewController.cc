/*
 * Shows the chat sessions, keeps them current and drives the login with a connection bar in the
 * table header. Notifications are brought to the main thread: message and notice changes go
 * through prepareDisplay to reload, which fetches sessionArray_ afresh, while connection results
 * go through linkSuccess to updateLoginStates. Cells, taps and deletion all work from
 * sessionArray_, with a placeholder row when it is empty. Deleting runs from a long press through
 * an action sheet to a background queue, then back to the main thread to drop the row.
 */
#include "app/ChatRoom/SessionViewController.h"

#include "app/ChatRoom/ChatViewCell.h"
#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/GroupNoticeViewController.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/ErrorCodeText.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/SessionViewCell.h"
#include "engine/client/ECDeskAccount.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECLoginInfo.h"
#include "engine/client/ECMessageManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {

constexpr int64_t kNoticeType = DeviceDBHelper::kNoticeSessionType;

platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

// Runs `block` with the screen on the main thread: at once there, else posted.
void onMain(std::weak_ptr<SessionViewController> self,
            std::function<void(SessionViewController&)> block) {
  // The weak reference is resolved when the block runs, not when it is posted, so a screen
  // destroyed in between is simply skipped.
  auto run = [self, block = std::move(block)] {
    if (auto screen = self.lock()) block(*screen);
  };
  if (platform::DispatchQueue::main().isCurrent()) {
    run();
  } else {
    platform::DispatchQueue::main().async(std::move(run));
  }
}

}  // namespace

// The observers are registered under this pointer, so removing by the same pointer drops those
// viewDidLoad added.
SessionViewController::~SessionViewController() { center().removeObserver(this); }

void SessionViewController::viewDidLoad() {
  edgesForExtendedLayout = UIRectEdgeNone;
  const CGRect bounds = view()->bounds();
  tableView = std::make_shared<UITableView>(
      CGRectMake(0, 0, bounds.size.width, bounds.size.height - 64), UITableViewStylePlain);
  tableView->autoresizingMask = UIViewAutoresizingFlexibleHeight;
  tableView->setTableFooterView(std::make_shared<UIView>());
  auto self = std::weak_ptr<SessionViewController>(sharedAs<SessionViewController>());
  tableView->setDataSource(self.lock());
  tableView->setDelegate(self.lock());
  view()->addSubview(tableView);
  // Nothing is fetched here: the placeholder row shows until prepareDisplay is called, for example
  // by the observers below.
  sessionArray_.clear();

  auto reloadLater = [self](const platform::Notification&) {
    onMain(self, [](SessionViewController& screen) { screen.prepareDisplay(); });
  };
  for (const char* name :
       {DeviceDelegateHelper::kMessageChanged, DeviceDelegateHelper::kReceivedGroupNotice,
        DeviceDBHelper::kMainViewDidAppearNotification}) {
    center().addObserver(this, reloadLater, name);
  }
  center().addObserver(
      this,
      [self](const platform::Notification& note) {
        // The code is copied out because the block may run after the notification and its error
        // are gone. A notification without an ECError gives 0, which linkSuccess shows as a failed
        // connection.
        const ECError* error = note.objectAs<ECError>();
        const int64_t code = error ? error->errorCode : 0;
        onMain(self, [code](SessionViewController& screen) { screen.linkSuccess(code); });
      },
      DeviceDelegateHelper::kConnected);
  // This observer only redraws: cells ask DemoGlobalClass for names and portraits each time they
  // are filled, so no new fetch of the sessions is needed. It therefore holds just the table, and
  // weakly.
  std::weak_ptr<UITableView> table = tableView;
  center().addObserver(
      this,
      [table](const platform::Notification&) {
        platform::DispatchQueue::main().async([table] {
          if (auto shown = table.lock()) shown->reloadData();
        });
      },
      DemoGlobalClass::kReloadSessionGroupNotification);
  // Comes last because a login puts its bar into the table built above and reports back through
  // the kConnected observer registered above.
  autoLoginClient();
}

// Posts even when already on the main thread, so the fetch runs in a later turn of the queue and
// not inside the caller.
void SessionViewController::prepareDisplay() {
  auto self = std::weak_ptr<SessionViewController>(sharedAs<SessionViewController>());
  platform::DispatchQueue::main().async([self] {
    if (auto screen = self.lock()) screen->reload();
  });
}

void SessionViewController::reload() {
  sessionArray_ = DeviceDBHelper::sharedInstance().getMyCustomSession();
  // The table does not exist before viewDidLoad; a reload that early just fills the array.
  if (tableView) tableView->reloadData();
}

// --- Login and the connection bar.

void SessionViewController::autoLoginClient() {
  DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
  if (!shared.isAutoLogin) return;
  // Cleared before the attempt, so each setting of the flag leads to one automatic try, whether or
  // not that try succeeds.
  shared.isAutoLogin = false;
  loginWithHaveUserLogined();
}

void SessionViewController::loginWithHaveUserLogined() {
  DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
  auto userName = shared.userName();
  // Without a stored user name, or when already logged in, nothing is sent and the bar stays as it
  // is.
  if (!userName || shared.isLogin) return;
  updateLoginStates(kConnecting);
  ECLoginInfo info;
  info.username = *userName;
  info.userPassword = shared.userPassword().value_or("");
  info.appToken = shared.appToken().value_or("");
  info.appKey = shared.appKey().value_or("");
  info.authType = shared.loginAuthType();
  info.mode = 2;
  // The result is posted, not handed to this screen, so it reaches linkSuccess by the same path as
  // other kConnected posts, and the callback needs no reference to the screen.
  ECDevice::sharedInstance()->login(info, [](const ECError& error) {
    center().postNotificationName(DeviceDelegateHelper::kConnected, error);
  });
}

void SessionViewController::linkSuccess(int64_t code) {
  // 200 removes the bar, 100 shows it as connecting, and every other code, 0 included, shows it as
  // failed.
  updateLoginStates(code == 200 ? kConnected : code == 100 ? kConnecting : kFailed);
}

void SessionViewController::updateLoginStates(int64_t state) {
  // The old bar goes first in every state, so there is at most one, and repeating a state just
  // rebuilds it.
  if (linkview_) linkview_->removeFromSuperview();
  linkview_.reset();
  if (state == kConnected) {
    tableView->setTableHeaderView(nullptr);
    return;
  }
  linkview_ = std::make_shared<UIView>(CGRectMake(0, 0, 320, 45));
  linkview_->backgroundColor = UIColor(1.0, 0.87, 0.87, 1);
  const bool failed = state == kFailed;
  // The failed text starts at 50 to leave room for the mark, which ends at 10 + 30 = 40.
  auto label =
      std::make_shared<UILabel>(failed ? CGRectMake(50, 0, 270, 45) : CGRectMake(15, 0, 310, 45));
  label->font = UIFont::systemFontOfSize(14);
  label->textColor = UIColor(0.46, 0.40, 0.40, 1);
  label->backgroundColor = UIColor::clearColor();
  label->setText(failed ? "无法连接到服务器" : "连接中...");
  linkview_->addSubview(label);
  if (failed) {
    auto mark = std::make_shared<UIImageView>(UIImage::imageNamed("messageSendFailed"));
    mark->setFrame(CGRectMake(10, 8, 30, 30));
    linkview_->addSubview(mark);
    auto self = std::weak_ptr<SessionViewController>(sharedAs<SessionViewController>());
    // The tap exists on the failed bar alone. A retry that goes ahead first replaces this bar with
    // the connecting one, which has no tap, so it cannot be started twice from here. The capture
    // is weak because the screen owns the bar.
    linkview_->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([self] {
      if (auto screen = self.lock()) screen->loginWithHaveUserLogined();
    }));
  }
  tableView->setTableHeaderView(linkview_);
}

// --- Rows.

int64_t SessionViewController::tableViewNumberOfRowsInSection(UITableView& /*tableView*/,
                                                              int64_t /*section*/) {
  // An empty list still reports one row, the placeholder. The height, cell, tap and long-press
  // methods test the same condition, so change them together.
  return sessionArray_.empty() ? 1 : int64_t(sessionArray_.size());
}

CGFloat SessionViewController::tableViewHeightForRowAtIndexPath(UITableView& /*tableView*/,
                                                                const NSIndexPath& /*indexPath*/) {
  return sessionArray_.empty() ? 170 : 65;
}

std::shared_ptr<UITableViewCell> SessionViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  if (sessionArray_.empty()) {
    // Built anew each time instead of dequeued, so labels never pile up in a reused cell. The
    // label ends at 100 + 50 = 150, inside the 170-point row.
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "emptycell");
    cell->selectionStyle = UITableViewCellSelectionStyleNone;
    auto label = std::make_shared<UILabel>(CGRectMake(0, 100, table.bounds().size.width, 50));
    label->setText("暂无聊天消息");
    label->textAlignment = NSTextAlignmentCenter;
    label->textColor = UIColor::darkGrayColor();
    cell->contentView()->addSubview(label);
    return cell;
  }
  auto cell =
      std::dynamic_pointer_cast<SessionViewCell>(table.dequeueReusableCellWithIdentifier(kCellId));
  if (!cell) {
    cell = std::make_shared<SessionViewCell>(UITableViewCellStyleDefault, kCellId);
    auto self = std::weak_ptr<SessionViewController>(sharedAs<SessionViewController>());
    // Added only when the cell is created; adding it on reuse would make one press fire several
    // times. The handler passes the recognizer and no row number, because the cell will later
    // serve other rows; cellLongPress finds the row from the touch point.
    cell->contentView()->addGestureRecognizer(
        std::make_shared<UILongPressGestureRecognizer>([self](UIGestureRecognizer& press) {
          if (auto screen = self.lock()) screen->cellLongPress(press);
        }));
  }
  const ECSession& session = sessionArray_.at(size_t(indexPath.row));
  DemoGlobalClass& shared = DemoGlobalClass::sharedInstance();
  const bool notice = session.type == kNoticeType;
  cell->nameLabel()->setText(notice ? session.sessionId
                                    : shared.getOtherNameWithPhone(session.sessionId));
  cell->portraitImg()->image =
      notice ? UIImage::imageNamed("logo80x80") : shared.getOtherImageWithPhone(session.sessionId);
  cell->contentLabel()->setText(
      platform::Text::trim(session.text, platform::Text::CharacterSet::kWhitespaceAndNewline));
  cell->dateLabel()->setText(ChatViewCell::getDateDisplayString(session.dateTime));
  bool badge = session.unreadCount != 0;
  // Reset on every fill, since a reused cell may still show the mark from a group row; only a
  // group with notices off brings it back.
  cell->noPushImg()->hidden = true;
  if (ECIsGroupId(session.sessionId)) {
    const bool noticesOn = IMMsgDBAccess::sharedInstance().isNoticeOfGroupId(session.sessionId);
    cell->noPushImg()->hidden = noticesOn;
    // Mark and badge share the same spot, so a muted group gives up its badge: with 5 unread
    // messages it shows the mark, and the "5" is set on a hidden label.
    if (!noticesOn) badge = false;
  }
  cell->unReadLabel()->hidden = !badge;
  cell->unReadLabel()->setText(platform::StringFormat::stringWithFormat("%d", session.unreadCount));
  return cell;
}

void SessionViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                             const NSIndexPath& indexPath) {
  // The placeholder row has no session behind it, and at() below would throw for it.
  if (sessionArray_.empty()) return;
  table.deselectRowAtIndexPath(indexPath, true);
  // Taken by reference so that the zero lands in sessionArray_ and the closing reloadData hides
  // the badge. Nothing is written to the store here, and the next reload() replaces the value with
  // what DeviceDBHelper returns.
  ECSession& session = sessionArray_.at(size_t(indexPath.row));
  session.unreadCount = 0;
  if (session.type == kNoticeType) {
    pushThroughHost(std::make_shared<GroupNoticeViewController>(), true);
  } else if (session.sessionId == kECDeskAccount) {
    openDesk();
  } else {
    auto chat = std::make_shared<ChatViewController>(session.sessionId);
    chat->setTitle(DemoGlobalClass::sharedInstance().getOtherNameWithPhone(session.sessionId));
    pushThroughHost(chat, true);
  }
  table.reloadData();
}

// The desk chat opens only after the server has accepted the consultation with code 200; any other
// code shows its text as a toast. A progress overlay covers the wait and is hidden at once if
// there is no message manager.
void SessionViewController::openDesk() {
  auto hud = ProgressHUD::showHUDAddedTo(*view(), true);
  hud->labelText = "请稍等...";
  hud->removeFromSuperViewOnHide = true;
  auto manager = ECDevice::sharedInstance()->messageManager;
  if (!manager) {
    hud->hide(true);
    return;
  }
  auto self = std::weak_ptr<SessionViewController>(sharedAs<SessionViewController>());
  std::weak_ptr<ProgressHUD> weakHud = hud;
  manager->startConsultationWithAgent(
      kECDeskAccount, [self, weakHud](const ECError& error, const std::optional<std::string>&) {
        // Hidden before the screen is checked, so the overlay is dealt with on every outcome.
        if (auto shown = weakHud.lock()) shown->hide(true);
        auto screen = self.lock();
        if (!screen) return;
        if (error.errorCode == 200) {
          screen->pushThroughHost(std::make_shared<ChatViewController>(kECDeskAccount), true);
          return;
        }
        screen->toastThroughHost(ErrorCodeText::of(error));
      });
}

// --- Deleting.

void SessionViewController::cellLongPress(UIGestureRecognizer& recognizer) {
  // A long press reports several states as it goes on; acting on the first alone gives one sheet
  // per press.
  if (recognizer.state() != UIGestureRecognizerStateBegan) return;
  auto indexPath = tableView->indexPathForRowAtPoint(recognizer.locationInView(tableView.get()));
  // A press outside the rows yields no index path and is ignored.
  if (indexPath) longPressRowForTest(indexPath->row);
}

void SessionViewController::longPressRowForTest(int64_t row) {
  if (sessionArray_.empty()) return;
  // UIKit returns no cell for a row that is not on screen, in which case no sheet appears.
  auto cell = std::dynamic_pointer_cast<SessionViewCell>(
      tableView->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
  if (!cell) return;
  // The sheet answers later through actionSheetClickedButtonAtIndex, which works out the row again
  // from this cell.
  memoryCell_ = cell;
  auto sheet = std::make_shared<UIActionSheet>(
      cell->nameLabel()->text(),
      std::weak_ptr<UIActionSheetDelegate>(sharedAs<SessionViewController>()), std::string("取消"),
      std::string("删除"));
  sheet->showInView(cell.get());
}

void SessionViewController::actionSheetClickedButtonAtIndex(UIActionSheet& /*actionSheet*/,
                                                            int64_t buttonIndex) {
  // UIKit numbers the destructive button first, so 0 is the delete choice and anything else leaves
  // the session alone.
  if (buttonIndex != 0 || !memoryCell_) return;
  auto indexPath = tableView->indexPathForCell(memoryCell_.get());
  // The cell may have left the table, or the list may have shrunk, while the sheet was open. With
  // an empty list, row 0 already fails the size test.
  if (!indexPath || size_t(indexPath->row) >= sessionArray_.size()) return;
  auto hud = ProgressHUD::showHUDAddedTo(*view(), true);
  hud->labelText = "删除该会话";
  hud->margin = 10;
  hud->removeFromSuperViewOnHide = true;
  // A copy, because the background work outlives this call and a reload on the main thread may
  // replace sessionArray_ meanwhile.
  const ECSession session = sessionArray_[size_t(indexPath->row)];
  auto self = std::weak_ptr<SessionViewController>(sharedAs<SessionViewController>());
  std::weak_ptr<ProgressHUD> weakHud = hud;
  // The store work runs off the main thread to keep the screen responsive; this block touches
  // neither views nor sessionArray_ and leaves both to the main-queue block below.
  platform::DispatchQueue::global().async([self, weakHud, session] {
    // The facade serialises its store work under its own lock.
    if (session.type == kNoticeType) {
      // The notice session stands for the whole group message table, so that is cleared instead of
      // one session's messages.
      DeviceDBHelper::sharedInstance().clearGroupMessageTable();
    } else {
      DeviceDBHelper::sharedInstance().deleteAllMessageOfSession(session.sessionId);
    }
    platform::DispatchQueue::main().async([self, weakHud, session] {
      if (auto shown = weakHud.lock()) shown->hide(true);
      auto screen = self.lock();
      if (!screen) return;
      // Erased by id and not by the old row number, since a reload during the deletion may have
      // moved the rows. If the session is already gone, nothing matches and nothing is removed.
      std::erase_if(screen->sessionArray_,
                    [&](const ECSession& shown) { return shown.sessionId == session.sessionId; });
      // Releases the cell and makes a further sheet answer do nothing until the next long press.
      screen->memoryCell_.reset();
      // When the last session was removed, this brings back the placeholder row.
      screen->tableView->reloadData();
    });
  });
}
