/*
 * Lays out a picture chooser and keeps its grid, its preview and the right button in step while
 * albums and full-screen images arrive asynchronously. Albums flow from the library through
 * groupReported and photos into the grid, and the chosen asset flows through showPictureOf and
 * decodePreview to showPicture. The members previewed_, decoding_ and shown_ tell apart the
 * picture wanted, the one being decoded and the one visible, and they differ while a decode is
 * under way. Taps on the right button that come too early are counted and replayed by showPicture
 * or at the end of the listing. The views must exist before the library is enumerated, because
 * each report touches them.
 */
#include "app/feed/IssueTrendsViewController.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <numbers>
#include <string>

#include "app/feed/IssueTrendsEditViewController.h"
#include "app/feed/MyCameraController.h"
#include "app/feed/SelectCamerasCell.h"
#include "app/feed/SelectView.h"
#include "app/feed/ShouYePicCollectionViewCell.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/Helper.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/media/ALAsset.h"
#include "platform/media/ALAssetsGroup.h"
#include "platform/media/ALAssetsLibrary.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionViewFlowLayout.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

constexpr double kTop = 64;  // under the navigation bar
// nextWalkClick also compares the preview image's name with this, so it serves as the mark that no
// real picture has been shown yet.
constexpr const char* kPlaceholder = "morentupian";  // the preview before any picture
constexpr double kStatusBar = 20;
constexpr double kToolBarHeight = 40;     // scaled
constexpr double kAlbumListHeight = 300;  // scaled
constexpr double kAlbumRowHeight = 75;    // scaled
constexpr double kDimming = 0.6;
constexpr double kMoveDuration = 0.2;
constexpr double kToolBorderGrey = 0.85;
// revolveStep_ runs from 1 to this value and then starts again at 1.
constexpr int64_t kTurns = 4;

nlohmann::json storedUserId() { return AppUserDefaults::objectForKey(AppUserDefaults::kUserId); }

}  // namespace

IssueTrendsViewController::~IssueTrendsViewController() {
  // The observer is registered under the raw this pointer, so the registration has to end with the
  // object.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void IssueTrendsViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  scale = 1.0;
  backIcon();
  if (auto back = navigationItem()->leftBarButtonItem()) {
    back->tintColor = UIColor::blackColor();
    back->imageInsets = UIEdgeInsetsMake(0, -10, 0, 10);
  }
  // The order of these calls matters: creatCollection reads the frame of photoToolView, and
  // creatTableView comes last so that the backdrop and the album list lie above the grid and the
  // preview.
  creatNextWalk();
  creatSelectPhotosAlbumButton();
  creatPhotoViewAndTool();
  creatCollection();
  creatTableView();
  library = std::make_shared<platform::ALAssetsLibrary>();
  photoGroupsArr.clear();
  photosArr.clear();
  std::weak_ptr<IssueTrendsViewController> weak = sharedAs<IssueTrendsViewController>();
  // Observing starts before the enumeration so that a change posted while albums are being listed
  // is not missed. The block holds only a weak pointer, so the registration does not keep the
  // screen alive.
  platform::NotificationCenter::defaultCenter().addObserver(
      this,
      [weak](const platform::Notification& notification) {
        auto self = weak.lock();
        // The pointer form of any_cast gives null for an object of another type instead of
        // throwing, so such a notification is ignored.
        const auto* group =
            std::any_cast<std::shared_ptr<platform::ALAssetsGroup>>(&notification.object);
        if (self && group && *group) self->libraryChanged(*group);
      },
      platform::ALAssetsLibraryChangedNotification);
  library->enumerateGroupsWithTypes(
      platform::ALAssetsGroupAll,
      [weak](const std::shared_ptr<platform::ALAssetsGroup>& group, bool&) {
        if (auto self = weak.lock()) self->groupReported(group);
      },
      [](const std::string&) {});
}

void IssueTrendsViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false);
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(true);
}

void IssueTrendsViewController::creatNextWalk() {
  std::weak_ptr<IssueTrendsViewController> weak = sharedAs<IssueTrendsViewController>();
  auto item = std::make_shared<UIBarButtonItem>(
      std::string(isHead ? "下一步" : "保存"), UIBarButtonItemStylePlain, [weak](UIBarButtonItem&) {
        if (auto self = weak.lock()) self->nextWalkClick();
      });
  item->tintColor = UIColor::blackColor();
  navigationItem()->setRightBarButtonItem(item);
}

