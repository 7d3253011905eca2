/*
 * Fills a table with the user's groups or discussion groups and opens the chat of a tapped row.
 * Each display sends a query whose answer replaces the rows, redraws the table and passes the
 * groups to the store. Whatever reads or writes rows goes through `dataSourceArray`, so
 * `isDiscuss` alone decides between the page's own list and the one shared with DeviceDBHelper.
 */
#include "app/ChatRoom/GroupListViewController.h"

#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/GroupListViewCell.h"
#include "app/ChatRoom/GroupScreenTools.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECMessageManager.h"

namespace {
constexpr int64_t kDiscussGroups = 1;
constexpr int64_t kOrdinaryGroups = 2;
constexpr double kToastSeconds = 1;
}  // namespace

void GroupListViewController::viewDidLoad() {
  edgesForExtendedLayout = UIRectEdgeNone;
  const CGRect bounds = view()->bounds();
  tableView = std::make_shared<UITableView>(
      CGRectMake(0, 0, bounds.size.width, bounds.size.height - GroupScreenTools::kTopOffset),
      UITableViewStylePlain);
  // An empty footer keeps the table from drawing separator lines below the last group.
  tableView->setTableFooterView(std::make_shared<UIView>());
  tableView->autoresizingMask = UIViewAutoresizingFlexibleHeight;
  auto self = sharedAs<GroupListViewController>();
  tableView->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
  tableView->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
  view()->addSubview(tableView);
  discussArray.clear();
}

// Returns a reference, so the query's answer writes straight into the chosen list; on the group
// page that changes the shared list for its other readers too.
std::vector<std::shared_ptr<ECGroup>>& GroupListViewController::dataSourceArray() {
  return isDiscuss ? discussArray : DeviceDBHelper::sharedInstance().joinGroupArray;
}

void GroupListViewController::prepareGroupDisplay() {
  // The home may ask for the display before the view is built, while the overlay needs the view
  // and the answer needs the table.
  loadViewIfNeeded();
  GroupScreenTools::showWaiting(*view(), "正在获取列表");
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  if (!device || !device->messageManager) return;
  auto self = std::weak_ptr<GroupListViewController>(sharedAs<GroupListViewController>());
  device->messageManager->queryOwnGroupsWith(
      isDiscuss ? kDiscussGroups : kOrdinaryGroups,
      [self](const ECError& error,
             const std::optional<std::vector<std::shared_ptr<ECGroup>>>& groups) {
        auto screen = self.lock();
        if (!screen) return;
        // The waiting overlay goes first, since hiding all overlays after an error toast was shown
        // would remove the toast as well.
        GroupScreenTools::hideAllOverlays(*screen->view(), true);
        // After an error the earlier rows stay on screen. A success without a list, in contrast,
        // empties them.
        if (error.errorCode != 200) {
          GroupScreenTools::showErrorToast(*screen->view(), error, true);
          return;
        }
        std::vector<std::shared_ptr<ECGroup>>& rows = screen->dataSourceArray();
        rows.clear();
        if (groups) rows.insert(rows.end(), groups->begin(), groups->end());
        screen->tableView->reloadData();
        if (groups) IMMsgDBAccess::sharedInstance().addGroupIDs(*groups);
      });
}

void GroupListViewController::showToast(const std::string& text) {
  GroupScreenTools::showToast(*view(), text, true, kToastSeconds);
}

int64_t GroupListViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return static_cast<int64_t>(dataSourceArray().size());
}

std::shared_ptr<UITableViewCell> GroupListViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell =
      std::dynamic_pointer_cast<GroupListViewCell>(table.dequeueReusableCellWithIdentifier(kCellId));
  if (!cell) cell = std::make_shared<GroupListViewCell>(UITableViewCellStyleDefault, kCellId);
  const auto& rows = dataSourceArray();
  // The list may be the shared one, which this page does not own, so the index is checked against
  // its present size before use.
  if (indexPath.row < 0 || indexPath.row >= static_cast<int64_t>(rows.size())) return cell;
  const ECGroup& group = *rows[static_cast<size_t>(indexPath.row)];
  // This comes before the texts, because the cell picks its id prefix from the flag. The join
  // label is always shown here: one member reads "已创建", two or more "已加入".
  cell->isDiscuss = isDiscuss;
  cell->setTableViewCellNameLabel(group.name.value_or(""), group.groupId.value_or(""), true,
                                  group.memberCount);
  return cell;
}

CGFloat GroupListViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                  const NSIndexPath&) {
  return kRowHeight;
}

void GroupListViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                               const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  const auto& rows = dataSourceArray();
  if (indexPath.row < 0 || indexPath.row >= static_cast<int64_t>(rows.size())) return;
  const ECGroup& group = *rows[static_cast<size_t>(indexPath.row)];
  auto chat = std::make_shared<ChatViewController>(group.groupId.value_or(""));
  chat->setTitle(group.name.value_or(""));
  pushThroughHost(chat, true);
}
