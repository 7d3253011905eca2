/*
 * Two screens work together to find a public group. The first has two rows and pushes the second
 * with a search type worked out from the chosen row. The second keeps a search bar in row 0;
 * pressing search checks the text, sends an ECGroupMatch through the message manager, and the
 * reply fills _resultArray. Row count, cells and taps all read that array shifted by one row.
 * Tapping a found group leads to its chat or to the apply screen, depending on the joined groups
 * DeviceDBHelper holds.
 */
#include "app/ChatRoom/SearchGroupViewController.h"

#include <algorithm>

#include "app/ChatRoom/ApplyJoinGroupViewController.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/GroupListViewCell.h"
#include "app/ChatRoom/GroupScreenTools.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupMatch.h"
#include "engine/client/ECMessageManager.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITextField.h"

namespace {

using platform::Text;

// The delegate is an empty weak pointer, so the alert only informs: nothing here runs when its
// button is pressed.
void searchAlert(const char* message) {
  std::make_shared<UIAlertView>("提示", message, std::weak_ptr<UIAlertViewDelegate>(), "确定")
      ->show();
}

}  // namespace

// --- Mode screen.

void SearchModeViewController::viewDidLoad() {
  setTitle("查找群组");
  view()->backgroundColor = UIColor::whiteColor();
  // The screen owns the table and the back item, so both get weak references; a strong capture in
  // the back handler would keep the screen alive through its own navigation item.
  auto self = std::weak_ptr<SearchModeViewController>(sharedAs<SearchModeViewController>());
  tableView = std::make_shared<UITableView>(view()->bounds(), UITableViewStyleGrouped);
  tableView->autoresizingMask = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
  tableView->setDataSource(std::weak_ptr<UITableViewDataSource>(self.lock()));
  tableView->setDelegate(std::weak_ptr<UITableViewDelegate>(self.lock()));
  view()->addSubview(tableView);
  navigationItem()->setLeftBarButtonItem(GroupScreenTools::backItem([self] {
    if (auto screen = self.lock()) screen->returnClicked();
  }));
}

void SearchModeViewController::returnClicked() {
  view()->endEditing(true);
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

int64_t SearchModeViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return 2;
}

CGFloat SearchModeViewController::tableViewHeightForHeaderInSection(UITableView&, int64_t) {
  return 20;
}

std::shared_ptr<UITableViewCell> SearchModeViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  std::shared_ptr<UITableViewCell> cell = table.dequeueReusableCellWithIdentifier(kCellId);
  if (!cell) {
    cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, kCellId);
    cell->accessoryType = UITableViewCellAccessoryDisclosureIndicator;
  }
  // Set outside the creation branch because a reused cell may still carry the other row's text.
  cell->textLabel()->setText(indexPath.row == 0 ? "按群组ID精确查询" : "按群组名称模糊查询");
  return cell;
}

void SearchModeViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                                const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  // Row 0 becomes 1 (kExact) and row 1 becomes 2 (kFuzzy), so the row order and the two constants
  // must change together.
  auto search =
      std::make_shared<SearchGroupViewController>(static_cast<uint64_t>(indexPath.row + 1));
  if (auto navigation = navigationController()) navigation->pushViewController(search, true);
}

// --- Search screen.

void SearchGroupViewController::viewDidLoad() {
  setTitle(_searchType == kExact ? "精确查询" : "模糊查询");
  view()->backgroundColor = UIColor::whiteColor();
  edgesForExtendedLayout = UIRectEdgeNone;
  auto self = std::weak_ptr<SearchGroupViewController>(sharedAs<SearchGroupViewController>());
  navigationItem()->setLeftBarButtonItem(GroupScreenTools::backItem([self] {
    if (auto screen = self.lock()) screen->returnClicked();
  }));
  _tableView = std::make_shared<UITableView>(view()->bounds(), UITableViewStylePlain);
  _tableView->autoresizingMask = UIViewAutoresizingFlexibleHeight;
  // In UIKit an empty footer stops a plain table from drawing separators for blank rows below the
  // last one.
  _tableView->setTableFooterView(std::make_shared<UIView>());
  _tableView->setDataSource(std::weak_ptr<UITableViewDataSource>(self.lock()));
  _tableView->setDelegate(std::weak_ptr<UITableViewDelegate>(self.lock()));
  view()->addSubview(_tableView);
}

void SearchGroupViewController::returnClicked() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void SearchGroupViewController::hideKeyboard() { view()->endEditing(true); }

// UIKit calls this when a drag ends with momentum, so flicking through the results puts the
// keyboard away, while a slow drag that stops dead leaves it up.
void SearchGroupViewController::scrollViewWillBeginDecelerating(UIScrollView&) { hideKeyboard(); }

void SearchGroupViewController::showToast(const std::string& text) {
  GroupScreenTools::showToast(*view(), text, true);
}