void IssueTrendsViewController::creatSelectPhotosAlbumButton() {
  titleView = std::make_shared<SelectView>("Camera", std::nullopt, UIImage::imageNamed("camera_xl"),
                                           UIImage::imageNamed("camera_sl"));
  // Type 1 stands for a closed album list and 0 for an open one; selectPhotosAlbum reads this
  // value to decide which way to move.
  titleView->setSelectType(1);
  titleView->userInteractionEnabled = true;
  titleView->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(
      weakAction(&IssueTrendsViewController::selectPhotosAlbum)));
  navigationItem()->titleView = titleView;
}

void IssueTrendsViewController::creatPhotoViewAndTool() {
  const double w = view()->bounds().size.width;
  // The container holds the W x W square with the tool bar directly beneath it. renderSquare
  // depends on the square starting at the container's top left corner.
  photoToolView = std::make_shared<UIView>(CGRectMake(0, kTop, w, w + kToolBarHeight * s()));
  view()->addSubview(photoToolView);
  imageScollView = std::make_shared<UIScrollView>(CGRectMake(0, 0, w, w));
  imageScollView->maximumZoomScale = kMaximumZoom;
  imageScollView->minimumZoomScale = kMinimumZoom;
  imageScollView->showsHorizontalScrollIndicator = false;
  imageScollView->showsVerticalScrollIndicator = false;
  photoToolView->addSubview(imageScollView);
  photoImageView = std::make_shared<UIImageView>(CGRectMake(0, 0, w, w));
  photoImageView->image = UIImage::imageNamed(kPlaceholder);
  photoImageView->backgroundColor = UIColor::whiteColor();
  photoImageView->contentMode = UIViewContentModeScaleAspectFit;
  photoImageView->userInteractionEnabled = true;
  std::weak_ptr<IssueTrendsViewController> weak = sharedAs<IssueTrendsViewController>();
  photoImageView->addGestureRecognizer(
      std::make_shared<UIPinchGestureRecognizer>([weak](UIGestureRecognizer& recognizer) {
        auto self = weak.lock();
        auto* pinch = dynamic_cast<UIPinchGestureRecognizer*>(&recognizer);
        if (self && pinch) self->pinchHandle(*pinch);
      }));
  imageScollView->addSubview(photoImageView);
  createGongNengAnNiu();
}

void IssueTrendsViewController::createGongNengAnNiu() {
  const double w = view()->bounds().size.width;
  const double k = s();
  toolView = std::make_shared<UIView>(CGRectMake(0, w, w, kToolBarHeight * k));
  toolView->backgroundColor = UIColor::whiteColor();
  Helper::ViewSetBord(*toolView);
  toolView->layer().borderColor = UIColor(kToolBorderGrey, kToolBorderGrey, kToolBorderGrey, 1);
  photoToolView->addSubview(toolView);
  // Frames are given for a layout 375 wide and multiplied by k here. The move button, 48 wide, is
  // centred at (375 - 48) / 2 = 163.5 before scaling.
  auto button = [&](CGRect frame, const char* image, void (IssueTrendsViewController::*action)()) {
    auto made = UIButton::buttonWithType(UIButtonTypeCustom);
    made->setFrame(CGRectMake(frame.origin.x * k, frame.origin.y * k, frame.size.width * k,
                              frame.size.height * k));
    made->setImage(UIImage::imageNamed(image), UIControlStateNormal);
    made->addTarget(weakAction(action), UIControlEventTouchUpInside);
    toolView->addSubview(made);
    return made;
  };
  revolveButton =
      button(CGRectMake(20, 8.5, 25, 23), "camera_90xz", &IssueTrendsViewController::revolveClick);
  moveButton = button(CGRectMake((375 - 48) / 2.0, 9.5, 48, 23), "withdraw_icon",
                      &IssueTrendsViewController::moveClick);
  moveButton->contentMode = UIViewContentModeScaleAspectFit;
  photoFillType = button(CGRectMake(375 - 43, 8.5, 23, 23), "camera_qp",
                         &IssueTrendsViewController::photoFillClick);
  revolveStep_ = 1;
}

