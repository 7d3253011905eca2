/*
 * Shows the known intercoms and brings the user into one of them or on to the creation screen.
 * DemoGlobalClass owns the ids and the current intercom; this screen keeps a copy of the ids for
 * its table and renews it when it appears and when a notice of type 201 or 204 arrives. A tap on a
 * row opens the current intercom directly; for another one it leaves the current one first, joins,
 * and opens the intercom screen once the join succeeds. Starting a new intercom also leaves the
 * meeting first.
 */
#include "app/ChatRoom/InterphoneViewController.h"

#include <any>

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/GroupScreenTools.h"
#include "app/ChatRoom/IntercomingViewController.h"
#include "app/ChatRoom/InterphoneCreateViewController.h"
#include "app/ChatRoom/RoomScreenTools.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMeetingManager.h"
#include "engine/client/ECMeetingMessages.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableViewCell.h"

namespace {

// The meeting type sent with a join, which tells the manager that the id is an intercom.
constexpr int64_t kIntercomType = 3;
constexpr int64_t kSuccess = 200;
// Notices of these two types reload the list; the others leave it as it is.
constexpr uint64_t kInvited = 201;
constexpr uint64_t kEnded = 204;

// Null without a device or without its manager, so callers check before each use.
std::shared_ptr<ECMeetingManager> meetingManager() {
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  return device ? device->meetingManager : nullptr;
}

}  // namespace

InterphoneViewController::~InterphoneViewController() {
  // The observer is registered under this raw pointer, so the registration must not outlive the
  // object.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void InterphoneViewController::viewDidLoad() {
  setTitle("对讲列表");
  view()->backgroundColor = UIColor::whiteColor();
  edgesForExtendedLayout = UIRectEdgeNone;
  // Buttons and the notification center keep these closures, hence the weak pointer: a strong one
  // would stop the screen from ever being destroyed by those who hold it.
  auto self = std::weak_ptr<InterphoneViewController>(sharedAs<InterphoneViewController>());
  navigationItem()->setLeftBarButtonItem(GroupScreenTools::backItem([self] {
    if (auto screen = self.lock()) screen->returnClicked();
  }));
  auto start = std::make_shared<UIBarButtonItem>("发起对讲", UIBarButtonItemStyleDone,
                                                 [self](UIBarButtonItem&) {
                                                   if (auto screen = self.lock())
                                                     screen->startInterphone();
                                                 });
  start->tintColor = UIColor::whiteColor();
  navigationItem()->setRightBarButtonItem(start);

  RoomScreenTools::addListHeader(*view(), "点击即可加入实时对讲");
  noneView =
      RoomScreenTools::makeEmptyPanel("没有收到对讲邀请，可以主动发起", "发起实时对讲", [self] {
        if (auto screen = self.lock()) screen->startInterphone();
      });
  view()->addSubview(noneView);

  // Filled before the table gets its data source, so the first row query already has the ids.
  interphoneIdArray = DemoGlobalClass::sharedInstance().interphoneArray();
  interphoneListView = std::make_shared<UITableView>(view()->bounds(), UITableViewStylePlain);
  interphoneListView->setTableFooterView(std::make_shared<UIView>());
  interphoneListView->autoresizingMask =
      UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
  interphoneListView->setDataSource(sharedAs<InterphoneViewController>());
  interphoneListView->setDelegate(sharedAs<InterphoneViewController>());
  view()->addSubview(interphoneListView);

  // Registered until returnClicked or destruction, so the list goes on following notices while
  // another screen covers it.
  platform::NotificationCenter::defaultCenter().addObserver(
      this,
      [self](const platform::Notification& notification) {
        if (auto screen = self.lock()) screen->onReceiveInterphoneMsg(notification);
      },
      DeviceDelegateHelper::kReceiveInterphoneMeetingMsg);
}

void InterphoneViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  // Ids can change without a notice of the two types, for instance when the creation screen
  // records a new intercom, so the list is read afresh on each appearance.
  viewRefresh();
}

void InterphoneViewController::viewRefresh() {
  // The copy is replaced before the table reloads. The row count and the cells both read this
  // copy, so they agree even if the shared list changes in between.
  interphoneIdArray = DemoGlobalClass::sharedInstance().interphoneArray();
  RoomScreenTools::showListOrPanel(*interphoneListView, *noneView, !interphoneIdArray.empty());
  interphoneListView->reloadData();
}

int64_t InterphoneViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return int64_t(interphoneIdArray.size());
}

CGFloat InterphoneViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                   const NSIndexPath&) {
  return 44;
}

