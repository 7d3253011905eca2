/*
 * Runs the user search screen: a grid of interest tags at first, then a table of the hosts found.
 * A tag tap, the keyboard's search key and pulling down each go through startSearch, which empties
 * the list and asks for page 1; pulling up asks for the next page. Answers are appended to
 * tableViewArr, from which the table draws its rows and which the row's buttons index through
 * their view tags. Follow changes, made here or reported by an opened host page, are written to
 * the same models. Callbacks hold the screen weakly, so a late answer finds nothing to update once
 * it is gone.
 */
#include "app/feed/SearchViewController.h"

#include "app/feed/FeedValues.h"
#include "app/feed/HostFollow.h"
#include "app/feed/SearchCollectionViewCell.h"
#include "app/feed/SearchTableViewCell.h"
#include "app/feed/SearchUserModel.h"
#include "app/feed/allSortViewController.h"
#include "app/feed/weekSortViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppScreens.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/Helper.h"
#include "app/shell/Interesting.h"
#include "app/shell/MJDIYHeader.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/StringFormat.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/MJRefreshBackNormalFooter.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionViewFlowLayout.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITextField.h"

namespace {

constexpr double kBars = 64;  // fixed points
// The results start right below the 64-point top bar: 44 points plus the status bar's 20, by
// which the platform insets a table under a hidden navigation bar.
constexpr double kTableTop = 64;    // fixed points
constexpr double kRowHeight = 85;   // fixed points
constexpr double kTipsHeight = 94;  // 20 less on a 320 x 480 screen
constexpr double kTagRowHeight = 122;
constexpr int64_t kTagsPerLine = 3;
constexpr int64_t kTagPageSize = 100;
constexpr const char* kFollowedImage = "排行榜 已关注";
constexpr const char* kNotFollowedImage = "排行榜 未关注";

// "success" read as an integer: 1 (or true) is success.
bool succeeded(const nlohmann::json& reply) {
  // The object test comes first because value() throws on any other JSON type; a missing "success"
  // is read as null.
  return reply.is_object() && feed::integerOf(reply.value("success", nlohmann::json())) == 1;
}

}  // namespace

void SearchViewController::installAsSearchScreen() {
  // A maker is registered rather than one instance, so each call of it yields a new screen with
  // its own list and filters.
  BaseViewController::setSearchViewControllerMaker(
      [] { return std::make_shared<SearchViewController>(); });
}

void SearchViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  page = 1;
  tableViewArr.clear();
  interestArray.clear();
  _interestsString.clear();
  view()->backgroundColor = UIColor::whiteColor();
  createTableView();
  showLoadingPic();
  // The answer's handler reloads _collectionView, which createGrid makes just below, so it must
  // not run before viewDidLoad has got that far.
  requestInterests();
  createGrid();
  // Added last so that the bar lies above the table and the grid.
  createTopBar();
}

void SearchViewController::createTableView() {
  const CGRect bounds = view()->bounds();
  tableView = std::make_shared<UITableView>(
      CGRectMake(0, kTableTop, bounds.size.width, bounds.size.height - kTableTop),
      UITableViewStylePlain);
  tableView->tag = kTableTag;
  tableView->hidden = true;
  tableView->backgroundColor = UIColor(0.976, 0.976, 0.976, 1);
  // An empty footer keeps a plain table from drawing separator lines below its last row.
  tableView->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  tableView->separatorInset = UIEdgeInsetsZero;
  tableView->setDataSource(sharedAs<SearchViewController>());
  tableView->setDelegate(sharedAs<SearchViewController>());
  tableView->registerClass<SearchTableViewCell>(kCellIdentifier);
  view()->addSubview(tableView);
  // The table belongs to this screen and keeps these blocks, so a strong capture would form a
  // cycle and neither would be freed.
  std::weak_ptr<SearchViewController> weak = sharedAs<SearchViewController>();
  UIScrollViewMJRefresh::setMj_header(
      *tableView, MJRefreshHeader::headerWithRefreshingBlock<MJDIYHeader>([weak] {
        if (auto self = weak.lock()) self->startSearch();
      }));
  UIScrollViewMJRefresh::setMj_footer(
      *tableView, MJRefreshBackFooter::footerWithRefreshingBlock<MJRefreshBackNormalFooter>([weak] {
        if (auto self = weak.lock()) self->pullUp();
      }));
}