void IssueTrendsViewController::creatCollection() {
  const CGSize size = view()->bounds().size;
  // With a width of 375 and a factor of 1 the tool view is 375 + 40 = 415 high, so the grid starts
  // at 64 + 415 = 479 and takes the rest of the height.
  const double toolHeight = photoToolView->frame().size.height;
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  // A third of the width with no spacing gives three square tiles to a row.
  layout->itemSize = CGSizeMake(size.width / 3, size.width / 3);
  layout->minimumLineSpacing = 0;
  layout->minimumInteritemSpacing = 0;
  collectionView = std::make_shared<UICollectionView>(
      CGRectMake(0, kTop + toolHeight, size.width, size.height - kTop - toolHeight), layout);
  collectionView->backgroundColor = UIColor::whiteColor();
  collectionView->showsVerticalScrollIndicator = false;
  collectionView->registerClass<ShouYePicCollectionViewCell>(kGridCellIdentifier);
  collectionView->setDataSource(sharedAs<IssueTrendsViewController>());
  collectionView->setDelegate(sharedAs<IssueTrendsViewController>());
  view()->addSubview(collectionView);
}

void IssueTrendsViewController::creatTableView() {
  const CGSize size = view()->bounds().size;
  const double listHeight = kAlbumListHeight * s();
  // The backdrop and the list both start exactly their own height above the top edge, which is the
  // closed position that moveDropDown returns them to.
  cameraSelectView = std::make_shared<UIView>(
      CGRectMake(0, -(size.height - kTop), size.width, size.height - kTop));
  cameraSelectView->backgroundColor = UIColor::blackColor();
  cameraSelectView->alpha = kDimming;
  view()->addSubview(cameraSelectView);
  tableView = std::make_shared<UITableView>(CGRectMake(0, -listHeight, size.width, listHeight),
                                            UITableViewStylePlain);
  tableView->backgroundColor = UIColor::whiteColor();
  tableView->rowHeight = kAlbumRowHeight * s();
  tableView->separatorInset = UIEdgeInsetsZero;
  tableView->registerClass<SelectCamerasCell>(kAlbumCellIdentifier);
  tableView->setDataSource(sharedAs<IssueTrendsViewController>());
  tableView->setDelegate(sharedAs<IssueTrendsViewController>());
  view()->addSubview(tableView);
}

// The library reports the albums one by one; the last one reported heads the list and fills
// the grid.
void IssueTrendsViewController::groupReported(
    const std::shared_ptr<platform::ALAssetsGroup>& group) {
  // Albums without pictures never enter the list, so the front entry has a picture to preview when
  // it is reported. Inserting at the front reverses the order of the reports.
  if (group && group->numberOfAssets() > 0) {
    photoGroupsArr.insert(photoGroupsArr.begin(), group);
    tableView->reloadData();
  }
  // This runs on every report, including the closing null one, so the grid follows whichever album
  // is at the front. Repeating it for the same newest picture starts no second decode, because
  // showPictureOf returns early.
  if (!photoGroupsArr.empty()) photos(photoGroupsArr.front());
  if (group) return;
  // The listing has ended: taps made before it go with the picture chosen now, once it shows, or
  // with nothing when no picture was chosen.
  listed_ = true;
  if (!previewed_) dropWaitingTaps();
  // The chosen picture may have shown before the listing ended, in which case showPicture kept the
  // taps and nothing else would release them. If it is still decoding, showPicture hands them on
  // later, now that listed_ is set.
  if (tapsBeforeChoice_ && waitingFor_ == shown_) handOnWaitingTaps();
}

void IssueTrendsViewController::photos(const std::shared_ptr<platform::ALAssetsGroup>& group) {
  shownGroup_ = group;
  // Slot 0 is the null camera tile. Each asset goes in right behind it, so assets enumerated as a,
  // b, c end up as null, c, b, a.
  photosArr.assign(1, nullptr);
  group->enumerateAssetsUsingBlock(
      [this](const std::shared_ptr<platform::ALAsset>& asset, int64_t, bool&) {
        photosArr.insert(photosArr.begin() + 1, asset);
      });
  // An album of 3 assets must give 4 entries, counting the camera tile. With any other count the
  // preview, the selection and the grid are not refreshed. The check relies on the block having
  // run for each asset before this line.
  if (static_cast<int64_t>(photosArr.size()) != group->numberOfAssets() + 1) return;
  if (photosArr.size() > 1) showPictureOf(photosArr[1]);
  selectPhotoIndex = 1;
  // showPicture lays a new picture out as fitted, so the next tap on the fill button has to fill.
  isFitFill = true;
  collectionView->reloadData();
}

