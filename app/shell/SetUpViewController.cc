/*
 * Shows the settings list with a sign-out button below it and acts on the chosen row. The row
 * names are built once when the view loads, and the account security row is left out if no mobile
 * number is stored; row selection makes up for the missing row by shifting its index. A row either
 * pushes another screen or asks to clear the image cache. Signing out asks first, then clears the
 * stored sign-in, returns to the home tab and posts a notification for the rest of the app. Blocks
 * given to buttons and alerts hold the controller weakly.
 */
#include "app/shell/SetUpViewController.h"

#include <utility>

#include "app/shell/AppDelegate.h"
#include "app/shell/AppScreens.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/NotiSetUpViewController.h"
#include "app/shell/UITabBarBadge.h"
#include "app/shell/ZhangHaoSeriutyViewController.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/ImageCache.h"
#include "platform/uikit/CAAnimation.h"
#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

constexpr const char* kLogSubject = "SetUpViewController";
constexpr const char* kAccountSecurity = "账号安全";
// Index of the tab whose badge is removed on sign-out. It must follow the order of the tab bar.
constexpr int64_t kMessagesTab = 3;

// Decides whether the first row exists. Both the building of the list and the handling of a tap
// ask it, and they must get the same answer for a tap to open the screen its row names.
bool hasMobile() { return !AppUserDefaults::objectForKey(AppUserDefaults::kMobile).is_null(); }

// Factor from a layout 375 points wide to the actual screen: 1 at 375 and 1.104 at 414.
double scale() { return UIScreen::mainScreen()->bounds().size.width / 375; }

}  // namespace

SetUpTableViewCell::SetUpTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  nameLabel = std::make_shared<UILabel>();
  nameLabel->font = UIFont::systemFontOfSize(16 * scale());
  nameLabel->textColor = UIColor::blackColor();
  lineImageView = std::make_shared<UIImageView>();
  lineImageView->backgroundColor = UIColor(0.89, 0.89, 0.90, 1);
  contentView()->addSubview(nameLabel);
  contentView()->addSubview(lineImageView);
}

// Frames are set here and not in the constructor, because the cell's final size is known only at
// layout. The grey line takes the last point of the height and stands in for the table's own
// separators, which are switched off.
void SetUpTableViewCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  nameLabel->setFrame(CGRectMake(12 * scale(), 17.5 * scale(), 200 * scale(), 15 * scale()));
  const CGSize size = bounds().size;
  lineImageView->setFrame(CGRectMake(0, size.height - 1, size.width, 1));
}

// The order matters for the last three calls: the table's height is computed from the number of
// names, and the button is placed below the table's frame.
void SetUpViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  titleLabel->setText("设置");
  view()->backgroundColor = UIColor(0.95, 0.95, 0.95, 1);
  if (auto navigation = navigationController()) navigation->navigationBar()->translucent = false;
  backIcon();
  tableViewData();
  buildTableView();
  button();
}

// Repeated at every appearance, because a screen shown in between may have changed the bars that
// they share.
void SetUpViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false);
    navigation->navigationBar()->translucent = false;
  }
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(true);
}

void SetUpViewController::tableViewData() {
  _nameArr = {kAccountSecurity, "通知设置", "邀请好友", "黑名单", "清除缓存"};
  if (!hasMobile()) _nameArr.erase(_nameArr.begin());
}

// The table is exactly as high as its rows, which is why scrolling can be off: at a scale of 1,
// five rows take 250 points and four take 200. The 50 used here has to match the row height
// returned to the table, or rows would be cut off or leave a gap.
void SetUpViewController::buildTableView() {
  _tableView = std::make_shared<UITableView>(
      CGRectMake(0, 15 * s(), view()->bounds().size.width, 50 * s() * _nameArr.size()),
      UITableViewStylePlain);
  _tableView->backgroundColor = UIColor::whiteColor();
  _tableView->separatorStyle = UITableViewCellSeparatorStyleNone;
  _tableView->scrollEnabled = false;
  _tableView->registerClass<SetUpTableViewCell>(kCellIdentifier);
  _tableView->setDelegate(sharedAs<SetUpViewController>());
  _tableView->setDataSource(sharedAs<SetUpViewController>());
  view()->addSubview(_tableView);
}

// Sits 25 scaled points below the table, so it moves up when a row is missing. At a scale of 1 its
// top is at 15 + 250 + 25 = 290 with five rows and at 240 with four.
void SetUpViewController::button() {
  const CGRect table = _tableView->frame();
  auto exit = UIButton::buttonWithType(UIButtonTypeCustom);
  exit->setFrame(CGRectMake(0, table.origin.y + table.size.height + 25 * s(),
                            view()->bounds().size.width, 50 * s()));
  exit->setTitle(kSignOutTitle, UIControlStateNormal);
  exit->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  exit->titleLabel()->font = UIFont::systemFontOfSize(16);
  exit->setBackgroundImage(UIImage::imageNamed("blue_bg"), UIControlStateNormal);
  // The controller owns the view, the view the button, and the button this block; a strong
  // reference here would close the circle and keep the screen alive.
  std::weak_ptr<SetUpViewController> weak = sharedAs<SetUpViewController>();
  exit->addTarget(
      [weak](UIControl&) {
        if (auto self = weak.lock()) self->exitSignClickAction();
      },
      UIControlEventTouchUpInside);
  view()->addSubview(exit);
}