void SearchViewController::createGrid() {
  const CGRect bounds = view()->bounds();
  const CGRect screen = UIScreen::mainScreen()->bounds();
  const bool small = screen.size.width == 320 && screen.size.height == 480;
  // The grid starts where the tips end: at 64 + 94 = 158, or at 64 + 74 = 138 on the small screen.
  const double tipsHeight = kTipsHeight - (small ? 20 : 0);
  tipsLab = std::make_shared<UILabel>(CGRectMake(0, kBars, bounds.size.width, tipsHeight));
  tipsLab->setText(kTips);
  tipsLab->textAlignment = NSTextAlignmentCenter;
  tipsLab->font = UIFont::systemFontOfSize(13 * s());
  tipsLab->textColor = UIColor(0.58, 0.58, 0.58, 1);
  tipsLab->backgroundColor = UIColor(0.95, 0.95, 0.95, 1);
  view()->addSubview(tipsLab);

  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  // A third of the width each, 125 x 122 on a 375-point screen. Three such items fill the line
  // exactly, so the spacing between items has to be 0; anything more would push the third to the
  // next line.
  layout->itemSize = CGSizeMake(bounds.size.width / kTagsPerLine, kTagRowHeight * s());
  layout->minimumLineSpacing = 0;
  layout->minimumInteritemSpacing = 0;
  _collectionView = std::make_shared<UICollectionView>(
      CGRectMake(0, kBars + tipsHeight, bounds.size.width, bounds.size.height - kBars - tipsHeight),
      layout);
  _collectionView->backgroundColor = UIColor(0.95, 0.95, 0.95, 1);
  _collectionView->setDataSource(sharedAs<SearchViewController>());
  _collectionView->setDelegate(sharedAs<SearchViewController>());
  _collectionView->registerClass<SearchCollectionViewCell>(kCellIdentifier);
  view()->addSubview(_collectionView);
}

void SearchViewController::createTopBar() {
  const double width = view()->bounds().size.width;
  auto bar = std::make_shared<UIImageView>(CGRectMake(0, 0, width, kBars));
  bar->image = UIImage::imageNamed("白");
  // Image views ignore touches by default, and their subviews with them; without this neither the
  // back button nor the search field would respond.
  bar->userInteractionEnabled = true;
  view()->addSubview(bar);
  auto back = UIButton::buttonWithType(UIButtonTypeCustom);
  back->setFrame(CGRectMake(0, 22, 40, 40));
  back->setImage(UIImage::imageNamed("Back搜索"), UIControlStateNormal);
  std::weak_ptr<SearchViewController> weak = sharedAs<SearchViewController>();
  back->addTarget(
      [weak](UIControl&) {
        auto self = weak.lock();
        if (!self) return;
        if (auto navigation = self->navigationController()) {
          navigation->popViewControllerAnimated(/*animated=*/true);
        }
      },
      UIControlEventTouchUpInside);
  bar->addSubview(back);
  // Leaves 30 points on the left and 40 on the right: on a 375-point screen the field is 305 wide
  // and ends at 335.
  _searchBar = std::make_shared<UISearchBar>(
      CGRectMake(30, 25, UIScreen::mainScreen()->bounds().size.width - 70, 34));
  _searchBar->backgroundImage = UIImage::imageNamed("白");
  _searchBar->setPlaceholder(kPlaceholder);
  _searchBar->setKeyboardType(UIKeyboardTypeDefault);
  _searchBar->setDelegate(sharedAs<SearchViewController>());
  _searchBar->searchField()->backgroundColor = UIColor(239 / 255.0, 239 / 255.0, 239 / 255.0, 1);
  bar->addSubview(_searchBar);
}

void SearchViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  // Done at each appearance, not once at load, so that it holds again on return from a pushed host
  // page.
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true);
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(true);
  // The report handler proper is made per opened host page (openHostPage), bound to its host.
  std::weak_ptr<SearchViewController> weak = sharedAs<SearchViewController>();
  // This form knows only the row named in the report, so it takes the host's id from whatever
  // stands at that row now. The range check covers a list that has been emptied or refilled since.
  block = [weak](const nlohmann::json& dic) {
    auto self = weak.lock();
    const auto row = HostFollow::reportedRow(dic);
    if (!self || !row || *row < 0 || *row >= static_cast<int64_t>(self->tableViewArr.size())) {
      return;
    }
    self->followReport(dic, self->tableViewArr[*row]->userId);
  };
}