void IssueTrendsViewController::libraryChanged(
    const std::shared_ptr<platform::ALAssetsGroup>& group) {
  // An emptied album leaves the list before the table reloads, so no row remains for it.
  if (group->numberOfAssets() == 0) std::erase(photoGroupsArr, group);
  tableView->reloadData();
  // A change to an album that is not in the grid needs only the album list refreshed.
  if (group != shownGroup_) return;
  if (group->numberOfAssets() + 1 == static_cast<int64_t>(photosArr.size())) {
    collectionView->reloadData();  // a thumbnail came
    return;
  }
  // A picture of the grid was dropped: the grid follows the album, on the picture it shows
  // while that stays (or while the preview shows the camera's picture).
  std::vector<std::shared_ptr<platform::ALAsset>> kept(1, nullptr);
  group->enumerateAssetsUsingBlock(
      [&kept](const std::shared_ptr<platform::ALAsset>& asset, int64_t, bool&) {
        kept.insert(kept.begin() + 1, asset);
      });
  // The search starts after the camera tile, and the position counts from the start of the vector
  // so that it matches a grid index. With kept as null, c, a and a previewed, the index is 2.
  const auto at = std::find(kept.begin() + 1, kept.end(), previewed_);
  if (!previewed_ || at != kept.end()) {
    // With a camera picture in the preview there is no asset to look up, so the old index is only
    // clamped to the last entry: index 5 becomes 3 when three pictures remain.
    selectPhotoIndex = previewed_ ? at - kept.begin()
                                  : std::min<int64_t>(selectPhotoIndex, int64_t(kept.size()) - 1);
    photosArr = std::move(kept);
    collectionView->reloadData();
    return;
  }
  // The previewed picture has left the album. The same album is loaded again if it still has
  // pictures, otherwise the first one in the list, and either way the newest picture there is
  // chosen.
  if (group->numberOfAssets() > 0 || !photoGroupsArr.empty()) {
    photos(group->numberOfAssets() > 0 ? group : photoGroupsArr.front());
    return;
  }
  // No album is left. The grid empties completely, camera tile included, and showing the
  // placeholder with a null asset also drops any waiting taps.
  shownGroup_ = nullptr;
  previewed_ = nullptr;
  photosArr.clear();
  collectionView->reloadData();
  showPicture(UIImage::imageNamed(kPlaceholder), nullptr);
}

void IssueTrendsViewController::showPicture(const std::shared_ptr<UIImage>& picture,
                                            const std::shared_ptr<platform::ALAsset>& of) {
  // Taps made before any picture was chosen wait for the end of the listing: an album reported
  // early may show its picture before the album that heads the list is reported.
  const bool waited = of && of == waitingFor_;
  const bool keep = waited && tapsBeforeChoice_ && !listed_;
  // Taps that waited for some other picture must not go with this one, so they are dropped before
  // it appears.
  if (!waited) dropWaitingTaps();
  shown_ = of;
  photoImageView->image = picture;
  // The layout reads the size of the image just set, and it must be done before waiting taps are
  // handed on, because they render the square as it is laid out.
  setPhotoImageViewFrameAndScrollViewFrame();
  if (waited && !keep) handOnWaitingTaps();
}

void IssueTrendsViewController::handOnWaitingTaps() {
  // The count is copied first because dropWaitingTaps resets it. Clearing the state before
  // rendering means the same taps cannot be replayed a second time.
  const int64_t taps = waitingTaps_;
  dropWaitingTaps();
  for (int64_t tap = 0; tap < taps; ++tap) renderAndHandOn();
}

void IssueTrendsViewController::dropWaitingTaps() {
  waitingFor_ = nullptr;
  waitingTaps_ = 0;
  tapsBeforeChoice_ = false;
}