int64_t SetUpViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return static_cast<int64_t>(_nameArr.size());
}

std::shared_ptr<UITableViewCell> SetUpViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  // The cast gives null both when there is no cell to reuse and when the cell is of another type,
  // and a new cell is made in either case.
  auto cell = std::dynamic_pointer_cast<SetUpTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier));
  if (!cell)
    cell = std::make_shared<SetUpTableViewCell>(UITableViewCellStyleDefault, kCellIdentifier);
  if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < _nameArr.size()) {
    cell->nameLabel->setText(_nameArr[static_cast<size_t>(indexPath.row)]);
  }
  return cell;
}

CGFloat SetUpViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) {
  return 50 * s();
}

void SetUpViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                           const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, /*animated=*/true);
  // Turns the row into its position in the full list of five. Without a mobile number the first
  // visible row is the notification settings: row 0 becomes 1 and the last row, 3, becomes 4, the
  // cache.
  const int64_t k = indexPath.row + (hasMobile() ? 0 : 1);
  auto screens = AppScreens::shared();
  std::shared_ptr<UIViewController> next;
  switch (k) {
    case 0:
      next = std::make_shared<ZhangHaoSeriutyViewController>();
      break;
    case 1:
      next = std::make_shared<NotiSetUpViewController>();
      break;
    case 2:
    case 3:
      // These two screens come from AppScreens and may be unavailable, either because there is no
      // shared instance or because it returns none. The tap is then logged and the user stays
      // here.
      next = screens ? screens->makeAccountScreen(k == 2 ? AppScreens::AccountScreen::kInviteFriends
                                                         : AppScreens::AccountScreen::kBlacklist)
                     : nullptr;
      if (!next) {
        // Looks the name up by row and not by k, as _nameArr is already without the missing entry.
        platform::Log::info(kLogSubject, "\"" + _nameArr[static_cast<size_t>(indexPath.row)] +
                                             "\" has no screen yet");
        return;
      }
      break;
    case 4:
      askToCleanCache();
      return;
    default:
      return;
  }
  // Reached only with a screen in next; the other cases have returned by now.
  if (auto navigation = navigationController()) navigation->pushViewController(next, true);
}

void SetUpViewController::askToCleanCache() {
  auto alert = UIAlertController::alertControllerWithTitle("清除缓存", "是否清除缓存",
                                                           UIAlertControllerStyleAlert);
  alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyleCancel));
  std::weak_ptr<SetUpViewController> weak = sharedAs<SetUpViewController>();
  // The cache is cleared even if the controller has gone by then. Only the message afterwards
  // needs it, hence the check around that call alone.
  alert->addAction(
      UIAlertAction::actionWithTitle("确定", UIAlertActionStyleDefault, [weak](UIAlertAction&) {
        platform::ImageCache::sharedImageCache().cleanDisk();
        if (auto self = weak.lock()) self->cleanSuccess();
      }));
  presentViewController(alert, /*animated=*/true);
}

void SetUpViewController::cleanSuccess() {
  auto alert =
      UIAlertController::alertControllerWithTitle("提示", "清除成功", UIAlertControllerStyleAlert);
  alert->addAction(UIAlertAction::actionWithTitle(
      "确定", UIAlertActionStyleDefault,
      [](UIAlertAction&) { platform::ImageCache::sharedImageCache().cleanDisk(); }));
  presentViewController(alert, /*animated=*/true);
}

void SetUpViewController::exitSignClickAction() {
  auto alert = std::make_shared<MyAlertView>("提示", kSignOutMessage, "取消", "确定");
  std::weak_ptr<SetUpViewController> weak = sharedAs<SetUpViewController>();
  alert->setBtnClickCallBack([weak] {
    if (auto self = weak.lock()) self->signOut();
  });
  alert->show();
}

// The stored sign-in is cleared and synchronized first, so whoever receives the notification
// already finds no user id. The tab bar controller is looked up while this screen is still on the
// navigation stack, and popping it comes last. Without a tab bar controller the visual part is
// skipped, but the notification is still posted.
void SetUpViewController::signOut() {
  AppUserDefaults::setObject(0, AppUserDefaults::kSignIn);
  AppUserDefaults::removeObjectForKey(AppUserDefaults::kUserId);
  AppUserDefaults::synchronize();
  if (auto tabs = tabBarController()) {
    // Set on the tab controller's view ahead of the index change, so that the switch to the home
    // tab is what the ripple shows.
    transitionWithType("rippleEffect", kCATransitionFromTop, *tabs->view());
    tabs->setSelectedIndex(AppScreens::kHomeTab);
    UITabBarBadge::hideBadgeOnItemIndex(*tabs->tabBar(), kMessagesTab);
  }
  platform::NotificationCenter::defaultCenter().postNotificationName(
      AppDelegate::kSignedOutNotification, sharedAs<SetUpViewController>());
  if (auto navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
}