std::shared_ptr<UITableViewCell> InterphoneViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
  bool made = false;
  std::shared_ptr<UITableViewCell> cell = RoomScreenTools::rowCell(tableView, kCellId, made);
  // Pictures and label are added only to a new cell; a reused one already has them and would
  // otherwise pile them up.
  if (made) {
    UIView& content = *cell->contentView();
    RoomScreenTools::addPicture(content, "icon01.png", 22, 22);
    auto label = std::make_shared<UILabel>(CGRectMake(44, 0, 232, 44));
    label->font = UIFont::systemFontOfSize(17);
    label->tag = kIdTag;
    content.addSubview(label);
    RoomScreenTools::addPicture(content, "icon02.png", 298, 22);
  }
  // Runs for new and reused cells alike, so no cell keeps the id of its former row. The cast
  // relies on kIdTag being given to the label alone.
  std::static_pointer_cast<UILabel>(cell->contentView()->viewWithTag(kIdTag))
      ->setText(interphoneIdArray[size_t(indexPath.row)]);
  return cell;
}

void InterphoneViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                                                const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  if (indexPath.row < 0 || indexPath.row >= int64_t(interphoneIdArray.size())) return;
  // A copy and not a reference, since a refresh replaces the array while the id is still needed.
  const std::string id = interphoneIdArray[size_t(indexPath.row)];
  if (id.empty()) return;
  DemoGlobalClass& state = DemoGlobalClass::sharedInstance();
  const std::string current = state.curinterphoneid().value_or("");
  // Already in this intercom, so a second join is skipped and only the screen is opened.
  if (current == id) {
    openIntercom(id);
    return;
  }
  // With IC0 current and IC1 tapped, the manager gets the exit first and then the join of IC1. The
  // current id is cleared at once, so if the join fails no intercom counts as current.
  if (!current.empty()) {
    state.setCurinterphoneid(std::nullopt);
    if (auto manager = meetingManager()) (void)manager->exitMeeting();
  }
  joinInterphone(id);
}

void InterphoneViewController::startInterphone() {
  // Leaves unconditionally, even with no current id recorded, before the creation screen opens.
  DemoGlobalClass::sharedInstance().setCurinterphoneid(std::nullopt);
  if (auto manager = meetingManager()) (void)manager->exitMeeting();
  auto create = std::make_shared<InterphoneCreateViewController>();
  // The creation screen passes this on to the intercom screen, whose way back is therefore this
  // list.
  create->backView = sharedAs<UIViewController>();
  if (auto navigation = navigationController()) navigation->pushViewController(create, true);
}

void InterphoneViewController::joinInterphone(const std::string& interphoneId) {
  RoomScreenTools::showBusy(*view());
  auto manager = meetingManager();
  if (!manager) return;
  auto self = std::weak_ptr<InterphoneViewController>(sharedAs<InterphoneViewController>());
  manager->joinMeeting(
      interphoneId, kIntercomType, "",
      [self, interphoneId](const ECError& error, const std::optional<std::string>& number) {
        auto screen = self.lock();
        if (screen) RoomScreenTools::hideBusy(screen->view());
        if (error.errorCode == kSuccess && number && !number->empty()) {
          // Recorded even when the screen no longer exists, because the join itself has succeeded
          // and the shared state has to reflect it.
          DemoGlobalClass::sharedInstance().setCurinterphoneid(*number);
          if (screen) screen->openIntercom(interphoneId);
          return;
        }
        if (screen) RoomScreenTools::showErrorToast(*screen->view(), error);
      });
}

void InterphoneViewController::openIntercom(const std::string& interphoneId) {
  auto talk = std::make_shared<IntercomingViewController>();
  talk->navigationItem()->hidesBackButton = true;
  talk->curInterphoneId = interphoneId;
  // The id and the way back are set before the push, so the intercom screen has both when its view
  // loads.
  talk->backView = sharedAs<UIViewController>();
  if (auto navigation = navigationController()) navigation->pushViewController(talk, true);
}

void InterphoneViewController::onReceiveInterphoneMsg(const platform::Notification& notification) {
  // The pointer form of any_cast returns null for an object of another type instead of throwing; a
  // null message inside the right type is caught by the second test.
  const auto* held = std::any_cast<std::shared_ptr<ECInterphoneMeetingMsg>>(&notification.object);
  if (!held || !*held) return;
  // The notice's own id is not used: viewRefresh takes the full list from DemoGlobalClass, which
  // must therefore be up to date before the notice is posted.
  if ((*held)->type == kInvited || (*held)->type == kEnded) viewRefresh();
}

void InterphoneViewController::returnClicked() {
  // Unregistering before the pop stops further refreshes at once, without waiting for the
  // destructor, which may run later if something still holds the screen.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