void IssueTrendsViewController::showPictureOf(const std::shared_ptr<platform::ALAsset>& asset) {
  if (asset == previewed_) return;  // shown, or on its way
  previewed_ = asset;
  // Taps made before a choice follow the choice as it changes: if album A's picture was chosen
  // first and album B then heads the list, they move on to B's picture.
  if (tapsBeforeChoice_) waitingFor_ = asset;
  // While a decode runs only previewed_ changes; the completion block in decodePreview notices the
  // difference and starts the next one.
  if (!decoding_) decodePreview();
}

// One full-screen image decodes at a time: pictures chosen meanwhile (the albums' first reports
// choose one each) wait, and only the last chosen decodes next.
void IssueTrendsViewController::decodePreview() {
  decoding_ = previewed_;
  std::weak_ptr<IssueTrendsViewController> weak = sharedAs<IssueTrendsViewController>();
  decoding_->requestFullScreenImage([weak](const std::shared_ptr<UIImage>& picture) {
    auto self = weak.lock();
    if (!self) return;
    // Suppose A is decoding and B, then C, are picked. A's result is discarded and C decodes next,
    // while B is never requested. If A is picked again before it finishes, its result is used
    // after all.
    const bool wanted = self->decoding_ == self->previewed_;
    // Cleared before anything else starts, since showPictureOf begins a decode only when this is
    // null.
    self->decoding_ = nullptr;
    // A null picture leaves the preview as it was and shown_ unequal to previewed_, so taps go on
    // waiting. libraryChanged chooses another picture if the asset is dropped from the album.
    if (wanted && picture) self->showPicture(picture, self->previewed_);
    // When the camera has supplied a picture meanwhile, previewed_ is null and no further decode
    // is started.
    if (!wanted && self->previewed_) self->decodePreview();
  });
}

void IssueTrendsViewController::selectPhotosAlbum() {
  const bool open = titleView->selectType() == 1;
  titleView->setSelectType(open ? 0 : 1);
  moveDropDown(open);
}

void IssueTrendsViewController::moveDropDown(bool open) {
  // The block captures the two views themselves rather than the controller, so it does not depend
  // on the controller still being there.
  auto backdrop = cameraSelectView;
  auto list = tableView;
  UIView::animateWithDuration(kMoveDuration, [backdrop, list, open] {
    for (UIView* moved : {static_cast<UIView*>(backdrop.get()), static_cast<UIView*>(list.get())}) {
      CGRect frame = moved->frame();
      // Open puts both views right under the navigation bar. Closed puts each one its own height
      // above the screen, so the same line serves both heights.
      frame.origin.y = open ? kTop : -frame.size.height;
      moved->setFrame(frame);
    }
  });
}

void IssueTrendsViewController::setPhotoImageViewFrameAndScrollViewFrame() {
  const CGSize picture = photoImageView->image ? photoImageView->image->size() : CGSizeZero;
  // Covers a missing image as well as an empty one, and keeps the division by the width below from
  // dividing by zero.
  if (picture.width <= 0 || picture.height <= 0) return;
  const double w = view()->bounds().size.width;
  ysWidth = static_cast<int64_t>(w);
  // Fractions are cut off. With W = 375 a 4000 x 3000 picture gives 281.25, stored as 281. Both
  // the band and placeZoomed work from this stored height.
  ysHeight = static_cast<int64_t>(picture.height * w / picture.width);
  photoImageView->setFrame(CGRectMake(0, 0, w, static_cast<double>(ysHeight)));
  const double band = (w - static_cast<double>(ysHeight)) / 2;
  // For a height of 281 the band starts at (375 - 281) / 2 = 47. A 3000 x 4000 picture is 500
  // high, so the scroll view takes the whole square and the rest is reached by panning.
  imageScollView->setFrame(band > 0 ? CGRectMake(0, band, w, static_cast<double>(ysHeight))
                                    : CGRectMake(0, 0, w, w));
  imageScollView->contentSize = CGSizeMake(w, static_cast<double>(ysHeight));
}