void SearchViewController::requestInterests() {
  std::weak_ptr<SearchViewController> weak = sharedAs<SearchViewController>();
  // Asks for a single page of up to 100 tags; the grid has no paging of its own.
  PostDataRequest::sharedInstance().postDataRequest(
      kInterestsPath, {{"page", "1"}, {"pageSize", std::to_string(kTagPageSize)}},
      [weak](const std::string& bytes) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingPic();
        const std::optional<nlohmann::json> reply = platform::JSON::parse(bytes);
        if (reply && succeeded(*reply)) {
          for (auto& tag : Interesting::modelArrWithDics(reply->value("rows", nlohmann::json()))) {
            self->interestArray.push_back(std::move(tag));
          }
        }
        // Runs for a refused or unreadable reply as well, which leaves the grid empty without a
        // message.
        self->_collectionView->reloadData();
      },
      [weak](const platform::HTTPError&) {
        if (auto self = weak.lock()) self->hideLoadingPic();
      });
}

void SearchViewController::hideGrid() {
  _collectionView->hidden = true;
  tipsLab->hidden = true;
}

// Starting to type drops the previous results. The table takes its row count from tableViewArr, so
// the reload has to follow the clearing.
void SearchViewController::searchBarTextDidBeginEditing(UISearchBar&) {
  hideGrid();
  tableView->hidden = false;
  tableViewArr.clear();
  tableView->reloadData();
}

void SearchViewController::searchBarSearchButtonClicked(UISearchBar& searchBar) {
  searchBar.resignFirstResponder();
  startSearch();
}

void SearchViewController::collectionViewDidSelectItemAtIndexPath(UICollectionView&,
                                                                  const NSIndexPath& indexPath) {
  if (indexPath.item() < 0 || indexPath.item() >= static_cast<int64_t>(interestArray.size())) {
    return;
  }
  hideGrid();
  // Set before startSearch, because searchRequest reads the tag filter from this member and not
  // from an argument.
  _interestsString = feed::textOf(interestArray[indexPath.item()]->interestId);
  startSearch();
}

// Page and list are reset together: appendResults only adds, so results of an earlier search would
// otherwise stay in front of the new ones. The table itself is reloaded when the answer comes.
void SearchViewController::startSearch() {
  page = 1;
  tableViewArr.clear();
  searchRequest();
}

void SearchViewController::pullUp() {
  // Raised before the request, which reads page; searchFailed takes the step back if the request
  // fails.
  ++page;
  searchRequest();
  // The footer is released at once rather than when the answer arrives, so another pull can begin
  // while this request is still running.
  if (auto footer = UIScrollViewMJRefresh::mj_footer(*tableView)) footer->endRefreshing();
}

void SearchViewController::searchRequest() {
  nlohmann::json parameter = {{"page", std::to_string(page)},
                              {"pageSize", std::to_string(kPageSize)},
                              {"userId", feed::textOf(HostFollow::requestUserId())}};
  const std::string nickName = _searchBar ? _searchBar->text() : "";
  // Each filter is sent only when it isn't blank, so a request can carry a name, a tag id, both or
  // neither.
  if (!Helper::isBlankString(nickName)) parameter["nickName"] = nickName;
  if (!Helper::isBlankString(_interestsString)) parameter["interestsId"] = _interestsString;
  // Copied now because page may have changed by the time a failure is reported.
  const int64_t requested = page;
  const bool isPullUp = page > 1;
  std::weak_ptr<SearchViewController> weak = sharedAs<SearchViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kSearchPath, parameter,
      [weak](const std::string& bytes) {
        if (auto self = weak.lock()) self->searchAnswered(bytes);
      },
      [weak, requested, isPullUp](const platform::HTTPError&) {
        if (auto self = weak.lock()) self->searchFailed(requested, isPullUp);
      });
}

