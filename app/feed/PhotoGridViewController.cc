/*
 * Runs one paged photo list through three loaders, the first load, the pull-down and the pull-up,
 * which share post for sending and readRows for parsing. Accepted rows land in collectionArr, from
 * which the data source callbacks and the tap read, and a reply that changes the array ends in
 * reloadData. `page` is the number the next pull-up sends; it moves on an accepted reply, or on
 * any first reply when the grid's settings say so. The collection view must exist before a load
 * starts, since the reply handlers use it without a null check.
 */
#include "app/feed/PhotoGridViewController.h"

#include <algorithm>

#include "app/feed/PicDetailsViewController.h"
#include "app/feed/ShouYe.h"
#include "app/feed/ShouYePicCollectionViewCell.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/Helper.h"
#include "app/shell/MJDIYHeader.h"
#include "app/shell/PostDataRequest.h"
#include "platform/foundation/JSON.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/MJRefreshBackNormalFooter.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionViewFlowLayout.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"

namespace {

constexpr double kNavigationBarHeight = 64;
constexpr double kTabBarHeight = 49;

// A grid request's parameters: the fixed ones made once, each request's copy with its page.
nlohmann::json pageParameters(int64_t pageNumber) {
  static const nlohmann::json kParameters = [] {
    nlohmann::json parameters = nlohmann::json::object();
    // Sent as 0 whether or not a user is signed in; nothing later replaces it.
    parameters["userId"] = 0;
    parameters["page"] = 0;
    parameters["pageSize"] = PhotoGridViewController::kPageSize;
    return parameters;
  }();
  nlohmann::json parameters = kParameters;
  parameters["page"] = pageNumber;
  return parameters;
}

}  // namespace

std::shared_ptr<PhotoGridViewController> PhotoGridViewController::sharedSelf() {
  // Taken as this type: every grid is one, no type search needed.
  return sharedSelfAs<PhotoGridViewController>(*this);
}

void PhotoGridViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  // Read from its code once.
  static const UIColor background = Helper::colorWithHexString(kBackground, 1);
  view()->backgroundColor = background;
  // The grid comes before the load: collectionView is null until this call, and the load's
  // handlers dereference it.
  makeCollectionView();
  collectionViewData();
}

void PhotoGridViewController::makeCollectionView() {
  const CGRect screen = UIScreen::mainScreen()->bounds();
  // Three cells and the two gaps between them take 3 * side + 2 points, so taking off 3 leaves a
  // point to spare and rounding cannot push the third cell to the next row. At a width of 375 the
  // side is 124 and a row takes 374.
  const double side = (screen.size.width - 3) / 3;
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->itemSize = CGSizeMake(side, side);
  layout->minimumLineSpacing = kGap;
  layout->minimumInteritemSpacing = kGap;
  // The frame leaves out both bars: on a screen 667 points high the grid gets 667 - 64 - 49 = 554.
  collectionView = std::make_shared<UICollectionView>(
      CGRectMake(0, 0, screen.size.width,
                 screen.size.height - kNavigationBarHeight - kTabBarHeight),
      layout);
  collectionView->backgroundColor = UIColor::whiteColor();
  const std::shared_ptr<PhotoGridViewController> shared = sharedSelf();
  collectionView->setDataSource(shared);
  collectionView->setDelegate(shared);
  view()->addSubview(collectionView);
  collectionView->registerClass<ShouYePicCollectionViewCell>(kCellIdentifier);
  // Both calls dereference collectionView, so they must follow its creation.
  dropDownRefresh();
  pullUpRefresh();
}

void PhotoGridViewController::dropDownRefresh() {
  UIScrollViewMJRefresh::setMj_header(*collectionView,
                                      MJRefreshHeader::headerWithRefreshingTarget<MJDIYHeader>(
                                          weakAction(&PhotoGridViewController::loadNewData)));
}

