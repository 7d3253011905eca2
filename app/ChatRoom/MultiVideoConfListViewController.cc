/*
 * Shows the video conference rooms and lets the user enter, create or dismiss one. loadView builds
 * the screen and starts listening for conference messages; each appearance, pull-down, conference
 * message and successful dismissal asks the engine for the list again. A successful answer
 * replaces multiVideoConfsArray as a whole and reloads the table, whose row numbers index that
 * array. Tapping someone else's room joins it if it has space, while tapping one's own stores its
 * number and name in curRoomNo and curRoomName and opens an action sheet, whose handler acts on
 * those fields.
 */
#include "app/ChatRoom/MultiVideoConfListViewController.h"

#include <any>

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/ErrorCodeText.h"
#include "app/ChatRoom/GroupScreenTools.h"
#include "app/ChatRoom/MeetingRoomList.h"
#include "app/ChatRoom/MultiVideoConfNameViewController.h"
#include "app/ChatRoom/MultiVideoConfViewController.h"
#include "app/ChatRoom/RoomScreenTools.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMeetingMessages.h"
#include "engine/client/ECMeetingRoom.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr int64_t kVideoConfType = 2;
constexpr int64_t kSuccess = 200;
constexpr double kRowHeight = 45;

// Button positions in the sheet for a room with space, in the order of the titles given there. A
// full room's sheet has the dismissal alone, at index 0, so these values do not apply to it.
enum CreatorChoice : int64_t { kEnter = 0, kDismiss = 1 };

// The always-original mode keeps the picture's own colours; a bar button would otherwise draw it
// as a template in the tint colour.
std::shared_ptr<UIBarButtonItem> pictureItem(const std::string& name, UIBarButtonItemStyle style,
                                             std::function<void()> action) {
  return std::make_shared<UIBarButtonItem>(
      UIImage::imageNamed(name)->imageWithRenderingMode(UIImageRenderingModeAlwaysOriginal), style,
      [action = std::move(action)](UIBarButtonItem&) { action(); });
}

}  // namespace

MultiVideoConfListViewController::~MultiVideoConfListViewController() {
  // Undoes the registration made in loadView, which used `this` as its key.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::string MultiVideoConfListViewController::ownAccount() const {
  return DemoGlobalClass::sharedInstance().userName().value_or("");
}

void MultiVideoConfListViewController::loadView() {
  auto root = std::make_shared<UIView>(UIScreen::mainScreen()->applicationFrame());
  root->backgroundColor = UIColor::whiteColor();
  // Set before anything below calls view(), since the header, the empty panel and the table are
  // all added to it and the table takes its size from its bounds.
  setView(root);
  edgesForExtendedLayout = UIRectEdgeNone;
  setTitle("视频会议列表");
  // The bar buttons and the notification centre keep their handlers, so these hold the screen
  // weakly. A strong pointer would keep the screen alive and its destructor, which removes the
  // observer, from running.
  auto self =
      std::weak_ptr<MultiVideoConfListViewController>(sharedAs<MultiVideoConfListViewController>());
  navigationItem()->setLeftBarButtonItem(
      pictureItem("videoConf03", UIBarButtonItemStyleDone, [self] {
        if (auto screen = self.lock()) screen->popBack();
      }));
  navigationItem()->setRightBarButtonItem(
      pictureItem("videoConfAdd", UIBarButtonItemStylePlain, [self] {
        if (auto screen = self.lock()) screen->createVideoRoom();
      }));
  buildHeader();
  buildNoneView();
  // The screen is passed three times: as data source, table delegate and refresh delegate. All
  // three are weak, so the table the screen owns does not own the screen back.
  MeetingRoomList::Table table = MeetingRoomList::addTable(
      *this, sharedAs<MultiVideoConfListViewController>(),
      sharedAs<MultiVideoConfListViewController>(), sharedAs<MultiVideoConfListViewController>());
  ConfListView = table.table;
  ConfListView->rowHeight = kRowHeight;
  refreshView = table.refresh;
  platform::NotificationCenter::defaultCenter().addObserver(
      this,
      [self](const platform::Notification& notification) {
        if (auto screen = self.lock()) screen->onReceiveVideoConfMsg(notification);
      },
      DeviceDelegateHelper::kReceiveMultiVideoMeetingMsg);
}