void IssueTrendsViewController::setPhotoFillScreen() {
  const CGSize picture = photoImageView->image ? photoImageView->image->size() : CGSizeZero;
  if (picture.width <= 0 || picture.height <= 0) return;
  // A tall picture fitted to the width already covers the square's height, so filling it is the
  // same as fitting it.
  if (picture.height > picture.width) {
    setPhotoImageViewFrameAndScrollViewFrame();
    return;
  }
  const double w = view()->bounds().size.width;
  ysHeight = static_cast<int64_t>(w);
  // A 4000 x 3000 picture with W = 375 becomes 500 wide and 375 high, so the square is covered and
  // the picture pans sideways.
  ysWidth = static_cast<int64_t>(picture.width * w / picture.height);
  const CGSize size = CGSizeMake(static_cast<double>(ysWidth), static_cast<double>(ysHeight));
  photoImageView->setFrame(CGRectMake(0, 0, size.width, size.height));
  imageScollView->setFrame(CGRectMake(0, 0, w, w));
  imageScollView->contentSize = size;
}

void IssueTrendsViewController::photoFillClick() {
  // The flag says what the next tap does, not what is shown now: true means the picture is fitted
  // and this tap fills.
  if (isFitFill) {
    setPhotoFillScreen();
  } else {
    setPhotoImageViewFrameAndScrollViewFrame();
  }
  isFitFill = !isFitFill;
}

void IssueTrendsViewController::pinchHandle(UIPinchGestureRecognizer& recognizer) {
  const double p = recognizer.scale;
  // The recognizer's scale counts from the start of the gesture, so it is multiplied by the zoom
  // kept from the last one. From 1.5 a pinch of 1.6 gives 2.4, which is held at 2.
  double zoom = p * scale;
  if (zoom <= kMinimumZoom) zoom = kMinimumZoom;
  if (zoom >= kMaximumZoom) zoom = kMaximumZoom;
  placeZoomed(zoom);
  // The zoom is kept only when the gesture ends. Storing it at every update would multiply the
  // gesture's scale into itself again and again.
  if (recognizer.state() == UIGestureRecognizerStateEnded) scale = zoom;
}

void IssueTrendsViewController::placeZoomed(double zoom) {
  const double w = view()->bounds().size.width;
  const double height = zoom * static_cast<double>(ysHeight);
  photoImageView->setFrame(CGRectMake(0, 0, zoom * w, height));
  // The band shrinks as the zoom grows. With W = 375 and ysHeight = 281, a zoom of 1.2 is 337.2
  // high and starts at 18.9, while 1.5 is 421.5 high and uses the whole square.
  imageScollView->setFrame(w - height > 0 ? CGRectMake(0, (w - height) / 2, w, height)
                                          : CGRectMake(0, 0, w, w));
  imageScollView->contentSize = CGSizeMake(zoom * w, height);
}

void IssueTrendsViewController::revolveClick() {
  // The angle is absolute and replaces the earlier transform: step 1 is a quarter turn, and step 4
  // is a full turn that brings the view upright again. Turning the scroll view leaves the
  // picture's own frame inside it untouched.
  imageScollView->setTransform(
      CGAffineTransformMakeRotation(static_cast<double>(revolveStep_) * std::numbers::pi / 2));
  revolveStep_ = revolveStep_ == kTurns ? 1 : revolveStep_ + 1;
}

void IssueTrendsViewController::moveClick() {
  const CGSize size = view()->bounds().size;
  const bool collapse = !isMoveView;
  moveButton->setImage(UIImage::imageNamed(collapse ? "cbb_icon" : "withdraw_icon"),
                       UIControlStateNormal);
  // Only the move button stays in the bar while collapsed, since it is the way to expand the view
  // again.
  revolveButton->setHidden(collapse);
  photoFillType->setHidden(collapse);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(collapse);
  auto tool = photoToolView;
  auto grid = collectionView;
  const double toolBar = toolView->frame().size.height;
  UIView::animateWithDuration(kMoveDuration, [tool, grid, size, collapse, toolBar] {
    CGRect frame = tool->frame();
    // Collapsing slides the square up until only its lowest 20 points and the tool bar show. With
    // W = 375 the top goes to -355, and a view 415 high then ends at 60, where the grid begins.
    frame.origin.y = collapse ? kStatusBar - size.width : kTop;
    tool->setFrame(frame);
    const double gridTop = CGRectGetMaxY(frame);
    // Both cases make the grid end at the bottom of the screen: collapsed it loses the status bar
    // strip and the tool bar, expanded it loses the navigation area and the whole tool view.
    const double gridHeight =
        collapse ? size.height - kStatusBar - toolBar : size.height - kTop - frame.size.height;
    grid->setFrame(CGRectMake(0, gridTop, size.width, gridHeight));
  });
  isMoveView = !isMoveView;
}

