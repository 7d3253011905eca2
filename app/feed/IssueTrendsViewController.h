#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UITableView.h"

class SelectView;
class UIButton;
class UIImage;
class UIImageView;
class UIPinchGestureRecognizer;
class UIScrollView;

namespace platform {
class ALAsset;
class ALAssetsGroup;
class ALAssetsLibrary;
}  // namespace platform

// Picks a picture from the photo library and frames it in a W x W square (W the screen width):
// an album drop-down under the title, a grid of the album's pictures (the camera tile first,
// then the newest picture), and a preview that zooms between 1 and 2, pans, turns by quarter
// turns, fits or fills, and collapses to show more of the grid. The right button renders the
// square as shown: with `isHead` NO it reads "保存" and uploads the square as the user's head
// picture ("user/updateUserPic.do"); with YES it reads "下一步" and hands the square on to the
// post's composing. The library's albums come at once and their thumbnails one by one: the
// grid and the album list show each as it comes, and the preview shows a picture once it has
// decoded off the main thread. Main thread only; create with std::make_shared.
class IssueTrendsViewController : public BaseViewController,
                                  public UITableViewDataSource,
                                  public UITableViewDelegate,
                                  public UICollectionViewDataSource,
                                  public UICollectionViewDelegate {
 public:
  static constexpr const char* kUploadPath = "user/updateUserPic.do";
  static constexpr const char* kAlbumCellIdentifier = "SelectCamerasCell";
  static constexpr const char* kGridCellIdentifier = "collection";
  static constexpr double kMinimumZoom = 1;
  static constexpr double kMaximumZoom = 2;
  static constexpr double kJPEGQuality = 1.0;

  ~IssueTrendsViewController() override;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // Loads `group` into the grid and previews its newest picture (once decoded).
  void photos(const std::shared_ptr<platform::ALAssetsGroup>& group);
  // Opens or closes the album list.
  void selectPhotosAlbum();
  // Fit: the picture across the square's width, centred as a band when it is wider than tall.
  void setPhotoImageViewFrameAndScrollViewFrame();
  // Fill: the picture across the square's height (a tall picture is fitted instead).
  void setPhotoFillScreen();
  void photoFillClick();
  void pinchHandle(UIPinchGestureRecognizer& recognizer);
  void revolveClick();
  void moveClick();
  // The right button: renders the square and saves or hands it on. While the picture picked
  // last still decodes the preview shows another (the placeholder, or the picture before), so a
  // tap then waits for the picked picture and goes when it shows; it is dropped when another
  // picture shows instead (one picked later, or the one shown when the picked one does not
  // decode and leaves the album), or when the camera opens. A tap while the library is still
  // listed and the placeholder shows waits for the picture chosen once it is listed, or goes
  // with nothing when the library holds none.
  void nextWalkClick();
  // The W x W square exactly as shown (zoom, pan and turn included), at the screen's scale;
  // what the picture does not cover stays transparent.
  std::shared_ptr<UIImage> renderSquare();
  void saveHeadImageWith(const std::shared_ptr<UIImage>& image);

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;
  // UICollectionViewDataSource
  int64_t collectionViewNumberOfItemsInSection(UICollectionView& collectionView,
                                               int64_t section) override;
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
      UICollectionView& collectionView, const NSIndexPath& indexPath) override;
  // UICollectionViewDelegate
  void collectionViewDidSelectItemAtIndexPath(UICollectionView& collectionView,
                                              const NSIndexPath& indexPath) override;

  bool isHead = false;  // YES: the post's first step; NO: the head-picture editor
  std::shared_ptr<platform::ALAssetsLibrary> library;
  std::vector<std::shared_ptr<platform::ALAssetsGroup>> photoGroupsArr;  // newest album first
  // Index 0 is the camera tile (null); then the album's pictures, newest first.
  std::vector<std::shared_ptr<platform::ALAsset>> photosArr;
  int64_t selectPhotoIndex = 0;
  int64_t ysWidth = 0;
  int64_t ysHeight = 0;
  double scale = 1;
  bool isFitFill = false;
  bool isMoveView = false;

  std::shared_ptr<UIView> cameraSelectView;
  std::shared_ptr<UITableView> tableView;
  std::shared_ptr<SelectView> titleView;
  std::shared_ptr<UIView> photoToolView;
  std::shared_ptr<UIScrollView> imageScollView;
  std::shared_ptr<UIImageView> photoImageView;
  std::shared_ptr<UIView> toolView;
  std::shared_ptr<UIButton> revolveButton;
  std::shared_ptr<UIButton> moveButton;
  std::shared_ptr<UIButton> photoFillType;
  std::shared_ptr<UICollectionView> collectionView;

 private:
  void creatNextWalk();
  void creatSelectPhotosAlbumButton();
  void creatPhotoViewAndTool();
  void createGongNengAnNiu();
  void creatCollection();
  void creatTableView();
  void groupReported(const std::shared_ptr<platform::ALAssetsGroup>& group);
  // A thumbnail came for `group`, or it dropped a picture that does not decode.
  void libraryChanged(const std::shared_ptr<platform::ALAssetsGroup>& group);
  // Shows `picture`, the full-screen image of `of` (null for any other picture), then takes the
  // taps waiting for `of`.
  void showPicture(const std::shared_ptr<UIImage>& picture,
                   const std::shared_ptr<platform::ALAsset>& of);
  void dropWaitingTaps();
  // Renders and hands on the square once for each waiting tap.
  void handOnWaitingTaps();
  // Shows `asset`'s full-screen image once it has decoded, unless another picture is shown by
  // then.
  void showPictureOf(const std::shared_ptr<platform::ALAsset>& asset);
  void decodePreview();
  void renderAndHandOn();
  // Zoom `zoom` of a picture `ysHeight` high at width W: the picture view and the scroll view.
  void placeZoomed(double zoom);
  void moveDropDown(bool open);
  void openCamera();
  void pushComposer(const std::shared_ptr<UIImage>& image);

  int64_t revolveStep_ = 1;  // the next quarter turn, 1-4
  std::shared_ptr<platform::ALAssetsGroup> shownGroup_;  // the album in the grid
  // The asset whose full-screen image the preview waits for or shows; null for a camera picture.
  std::shared_ptr<platform::ALAsset> previewed_;
  std::shared_ptr<platform::ALAsset> decoding_;  // whose full-screen image decodes now
  std::shared_ptr<platform::ALAsset> shown_;     // whose full-screen image the preview shows
  // The picture the right button's waiting taps go with once it shows, and how many they are.
  std::shared_ptr<platform::ALAsset> waitingFor_;
  bool tapsBeforeChoice_ = false;  // the waiting taps came before any picture was chosen
  bool listed_ = false;            // the library has reported its last album
  int64_t waitingTaps_ = 0;
};