void MultiVideoConfListViewController::buildHeader() {
  auto strip = std::make_shared<UIImageView>(CGRectMake(0, 0, 320, 22));
  strip->image = UIImage::imageNamed("video_new_tips.png");
  view()->addSubview(strip);
  auto label = std::make_shared<UILabel>(CGRectMake(11, 0, 320, 22));
  label->setText("点击即可加入视频会议");
  label->font = UIFont::systemFontOfSize(13);
  label->textColor = UIColor::whiteColor();
  label->backgroundColor = UIColor::clearColor();
  view()->addSubview(label);
}

void MultiVideoConfListViewController::buildNoneView() {
  noneView = std::make_shared<UIView>(CGRectMake(0, 29, 320, 480));
  auto picture = std::make_shared<UIImageView>(CGRectMake(70, 152, 21, 21));
  picture->image = UIImage::imageNamed("videoConf32.png");
  noneView->addSubview(picture);
  auto label = std::make_shared<UILabel>(CGRectMake(96, 152, 175, 25));
  label->setText("暂无房间，请先创建一个");
  label->font = UIFont::systemFontOfSize(15);
  label->textColor = UIColor(0.8, 0.8, 0.8, 1);
  label->backgroundColor = UIColor::clearColor();
  noneView->addSubview(label);
  view()->addSubview(noneView);
}

void MultiVideoConfListViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  getMultiVideoMeetingRoomFromService();
}

void MultiVideoConfListViewController::getMultiVideoMeetingRoomFromService() {
  listRooms(Listing::kWithOverlay);
}

// Either way a failure leaves the present rows as they are, but only the overlay mode shows the
// wait and the error text.
void MultiVideoConfListViewController::listRooms(Listing listing) {
  if (listing == Listing::kWithOverlay) RoomScreenTools::showBusy(*view());
  auto self =
      std::weak_ptr<MultiVideoConfListViewController>(sharedAs<MultiVideoConfListViewController>());
  MeetingRoomList::list(kVideoConfType,
                        [self, listing](const ECError& error, MeetingRoomList::Rooms rooms) {
                          auto screen = self.lock();
                          if (!screen) return;
                          // The overlay goes first because closeProgress hides every overlay on
                          // the view, and would take the error notice with it.
                          if (listing == Listing::kWithOverlay) screen->closeProgress();
                          if (error.errorCode != kSuccess) {
                            if (listing == Listing::kWithOverlay) {
                              screen->showProgress(ErrorCodeText::of(error), /*hide=*/true);
                            }
                            return;
                          }
                          screen->multiVideoConfsArray = std::move(rooms);
                          screen->viewRefresh();
                        });
}

void MultiVideoConfListViewController::viewRefresh() {
  RoomScreenTools::showListOrPanel(*ConfListView, *noneView, !multiVideoConfsArray.empty());
  ConfListView->reloadData();
}

void MultiVideoConfListViewController::scrollViewDidScroll(UIScrollView&) {
  // addTable makes the screen the table's delegate before loadView has stored refreshView, so a
  // scroll event could come while it is still null.
  if (refreshView) refreshView->scrollViewDidScroll();
}

void MultiVideoConfListViewController::scrollViewDidEndDragging(UIScrollView&, bool) {
  if (refreshView) refreshView->scrollViewDidEndDraging();
}

void MultiVideoConfListViewController::slimeRefreshStartRefresh(SRRefreshView&) {
  getMultiVideoMeetingRoomFromService();
  // The pull-down view closes at once, not when the answer comes; the busy overlay marks the wait.
  refreshView->endRefresh();
}

int64_t MultiVideoConfListViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return int64_t(multiVideoConfsArray.size());
}

std::shared_ptr<UITableViewCell> MultiVideoConfListViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
  return MeetingRoomList::row(tableView, kCellId, *multiVideoConfsArray[size_t(indexPath.row)]);
}