std::shared_ptr<UIImage> IssueTrendsViewController::renderSquare() {
  const double w = view()->bounds().size.width;
  // A scale of 0 selects the screen's own scale. The context is only W high, so the tool bar,
  // which starts at y = W in the container, falls outside the image.
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(w, w), /*opaque=*/false, /*scale=*/0);
  CGContextRef context = UIGraphicsGetCurrentContext();
  const CGPoint origin = photoToolView->bounds().origin;
  CGContextTranslateCTM(context, origin.x, origin.y);
  // Rendering the container instead of the picture view carries over the scroll offset, the band's
  // position and the turn.
  photoToolView->layer().renderInContext(context);
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

void IssueTrendsViewController::nextWalkClick() {
  // Before any picture shows the preview shows the placeholder: a tap while the library is
  // still being listed waits for the picture chosen once it is (not for the one an album
  // reported early has chosen meanwhile); once it is listed, with no picture chosen there is
  // nothing to save or hand on.
  if (photoImageView->image && photoImageView->image->name() == kPlaceholder) {
    if (!listed_) {
      tapsBeforeChoice_ = true;
      // This may still be null when no album has been reported; showPictureOf then fills it in
      // with the first choice.
      waitingFor_ = previewed_;
      ++waitingTaps_;
      return;
    }
    if (!previewed_) return;
  }
  // The square is rendered once the picked picture shows: while it decodes, the preview still
  // shows the placeholder or the picture picked before.
  if (previewed_ && previewed_ != shown_) {
    // Taps counted for an earlier picture do not carry over: after two taps on A, picking B and
    // tapping once leaves a count of 1.
    if (waitingFor_ != previewed_) dropWaitingTaps();
    waitingFor_ = previewed_;
    ++waitingTaps_;
    return;
  }
  renderAndHandOn();
}

void IssueTrendsViewController::renderAndHandOn() {
  auto image = renderSquare();
  if (isHead) {
    pushComposer(image);
  } else {
    saveHeadImageWith(image);
  }
}

void IssueTrendsViewController::pushComposer(const std::shared_ptr<UIImage>& image) {
  auto composer = std::make_shared<IssueTrendsEditViewController>();
  // The image is handed over before the push, so it is in place by the time the composer comes on
  // screen.
  composer->selectedImage = image;
  if (auto navigation = navigationController()) navigation->pushViewController(composer, true);
}

void IssueTrendsViewController::saveHeadImageWith(const std::shared_ptr<UIImage>& image) {
  // JPEG has no alpha channel, so the areas renderSquare leaves transparent do not stay
  // transparent in the upload.
  const std::vector<uint8_t> jpeg = UIImageJPEGRepresentation(image, kJPEGQuality);
  // With no encoded data nothing is sent, and the screen stays as it is.
  if (jpeg.empty()) return;
  nlohmann::json parameter = {{"userId", storedUserId()}};
  std::weak_ptr<IssueTrendsViewController> weak = sharedAs<IssueTrendsViewController>();
  PostDataRequest::sharedInstance().postDataAndImageRequest(
      kUploadPath, parameter, {std::string(jpeg.begin(), jpeg.end())},
      [weak](const std::string& bytes) {
        auto reply = PostDataReply::parse(bytes);
        // A reply that does not parse or does not report success changes nothing: the stored head
        // picture is kept and no alert appears.
        if (!reply || !reply->success) return;
        // The new value is stored without needing the controller, so it is kept even if the screen
        // has been closed during the upload.
        AppUserDefaults::setObject(reply->rows, AppUserDefaults::kHeadPic);
        AppUserDefaults::synchronize();
        auto alert = std::make_shared<MyAlertView>("提示", reply->message, std::nullopt, "OK");
        alert->setBtnClickCallBack([weak] {
          // The screen may be gone by the time the alert is answered; then there is no navigation
          // controller to pop.
          auto self = weak.lock();
          auto navigation = self ? self->navigationController() : nullptr;
          if (navigation) navigation->popViewControllerAnimated(true);
        });
        alert->show();
      },
      [](const platform::HTTPError&) {});
}

