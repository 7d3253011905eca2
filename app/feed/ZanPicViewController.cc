/*
 * Shows a user's photos as a paged grid, three across, and opens the details of a tapped one.
 * Loading, pull-down and pull-up all go through `request`, whose answer `takeReply` appends to two
 * lists, one of addresses and one of photo ids. The lists share their index with the grid's items,
 * so they must grow and empty together, followed by a reload. Pull-down starts again at page 1,
 * while pull-up asks for the page after the last one answered.
 */
#include "app/feed/ZanPicViewController.h"

#include "app/feed/PicDetailsViewController.h"
#include "app/feed/ShouYePicCollectionViewCell.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/Helper.h"
#include "app/shell/MJDIYHeader.h"
#include "app/shell/PostDataRequest.h"
#include "platform/foundation/JSON.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/MJRefreshBackNormalFooter.h"
#include "platform/uikit/UICollectionViewFlowLayout.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

// `page` must be set before `ImagesFromUserReword`, which reads it. The request goes out before
// the grid exists, but its callbacks use `collectionView` unchecked, so the grid must be there
// when they run. `refreshData` attaches its controls to the grid and therefore comes last.
void ZanPicViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  page = 1;
  titleLabel->setText(kTitle);
  backIcon();
  ImagesFromUserReword();
  makeCollectionView();
  refreshData();
}

// Set on appearance rather than on load, so that the bars are put right again when the user comes
// back from the details.
void ZanPicViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false);
    navigation->navigationBar()->translucent = false;
  }
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(true);
}

void ZanPicViewController::makeCollectionView() {
  // Leaves 3 points of the width for the two gaps in a row: on a 375-point screen a side is 124,
  // and three take 372. A `kGap` above 1.5 would push the third photo to the next line.
  const double side = (UIScreen::mainScreen()->bounds().size.width - 3) / 3;
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->itemSize = CGSizeMake(side, side);
  layout->minimumLineSpacing = kGap;
  layout->minimumInteritemSpacing = kGap;
  const CGRect bounds = view()->bounds();
  collectionView = std::make_shared<UICollectionView>(
      CGRectMake(0, 0, bounds.size.width, bounds.size.height), layout);
  collectionView->backgroundColor = UIColor::whiteColor();
  // `sharedAs` needs the controller to be owned by a shared_ptr already, so this cannot move into
  // a constructor.
  collectionView->setDataSource(sharedAs<ZanPicViewController>());
  collectionView->setDelegate(sharedAs<ZanPicViewController>());
  collectionView->registerClass<ShouYePicCollectionViewCell>(kCellIdentifier);
  view()->addSubview(collectionView);
}

void ZanPicViewController::refreshData() {
  // The grid keeps these closures and the controller keeps the grid; a strong pointer here would
  // keep both alive for good.
  std::weak_ptr<ZanPicViewController> weak = sharedAs<ZanPicViewController>();
  UIScrollViewMJRefresh::setMj_header(
      *collectionView, MJRefreshHeader::headerWithRefreshingTarget<MJDIYHeader>([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->page = 1;
        self->imagesUrlArray.clear();
        self->imagesPicIdArray.clear();
        // The grid must not keep showing photos the lists no longer hold.
        self->collectionView->reloadData();
        self->request(1);
      }));
  UIScrollViewMJRefresh::setMj_footer(
      *collectionView,
      MJRefreshBackFooter::footerWithRefreshingTarget<MJRefreshBackNormalFooter>([weak] {
        if (auto self = weak.lock()) self->request(self->page + 1);
      }));
}

void ZanPicViewController::ImagesFromUserReword() { request(page); }

// `page` follows only an answered request: after a transport failure the next pull-up asks for
// the same page again instead of skipping it.
void ZanPicViewController::request(int64_t pageNumber) {
  std::weak_ptr<ZanPicViewController> weak = sharedAs<ZanPicViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kPath,
      {{"userId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)},
       {"page", std::to_string(pageNumber)},
       {"pageSize", kPageSize}},
      [weak, pageNumber](const std::string& bytes) {
        // The page number travels with the closure, so the reply is booked under the page it was
        // asked for. A reply that arrives after the screen is gone is dropped.
        if (auto self = weak.lock()) self->takeReply(pageNumber, bytes);
      },
      // The control goes back to idle, so that the user can ask again.
      [weak](const platform::HTTPError&) {
        if (auto self = weak.lock()) self->endRefreshing();
      });
}