void MultiVideoConfListViewController::tableViewDidSelectRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
  if (indexPath.row < 0 || indexPath.row >= int64_t(multiVideoConfsArray.size())) return;
  const std::shared_ptr<ECMeetingRoom> room = multiVideoConfsArray[size_t(indexPath.row)];
  // A room with 5 of 5 members passes this test, so that its creator can still dismiss it; the
  // space checks below keep others from joining.
  if (room->roomNo.empty() || room->joinNum > room->square) return;
  curRoomNo.reset();
  curRoomName.reset();
  std::shared_ptr<ECMeetingRoom> listed;
  for (const auto& candidate : multiVideoConfsArray) {
    if (candidate->roomNo == room->roomNo) {
      listed = candidate;
      break;
    }
  }
  curRoomName = room->roomName;
  if (listed && listed->creator == ownAccount()) {
    curRoomNo = room->roomNo;
    curRoomVideoAddr.reset();
    // For one's own room with 3 of 5 members the sheet offers joining and dismissing; with 5 of 5,
    // dismissing only.
    const bool space = room->square > room->joinNum;
    auto sheet = std::make_shared<UIActionSheet>(
        "选择", std::weak_ptr<UIActionSheetDelegate>(sharedAs<MultiVideoConfListViewController>()),
        "取消", std::nullopt,
        space ? std::vector<std::string>{"加入会议", "解散会议"}
              : std::vector<std::string>{"解散会议"});
    // The tag tells the handler which set of buttons was shown, since index 0 means joining in one
    // and dismissing in the other.
    sheet->tag = space ? kCreatorSheetTag : kFullCreatorSheetTag;
    UIWindow* window = view()->window();
    // A view that is not in a window has none to show the sheet in, so the view itself is used.
    sheet->showInView(window ? static_cast<UIView*>(window) : view().get());
    tableView.deselectRowAtIndexPath(indexPath, false);
    return;
  }
  if (room->square > room->joinNum) {
    joinConfWithRoomNo(room->roomNo, room->roomName, /*isCreator=*/false, std::nullopt);
  }
  tableView.deselectRowAtIndexPath(indexPath, true);
}

void MultiVideoConfListViewController::actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet,
                                                                       int64_t buttonIndex) {
  if (actionSheet.tag == kCreatorSheetTag) {
    // An index other than these two, or other than 0 in a full room's sheet, does nothing.
    if (buttonIndex == kEnter) {
      joinConfWithRoomNo(curRoomNo.value_or(""), curRoomName.value_or(""), /*isCreator=*/true,
                         curRoomVideoAddr);
    } else if (buttonIndex == kDismiss) {
      deleteVideoRoom();
    }
  } else if (actionSheet.tag == kFullCreatorSheetTag && buttonIndex == 0) {
    deleteVideoRoom();
  }
}

void MultiVideoConfListViewController::deleteVideoRoom() {
  RoomScreenTools::showBusy(*view());
  // The dismissal holds the screen until its answer has listed again.
  auto self = sharedAs<MultiVideoConfListViewController>();
  MeetingRoomList::dismiss(kVideoConfType, curRoomNo.value_or(""), [self](const ECError& error) {
    // Closed before listing again: the listing puts up its own overlay, which a later
    // closeProgress would remove.
    self->closeProgress();
    if (error.errorCode == kSuccess) {
      self->getMultiVideoMeetingRoomFromService();
    } else {
      self->showProgress(ErrorCodeText::of(error), /*hide=*/true);
    }
  });
}

void MultiVideoConfListViewController::joinConfWithRoomNo(const std::string& roomNo,
                                                          const std::string& roomName,
                                                          bool isCreator,
                                                          const std::optional<std::string>& addr) {
  auto conference = std::make_shared<MultiVideoConfViewController>();
  conference->navigationItem()->hidesBackButton = true;
  // The room's details are filled in before the push, so they are there whenever the screen loads
  // its view.
  conference->curVideoConfId = roomNo;
  conference->Confname = roomName;
  conference->backView = sharedAs<UIViewController>();
  conference->isCreator = isCreator;
  conference->addr = addr;
  if (auto navigation = navigationController()) navigation->pushViewController(conference, true);
  // Makes sure the view exists before joining starts, whether or not the push has loaded it.
  conference->loadViewIfNeeded();
  conference->joinInVideoConf();
}

void MultiVideoConfListViewController::createVideoRoom() {
  auto form = std::make_shared<MultiVideoConfNameViewController>();
  form->backView = sharedAs<UIViewController>();
  if (auto navigation = navigationController()) navigation->pushViewController(form, true);
}

void MultiVideoConfListViewController::showProgress(const std::string& text, bool hide) {
  // The flag is inverted on the way: `hide` true asks for a notice that does not stay.
  RoomScreenTools::showConferenceNotice(*view(), text, /*staying=*/!hide);
}

void MultiVideoConfListViewController::closeProgress() {
  if (view()) GroupScreenTools::hideAllOverlays(*view(), true);
}

void MultiVideoConfListViewController::onReceiveVideoConfMsg(
    const platform::Notification& notification) {
  // The pointer form of any_cast gives null, not an exception, for another payload type. The
  // message only triggers a new listing; its contents are not read.
  if (!std::any_cast<std::shared_ptr<ECMultiVideoMeetingMsg>>(&notification.object)) return;
  listRooms(Listing::kSilent);
}

void MultiVideoConfListViewController::popBack() {
  closeProgress();
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
