/*
 * Builds a one-row settings table whose switch reflects a stored value, and writes the switch back
 * when the screen goes away. viewDidLoad creates the table and makes the controller its data
 * source and delegate; the cell method then reads the stored value into a new switch. No handler
 * listens to the switch: viewDidDisappear finds it by tag, so the tag given in the cell method and
 * the one looked up there must agree.
 */
#include "app/shell/NotiSetUpViewController.h"

#include "app/shell/AppUserDefaults.h"
#include "platform/foundation/JSON.h"
#include "platform/net/PushClient.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITableViewCell.h"

namespace {

constexpr double kGrey = 0.97;

}  // namespace

void NotiSetUpViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  titleLabel->setText("通知设置");
  view()->backgroundColor = UIColor(kGrey, kGrey, kGrey, 1);
  backIcon();
  // Filled before the table gets its data source, because the row count and the row text both come
  // from this list.
  _nameArr = {"推送震动和声音"};
  const CGRect bounds = view()->bounds();
  // The height gives up the top gap plus 64: with s() = 1 and bounds 667 high, the table starts at
  // 15, is 588 high and ends at 603.
  _tableView = std::make_shared<UITableView>(
      CGRectMake(0, 15 * s(), bounds.size.width, bounds.size.height - 64 - 15 * s()),
      UITableViewStylePlain);
  _tableView->scrollEnabled = false;
  _tableView->separatorColor = UIColor(0.93, 0.93, 0.94, 1);
  _tableView->backgroundColor = UIColor(kGrey, kGrey, kGrey, 1);
  // An empty footer keeps a plain table from drawing separators for blank rows below the last one.
  _tableView->setTableFooterView(std::make_shared<UIView>());
  _tableView->setDelegate(sharedAs<NotiSetUpViewController>());
  _tableView->setDataSource(sharedAs<NotiSetUpViewController>());
  view()->addSubview(_tableView);
}

void NotiSetUpViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  // Set on each appearance, since the bars belong to the enclosing controllers and other screens
  // may change them; either controller may be absent.
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false);
    navigation->navigationBar()->translucent = false;
  }
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(true);
}

void NotiSetUpViewController::viewDidDisappear(bool animated) {
  BaseViewController::viewDidDisappear(animated);
  // Row 0 carries kSwitchTag itself. Without a table or a built cell there is no switch, and the
  // stored value and the registration stay as they are.
  auto found = _tableView ? _tableView->viewWithTag(kSwitchTag) : nullptr;
  auto swi = std::dynamic_pointer_cast<UISwitch>(found);
  if (!swi) return;
  if (swi->isOn()) {
    AppUserDefaults::setObject(1, AppUserDefaults::kShake);
    platform::PushClient::shared().registerForRemoteNotificationTypes(kAllTypes);
  } else {
    platform::PushClient::shared().registerForRemoteNotificationTypes(kAlertOnly);
    AppUserDefaults::setObject(0, AppUserDefaults::kShake);
  }
  // Runs once after either branch, when the new value is already set.
  AppUserDefaults::synchronize();
}

void NotiSetUpViewController::viewDidLayoutSubviews() {
  BaseViewController::viewDidLayoutSubviews();
  // A layout pass that comes before the table is built has nothing to adjust.
  if (!_tableView) return;
  _tableView->separatorInset = UIEdgeInsetsZero;
  _tableView->layoutMargins = UIEdgeInsetsZero;
}

void NotiSetUpViewController::tableViewWillDisplayCell(UITableView&, UITableViewCell& cell,
                                                       const NSIndexPath&) {
  // Cells carry their own inset and margins, so clearing those of the table alone would not move
  // the separator to the edge.
  cell.separatorInset = UIEdgeInsetsZero;
  cell.layoutMargins = UIEdgeInsetsZero;
}

int64_t NotiSetUpViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return static_cast<int64_t>(_nameArr.size());
}

std::shared_ptr<UITableViewCell> NotiSetUpViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, kCellIdentifier);
  cell->selectionStyle = UITableViewCellSelectionStyleNone;
  cell->textLabel()->font = UIFont::systemFontOfSize(15);
  // The sign is tested before the cast, as a negative row would turn into a huge index.
  if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < _nameArr.size()) {
    cell->textLabel()->setText(_nameArr[static_cast<size_t>(indexPath.row)]);
  }
  // A reused cell also gets a new switch, set from the stored value; rebuilding the row while the
  // screen is up therefore drops a toggle that is not stored yet.
  auto swi = std::make_shared<UISwitch>();
  swi->onTintColor = UIColor(0.29, 0.76, 0.98, 1);
  swi->tag = kSwitchTag + indexPath.row;
  // Only the integer 1 shows as on; a stored 0 or 2 shows as off.
  swi->setOn(platform::JSON::integerValue(AppUserDefaults::objectForKey(AppUserDefaults::kShake)) ==
             1);
  cell->accessoryView = swi;
  return cell;
}

CGFloat NotiSetUpViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                  const NSIndexPath&) {
  return 50 * s();
}

void NotiSetUpViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                               const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, /*animated=*/false);
}