void PhotoGridViewController::pullUpRefresh() {
  UIScrollViewMJRefresh::setMj_footer(
      *collectionView, MJRefreshBackFooter::footerWithRefreshingTarget<MJRefreshBackNormalFooter>(
                           weakAction(&PhotoGridViewController::loadMoreData)));
}

void PhotoGridViewController::post(int64_t pageNumber,
                                   std::function<void(const std::string&)> success,
                                   std::function<void()> failed, Sending sending) {
  // The handlers run only if the grid can still be locked, and the lock is held during the call.
  // That is what lets the loaders' lambdas capture a bare `this`; sent by another way, they could
  // outlive the grid.
  std::weak_ptr<PhotoGridViewController> weak = sharedSelf();
  PostDataRequest::Success succeeded = [weak,
                                        success = std::move(success)](const std::string& bytes) {
    if (auto self = weak.lock()) success(bytes);
  };
  PostDataRequest::Failed failing = [weak, failed = std::move(failed)](const platform::HTTPError&) {
    if (auto self = weak.lock()) failed();
  };
  PostDataRequest& request = PostDataRequest::sharedInstance();
  if (sending == Sending::kNextTurn) {
    // This form takes a function that makes the parameters, not the parameters themselves; the
    // page number is captured by value, so a later change of `page` does not alter the request.
    request.postDataRequestNextTurn(
        grid_.path, [pageNumber] { return pageParameters(pageNumber); }, std::move(succeeded),
        std::move(failing));
  } else {
    request.postDataRequest(grid_.path, pageParameters(pageNumber), std::move(succeeded),
                            std::move(failing));
  }
}

bool PhotoGridViewController::readRows(const std::string& bytes) {
  std::optional<nlohmann::json> envelope = platform::JSON::parse(bytes);
  // value() throws on JSON that is not an object, so the type is checked before the first lookup.
  // The rows below are checked for the same reason.
  if (!envelope || !envelope->is_object()) return false;
  const nlohmann::json success = envelope->value("success", nlohmann::json());
  // The flag may be a boolean or a number: true and 1 pass, while false, 0, a string such as "1"
  // and a missing key are refused.
  if (!(success.is_boolean() ? success.get<bool>()
                             : success.is_number() && success.get<double>() != 0)) {
    return false;
  }
  const nlohmann::json rows = envelope->value("rows", nlohmann::json::array());
  // A missing `rows` reads as an empty array, and a value of another type adds nothing. Both still
  // count as accepted, so an empty page moves the pull-up on.
  if (!rows.is_array()) return true;
  for (const nlohmann::json& row : rows) {
    if (!row.is_object() || BlockedUsers::isBlocked(row.value("userId", nlohmann::json()))) {
      continue;
    }
    // Rows are appended, so a caller that wants a fresh list clears the array first. Skipped rows
    // make a page add fewer than kPageSize entries, which is why the next page is counted in
    // `page` and not worked out from the array's size.
    collectionArr.push_back(ShouYe::objectWithDictionary(row));
  }
  return true;
}

void PhotoGridViewController::collectionViewData() {
  // Emptied before sending, so that a retry starts from nothing and the reply's rows are not added
  // to older ones.
  collectionArr.clear();
  if (grid_.loadingAnimation) showLoadingPic();
  post(
      1,
      [this](const std::string& bytes) {
        if (grid_.loadingAnimation) hideLoadingPic();
        // readRows stands first so that it runs in both cases; with the operands swapped, a grid
        // with pageAfterAnyReply would never read its first page.
        if (readRows(bytes) || grid_.pageAfterAnyReply) page = 2;
        // Any reply takes the failure view down, a refused one too. The button is null as long as
        // no failure view was made.
        if (failButton) failButton->removeFromSuperview();
        collectionView->reloadData();
      },
      [this] {
        if (grid_.loadingAnimation) hideLoadingPic();
        createFailViewWithType(0);
        failBlock = weakAction(&PhotoGridViewController::collectionViewData);
      },
      // The first page is not needed for the grid's first appearance.
      Sending::kNextTurn);
}