void ZanPicViewController::takeReply(int64_t pageNumber, const std::string& bytes) {
  // Moves before the body is examined, so a refused or unreadable reply also counts as answered.
  page = pageNumber;
  std::optional<nlohmann::json> reply = platform::JSON::parse(bytes);
  // `value` throws on anything but an object, hence the test first. A body that fails to parse, or
  // one without the key, yields null and takes the failure branch below.
  const nlohmann::json success =
      reply && reply->is_object() ? reply->value("success", nlohmann::json()) : nullptr;
  // JSON numbers and booleans never compare equal, so both spellings of success are tested. Past
  // this point `reply` is known to hold an object.
  if (success != 1 && success != true) {
    nothingData(kNothingText, collectionView);
    endRefreshing();
    return;
  }
  const nlohmann::json rows = reply->value("rows", nlohmann::json());
  if (rows.is_array() && !rows.empty()) {
    for (const nlohmann::json& row : rows) {
      // Skips before either list is touched, which keeps them in step; a page can therefore add
      // fewer photos than it was asked for.
      if (!row.is_object() || BlockedUsers::isBlocked(row.value("userId", nlohmann::json()))) {
        continue;
      }
      // A missing field is stored as null instead of being left out, so both lists still grow by
      // one.
      imagesPicIdArray.push_back(row.value("picId", nlohmann::json()));
      imagesUrlArray.push_back(row.value("picUrl", nlohmann::json()));
    }
    collectionView->reloadData();
  }
  endRefreshing();
  // Tests the collected list, not this reply: an empty later page shows no notice over existing
  // photos, while a first page of blocked posters does.
  if (imagesPicIdArray.empty()) nothingData(kNothingText, collectionView);
}

// Stops both controls, since the caller does not know which one, if either, began the request.
void ZanPicViewController::endRefreshing() {
  if (auto header = UIScrollViewMJRefresh::mj_header(*collectionView)) header->endRefreshing();
  if (auto footer = UIScrollViewMJRefresh::mj_footer(*collectionView)) footer->endRefreshing();
}

int64_t ZanPicViewController::collectionViewNumberOfItemsInSection(UICollectionView&, int64_t) {
  return static_cast<int64_t>(imagesUrlArray.size());
}

std::shared_ptr<UICollectionViewCell> ZanPicViewController::collectionViewCellForItemAtIndexPath(
    UICollectionView& view, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ShouYePicCollectionViewCell>(
      view.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath));
  if (cell && indexPath.row < static_cast<int64_t>(imagesUrlArray.size())) {
    platform::setImageWithURL(cell->image, Helper::imageUrl(imagesUrlArray[indexPath.row]),
                              UIImage::imageNamed("morentupian"));
  }
  return cell;
}

void ZanPicViewController::collectionViewDidSelectItemAtIndexPath(UICollectionView&,
                                                                  const NSIndexPath& indexPath) {
  auto navigation = navigationController();
  // A tap does nothing without a navigation controller or when the index lies past the end of the
  // id list.
  if (!navigation || indexPath.row >= static_cast<int64_t>(imagesPicIdArray.size())) return;
  auto details = std::make_shared<PicDetailsViewController>();
  // Set before the push, which can already load the details' view.
  details->picId = imagesPicIdArray[indexPath.row];
  navigation->pushViewController(details, /*animated=*/true);
}

void ZanPicViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  auto nothing = view()->viewWithTag(kNothingViewTag);
  if (!nothing) return;
  CGRect frame = nothing->frame();
  // Moves the notice along with the grid's content: pulled down by 60 the offset is -60 and the
  // notice sits at 60; scrolled up by 120 it sits at -120.
  frame.origin.y = -scrollView.contentOffset().y;
  nothing->setFrame(frame);
}
