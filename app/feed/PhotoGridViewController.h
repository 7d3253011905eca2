#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UICollectionView.h"

class ShouYe;

// A page of the home tab: a three-column grid of square photos, loaded from the application
// server 24 at a time. A pull-down reloads the first page, a pull-up appends the next, photos of
// blocked users are left out when a page is read, a failed first load shows the failure view
// with a retry, and a tap opens the photo's details on the navigation controller of
// `controllerView`. The two grids (AmericaViewController, ChinaViewController) differ only in
// what Grid says. Main thread only; create with std::make_shared.
class PhotoGridViewController : public BaseViewController,
                                public UICollectionViewDataSource,
                                public UICollectionViewDelegate {
 public:
  static constexpr int64_t kPageSize = 24;
  static constexpr const char* kCellIdentifier = "collectionView";
  static constexpr const char* kPlaceholder = "morentupian";
  static constexpr const char* kBackground = "F2F2F2";
  static constexpr double kGap = 1;

  // UIViewController
  void viewDidLoad() override;

  // The screen whose navigation controller opens the photo details.
  void setControllerView(const std::shared_ptr<UIViewController>& controller) {
    controllerView = controller;
  }

  // Builds the grid and its refresh controls (`collectionView`).
  void makeCollectionView();
  // The first load; also the failure view's retry.
  void collectionViewData();
  void dropDownRefresh();
  void pullUpRefresh();
  void loadNewData();
  void loadMoreData();

  // UICollectionViewDataSource
  int64_t collectionViewNumberOfItemsInSection(UICollectionView& collectionView,
                                               int64_t section) override;
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
      UICollectionView& collectionView, const NSIndexPath& indexPath) override;
  // UICollectionViewDelegate
  void collectionViewDidSelectItemAtIndexPath(UICollectionView& collectionView,
                                              const NSIndexPath& indexPath) override;

  std::shared_ptr<UICollectionView> collectionView;
  std::vector<std::shared_ptr<ShouYe>> collectionArr;
  // The page the next pull-up asks for; 0 until a first page arrived.
  int64_t page = 0;
  // Weak: the home tab holds its grids.
  std::weak_ptr<UIViewController> controllerView;

 protected:
  struct Grid {
    const char* path;
    bool loadingAnimation;      // the loading overlay during the first load
    bool pageAfterAnyReply;     // the first load sets `page` 2 even when refused
    bool pullDownEndsFooter;    // a pull-down's reply ends the footer too
    bool removesDeletedPhotos;  // the details remove a photo deleted there from the grid
  };
  explicit PhotoGridViewController(Grid grid) : grid_(grid) {}

  // Appends the rows of a reply's envelope whose poster is not blocked; false when the bytes
  // are no envelope or "success" is false.
  bool readRows(const std::string& bytes);

 private:
  enum class Sending { kNow, kNextTurn };

  void post(int64_t page, std::function<void(const std::string&)> success,
            std::function<void()> failed, Sending sending = Sending::kNow);
  void removePhoto(const std::shared_ptr<ShouYe>& photo);
  std::shared_ptr<PhotoGridViewController> sharedSelf();

  Grid grid_;
};