void PhotoGridViewController::loadNewData() {
  auto endRefreshing = [this] {
    UIScrollViewMJRefresh::mj_header(*collectionView)->endRefreshing();
    if (grid_.pullDownEndsFooter)
      UIScrollViewMJRefresh::mj_footer(*collectionView)->endRefreshing();
  };
  post(
      1,
      [this, endRefreshing](const std::string& bytes) {
        // Cleared only once a reply is here, and before readRows appends. A refused reply
        // therefore leaves the grid empty, while a failed request leaves the old rows.
        collectionArr.clear();
        if (readRows(bytes)) page = 2;
        collectionView->reloadData();
        endRefreshing();
      },
      // The list stays; the header goes back to idle so that the user can pull again.
      [this] { UIScrollViewMJRefresh::mj_header(*collectionView)->endRefreshing(); });
}

void PhotoGridViewController::loadMoreData() {
  auto endRefreshing = [this] {
    UIScrollViewMJRefresh::mj_footer(*collectionView)->endRefreshing();
  };
  post(
      page,
      [this, endRefreshing](const std::string& bytes) {
        if (readRows(bytes)) {
          // Moves only after an accepted reply, so a failed or refused pull-up asks for the same
          // page next time. After page 2 is accepted the next pull-up sends 3.
          ++page;
          collectionView->reloadData();
        }
        endRefreshing();
      },
      endRefreshing);
}

int64_t PhotoGridViewController::collectionViewNumberOfItemsInSection(UICollectionView&, int64_t) {
  return static_cast<int64_t>(collectionArr.size());
}

std::shared_ptr<UICollectionViewCell> PhotoGridViewController::collectionViewCellForItemAtIndexPath(
    UICollectionView& view, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ShouYePicCollectionViewCell>(
      view.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath));
  // Checked against the array as it is now, because collectionViewData empties it before the
  // collection view is told to reload. A cell for a row that is gone is returned without a new
  // picture.
  if (cell && indexPath.row < static_cast<int64_t>(collectionArr.size())) {
    platform::setImageWithURL(cell->image, Helper::imageUrl(collectionArr[indexPath.row]->picUrl),
                              UIImage::imageNamed(kPlaceholder));
  }
  return cell;
}

void PhotoGridViewController::collectionViewDidSelectItemAtIndexPath(UICollectionView&,
                                                                     const NSIndexPath& indexPath) {
  // The grid's own navigation controller serves when controllerView was not set or its screen is
  // gone. If that screen exists but has no navigation controller there is no fallback, and the tap
  // does nothing.
  auto opener = controllerView.lock();
  auto navigation = opener ? opener->navigationController() : navigationController();
  if (!navigation || indexPath.row >= static_cast<int64_t>(collectionArr.size())) return;
  const std::shared_ptr<ShouYe> photo = collectionArr[indexPath.row];
  auto details = std::make_shared<PicDetailsViewController>();
  details->picId = photo->picId;
  if (grid_.removesDeletedPhotos) {
    std::weak_ptr<PhotoGridViewController> weak = sharedSelf();
    // The closure holds the photo itself, so its id is at hand even when a reload has dropped the
    // row. The grid is held weakly, so the open details do not keep it alive.
    details->block1 = [weak, photo] {
      if (auto self = weak.lock()) self->removePhoto(photo);
    };
  }
  navigation->pushViewController(details, /*animated=*/true);
}

// By the photo's id, not its position: a reload meanwhile may have moved it, or dropped it.
void PhotoGridViewController::removePhoto(const std::shared_ptr<ShouYe>& photo) {
  // Removes all entries with this id, should paging have brought the photo in twice, and leaves
  // the array as it is when none is left.
  std::erase_if(collectionArr, [&](const auto& shown) { return shown->picId == photo->picId; });
  collectionView->reloadData();
}