// All checks come before the overlay and the request, so refused input leaves the earlier results
// and the keyboard as they were. Trimming serves only the empty test; the later checks and the
// request use the text exactly as typed.
void SearchGroupViewController::searchBarSearchButtonClicked(UISearchBar& searchBar) {
  const std::string typed = searchBar.text();
  if (Text::trim(typed, Text::CharacterSet::kWhitespaceAndNewline).empty()) {
    searchAlert("输入内容为空");
    return;
  }
  if (_searchType == kExact) {
    // With position 0, rfind can match only at the start, which makes this a prefix test. It is
    // case-sensitive: "g12" passes and "G12" is refused.
    if (typed.rfind('g', 0) != 0) {
      searchAlert("群组id的前缀是'g'");
      return;
    }
  } else if (Text::utf16Length(typed) > kMaxKeywordLength) {
    // The length is counted in UTF-16 units, so 20 pass and 21 are refused. A character outside
    // the basic plane takes two units: eleven such characters count as 22.
    searchAlert("输入的内容在20个字内");
    return;
  }
  view()->endEditing(true);
  GroupScreenTools::showWaiting(*view(), "正在搜索群组");
  auto match = std::make_shared<ECGroupMatch>();
  match->searchType = _searchType;
  match->keywords = typed;
  std::shared_ptr<ECDevice> device = ECDevice::sharedInstance();
  if (!device || !device->messageManager) return;
  // The reply may arrive after the user has gone back, so the callback holds the screen weakly and
  // does nothing once it is gone.
  auto self = std::weak_ptr<SearchGroupViewController>(sharedAs<SearchGroupViewController>());
  device->messageManager->searchPublicGroups(
      match, [self](const ECError& error,
                    const std::optional<std::vector<std::shared_ptr<ECGroup>>>& groups) {
        auto screen = self.lock();
        if (!screen) return;
        // Replaced before reloadData, because the table takes its row count and cells from this
        // array. A reply without a list counts as an empty one and so clears the earlier results.
        screen->_resultArray = groups.value_or(std::vector<std::shared_ptr<ECGroup>>{});
        screen->_tableView->reloadData();
        if (!screen->_resultArray.empty()) {
          IMMsgDBAccess::sharedInstance().addGroupIDs(screen->_resultArray);
        }
        // Overlays are cleared before any toast goes up, so the clearing cannot touch the new
        // message.
        GroupScreenTools::hideAllOverlays(*screen->view(), false);
        // An error outranks the empty-result message: a failed search with no groups shows just
        // the error toast.
        if (error.errorCode != 200) {
          GroupScreenTools::showErrorToast(*screen->view(), error, true);
        } else if (screen->_resultArray.empty()) {
          screen->showToast("获取到的群组为空");
        }
      });
}

int64_t SearchGroupViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  // The extra one is the search row: three groups give four rows, and an empty result still leaves
  // the bar to search again.
  return static_cast<int64_t>(_resultArray.size()) + 1;
}

CGFloat SearchGroupViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                    const NSIndexPath& indexPath) {
  // The 44 matches the height of the search bar built for row 0; change both together.
  return indexPath.row == 0 ? 44 : 65;
}

std::shared_ptr<UITableViewCell> SearchGroupViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  if (indexPath.row == 0) {
    // The search row has its own identifier so that its bar never turns up in a group row. A
    // reused cell is returned as it is, which keeps the same bar, with its delegate, across
    // reloads.
    std::shared_ptr<UITableViewCell> cell = table.dequeueReusableCellWithIdentifier(kSearchCellId);
    if (cell) return cell;
    cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, kSearchCellId);
    auto bar = std::make_shared<UISearchBar>(CGRectMake(0, 0, view()->bounds().size.width, 44));
    bar->tag = kSearchBarTag;
    bar->setDelegate(
        std::weak_ptr<UISearchBarDelegate>(sharedAs<SearchGroupViewController>()));
    if (_searchType == kExact) {
      bar->setPlaceholder("请输入群组id");
      bar->setKeyboardType(UIKeyboardTypeNumbersAndPunctuation);
    } else {
      bar->setPlaceholder("请输入群组名称");
      bar->setKeyboardType(UIKeyboardTypeDefault);
    }
    cell->contentView()->addSubview(bar);
    return cell;
  }
  // The cast gives null both for an empty reuse queue and for a cell of another type, so one test
  // below covers both.
  auto cell = std::dynamic_pointer_cast<GroupListViewCell>(
      table.dequeueReusableCellWithIdentifier(kGroupCellId));
  if (!cell) cell = std::make_shared<GroupListViewCell>(UITableViewCellStyleDefault, kGroupCellId);
  // Row 1 shows _resultArray[0], since row 0 belongs to the search bar.
  const size_t index = static_cast<size_t>(indexPath.row - 1);
  if (index < _resultArray.size()) {
    const ECGroup& group = *_resultArray[index];
    cell->setTableViewCellNameLabel(group.name.value_or(""), group.groupId.value_or(""), false,
                                    0);
  }
  return cell;
}

void SearchGroupViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                                 const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  // Leaving here for the search row keeps row - 1 from becoming -1 and then a huge size_t.
  if (indexPath.row == 0) return;
  const size_t index = static_cast<size_t>(indexPath.row - 1);
  if (index >= _resultArray.size()) return;
  const std::shared_ptr<ECGroup>& group = _resultArray[index];
  const auto& joined = DeviceDBHelper::sharedInstance().joinGroupArray;
  // Membership is decided by group id, not by object identity, and null entries in the joined list
  // are skipped.
  const bool member = std::any_of(joined.begin(), joined.end(), [&](const auto& mine) {
    return mine && mine->groupId == group->groupId;
  });
  if (member) {
    GroupScreenTools::openChatOverFirstScreen(*this, group->groupId.value_or(""));
    return;
  }
  auto apply = std::make_shared<ApplyJoinGroupViewController>();
  // The group is handed over before the push, so it is already there when the apply screen loads
  // its view.
  apply->applyGroup = group;
  if (auto navigation = navigationController()) navigation->pushViewController(apply, true);
}