void IssueTrendsViewController::openCamera() {
  auto camera = std::make_shared<MyCameraController>();
  std::weak_ptr<IssueTrendsViewController> weak = sharedAs<IssueTrendsViewController>();
  camera->imageBlack = [weak](const std::shared_ptr<UIImage>& picture) {
    auto self = weak.lock();
    if (!self) return;
    // Clearing this first makes a decode still under way count as unwanted, so it cannot replace
    // the camera's picture when it finishes.
    self->previewed_ = nullptr;
    self->showPicture(picture, nullptr);
  };
  dropWaitingTaps();  // another picture is being picked
  if (auto navigation = navigationController()) navigation->pushViewController(camera, true);
}

int64_t IssueTrendsViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return static_cast<int64_t>(photoGroupsArr.size());
}

std::shared_ptr<UITableViewCell> IssueTrendsViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<SelectCamerasCell>(
      table.dequeueReusableCellWithIdentifier(kAlbumCellIdentifier));
  if (!cell) {
    cell = std::make_shared<SelectCamerasCell>(UITableViewCellStyleDefault, kAlbumCellIdentifier);
  }
  cell->separatorInset = UIEdgeInsetsZero;
  const auto row = static_cast<size_t>(indexPath.row);
  // A row beyond the current list gets a cell without album data instead of reading past the end
  // of the vector.
  if (row >= photoGroupsArr.size()) return cell;
  const auto& group = photoGroupsArr[row];
  cell->cameraImageView->image = group->posterImage();
  // The row shows the album's name with its picture count in brackets, in the form Name(12).
  cell->cameraLabel->setText(platform::StringFormat::stringWithFormat(
      "%@(%ld)", group->valueForProperty(platform::ALAssetsGroup::ALAssetsGroupPropertyName),
      group->numberOfAssets()));
  return cell;
}

CGFloat IssueTrendsViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                    const NSIndexPath&) {
  return kAlbumRowHeight * s();
}

void IssueTrendsViewController::tableViewDidSelectRowAtIndexPath(UITableView&,
                                                                 const NSIndexPath& indexPath) {
  const auto row = static_cast<size_t>(indexPath.row);
  if (row >= photoGroupsArr.size()) return;
  photos(photoGroupsArr[row]);
  // Choosing a row closes the list without going through selectPhotosAlbum, so the title's state
  // has to be set here or the next tap on it would move the list the wrong way.
  titleView->setSelectType(1);
  moveDropDown(/*open=*/false);
}

int64_t IssueTrendsViewController::collectionViewNumberOfItemsInSection(UICollectionView&,
                                                                        int64_t) {
  // The count includes the camera tile, so an album of 3 pictures gives 4 items; it is 0 once
  // photosArr has been cleared.
  return static_cast<int64_t>(photosArr.size());
}

std::shared_ptr<UICollectionViewCell>
IssueTrendsViewController::collectionViewCellForItemAtIndexPath(UICollectionView& grid,
                                                                const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ShouYePicCollectionViewCell>(
      grid.dequeueReusableCellWithReuseIdentifier(kGridCellIdentifier, indexPath));
  if (!cell) return nullptr;
  const auto item = static_cast<size_t>(indexPath.item());
  // Item 0 has a null asset, so it has to be handled before the branch that dereferences the
  // entry.
  if (item == 0) {
    cell->image->image = UIImage::imageNamed("camera_icon");
  } else if (item < photosArr.size()) {
    cell->image->image = photosArr[item]->thumbnail();
    cell->contentMode = UIViewContentModeScaleAspectFit;
  }
  return cell;
}

void IssueTrendsViewController::collectionViewDidSelectItemAtIndexPath(
    UICollectionView&, const NSIndexPath& indexPath) {
  const int64_t item = indexPath.item();
  if (item == 0) {
    openCamera();
    return;
  }
  // Tapping the selected tile again does nothing, and an index past the current pictures is
  // ignored.
  if (item == selectPhotoIndex || item >= static_cast<int64_t>(photosArr.size())) return;
  showPictureOf(photosArr[static_cast<size_t>(item)]);
  selectPhotoIndex = item;
}