// Takes a reply that reached the app, successful or not; transport errors go to searchFailed. Text
// that isn't JSON and a reply whose "success" isn't 1 both end in the alert, and only the latter
// can supply a message for it.
void SearchViewController::searchAnswered(const std::string& bytes) {
  const std::optional<nlohmann::json> reply = platform::JSON::parse(bytes);
  if (reply && succeeded(*reply)) {
    // After a tag tap the grid is already hidden but the table may still be too; this is where it
    // comes into view.
    tableView->hidden = false;
    appendResults(reply->value("rows", nlohmann::json()));
  } else {
    const nlohmann::json message =
        reply && reply->is_object() ? reply->value("message", nlohmann::json()) : nlohmann::json();
    std::make_shared<MyAlertView>("提示", feed::textOf(message), std::nullopt, "确定")->show();
  }
  // Needed after a refusal as well: startSearch emptied the list without a reload, so the table
  // would go on showing the old rows.
  tableView->reloadData();
  endRefreshing();
}

void SearchViewController::searchFailed(int64_t requestedPage, bool isPullUp) {
  endRefreshing();
  // Steps back only if page is still the one that failed. If page 2 fails, page returns to 1 and
  // the next pull asks for 2 again. If a new search has set page to 1 meanwhile, 1 differs from 2
  // and it stays, instead of dropping to 0. A failed first page is no pull-up and changes nothing.
  if (isPullUp && page == requestedPage) --page;
}

// Adds one page of rows behind those already listed. Rows that aren't objects and blocked users
// are left out, so a page of ten with one blocked user adds nine. Paging isn't disturbed by this,
// since requests go by page number and not by the length of the list. A missing "rows" arrives as
// null and adds nothing.
void SearchViewController::appendResults(const nlohmann::json& rows) {
  if (!rows.is_array()) return;
  for (const nlohmann::json& row : rows) {
    if (!row.is_object() || BlockedUsers::isBlocked(row.value("userId", nlohmann::json()))) {
      continue;
    }
    auto model = std::make_shared<SearchUserModel>();
    model->setValuesForKeysWithDictionary(row);
    // Must follow the dictionary call, which is what fills interests. Built once here so that
    // drawing a row needs no conversion.
    model->interestTags = Interesting::modelArrWithDics(model->interests);
    tableViewArr.push_back(std::move(model));
  }
}

// Ends both controls, as the callers don't know whether a pull down, a pull up or neither led to
// the request.
void SearchViewController::endRefreshing() {
  if (auto header = UIScrollViewMJRefresh::mj_header(*tableView)) header->endRefreshing();
  if (auto footer = UIScrollViewMJRefresh::mj_footer(*tableView)) footer->endRefreshing();
}

int64_t SearchViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return static_cast<int64_t>(tableViewArr.size());
}

CGFloat SearchViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) {
  return kRowHeight;
}

std::shared_ptr<UITableViewCell> SearchViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<SearchTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  const int64_t i = indexPath.row;
  // startSearch empties the list before the table reloads, so the table can still ask for a row
  // that is gone; it then gets the cell without new content.
  if (!cell || i < 0 || i >= static_cast<int64_t>(tableViewArr.size())) return cell;
  const SearchUserModel& host = *tableViewArr[i];
  cell->separatorInset = UIEdgeInsetsZero;
  std::weak_ptr<SearchViewController> weak = sharedAs<SearchViewController>();
  platform::setBackgroundImageWithURL(cell->headImage, Helper::imageUrl(host.headPic),
                                      UIControlStateNormal, UIImage::imageNamed("morentouxiang"));
  // The button carries its row as tag minus kHeadTag, which headClick undoes; the follow button
  // does the same with kFollowTag. Any change to one side must be made on the other.
  cell->headImage->tag = i + kHeadTag;
  // A reused cell still has the handler from its earlier row. Without the removal the handlers
  // would pile up and one tap would open the page several times, or switch the follow state more
  // than once for the other button.
  cell->headImage->removeTarget(UIControlEventTouchUpInside);
  cell->headImage->addTarget(
      [weak](UIControl& sender) {
        if (auto self = weak.lock()) self->headClick(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  cell->nameLabel->setText(feed::textOf(host.nickName));
  cell->pingLunImage->setImage(
      UIImage::imageNamed(feed::integerOf(host.isAttention) == 1 ? kFollowedImage
                                                                 : kNotFollowedImage),
      UIControlStateNormal);
  cell->pingLunImage->tag = i + kFollowTag;
  cell->pingLunImage->removeTarget(UIControlEventTouchUpInside);
  cell->pingLunImage->addTarget(
      [weak](UIControl& sender) {
        if (auto self = weak.lock()) self->changeImage(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  cell->showBiaoQian(host.interestTags);
  return cell;
}

void SearchViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                            const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, /*animated=*/true);
  openHostPage(indexPath.row);
}

// A tap on the head does the same as a tap on the row.
void SearchViewController::headClick(UIButton& sender) { openHostPage(sender.tag - kHeadTag); }

void SearchViewController::openHostPage(int64_t row) {
  auto navigation = navigationController();
  if (!navigation || row < 0 || row >= static_cast<int64_t>(tableViewArr.size())) return;
  // Copied by value, so the report is matched to the host that was opened even if the list has
  // since been replaced and the row holds someone else.
  const nlohmann::json host = tableViewArr[row]->userId;
  std::weak_ptr<SearchViewController> weak = sharedAs<SearchViewController>();
  auto hostPage =
      AppScreens::hostPage(host, NSIndexPath{0, row}, [weak, host](const nlohmann::json& dic) {
        if (auto self = weak.lock()) self->followReport(dic, host);
      });
  if (hostPage) navigation->pushViewController(hostPage, /*animated=*/true);
}

void SearchViewController::followReport(const nlohmann::json& dic, const nlohmann::json& host) {
  // Without a row from applyReport nothing is redrawn; otherwise just that one row is, without
  // animation.
  if (auto row = HostFollow::applyReport(tableViewArr, dic, host)) {
    tableView->reloadRowsAtIndexPaths({NSIndexPath{0, *row}}, UITableViewRowAnimationNone);
  }
}

// Switches the follow state on screen straight away, without waiting for an answer. A user who
// isn't signed in is sent to the login and nothing changes. The old state is read once, before the
// model is written, so the picture and the new value agree.
void SearchViewController::changeImage(UIButton& sender) {
  if (!HostFollow::isSignedIn()) {
    HostFollow::openLogin(*this);
    return;
  }
  const int64_t i = sender.tag - kFollowTag;
  if (i < 0 || i >= static_cast<int64_t>(tableViewArr.size())) return;
  SearchUserModel& host = *tableViewArr[i];
  const bool followed = feed::integerOf(host.isAttention) != 0;
  sender.setImage(UIImage::imageNamed(followed ? kNotFollowedImage : kFollowedImage),
                  UIControlStateNormal);
  // Kept in the model too, because the cell is redrawn from it whenever the row scrolls back into
  // view.
  host.isAttention = followed ? 0 : 1;
  HostFollow::toggle(host.userId, weak_from_this(), [] {
    if (auto delegate = AppDelegate::shareInstance()) {
      // Marks the weekly and the overall ranking for reloading, as the follow state they show may
      // now be out of date.
      delegate->loginArr[weekSortViewController::kKind.reloadFlag] = 1;
      delegate->loginArr[allSortViewController::kKind.reloadFlag] = 1;
    }
  });
}

void SearchViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  // The grid has this screen as its delegate as well, and its scrolling must not touch the
  // keyboard or _oldOffset.
  if (&scrollView != tableView.get()) return;
  const double offset = scrollView.contentOffset().y;
  // Only a real move puts the keyboard away: going from 0 to 12 does, while a second call at 12
  // doesn't.
  if (offset != _oldOffset && _searchBar) _searchBar->resignFirstResponder();
  _oldOffset = offset;
}

int64_t SearchViewController::collectionViewNumberOfItemsInSection(UICollectionView&, int64_t) {
  return static_cast<int64_t>(interestArray.size());
}

std::shared_ptr<UICollectionViewCell> SearchViewController::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<SearchCollectionViewCell>(
      collectionView.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath));
  const int64_t i = indexPath.item();
  // Guards the lookup below, which would otherwise read past the end of interestArray.
  if (!cell || i < 0 || i >= static_cast<int64_t>(interestArray.size())) return cell;
  const Interesting& tag = *interestArray[i];
  platform::setImageWithURL(cell->image, Helper::imageUrl(tag.interestIcon),
                            UIImage::imageNamed("标签默认图标"));
  cell->label->setText(feed::textOf(tag.interestLabel));
  return cell;
}
