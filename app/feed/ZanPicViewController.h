#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UICollectionView.h"

// "赞过的照片": the grid of the photos the signed-in user liked, 24 a page from
// "userPic/queryLikePage.do", without the photos of blocked users. A pull-down reloads from the
// first page, a pull-up asks for the next; a tap opens the photo's details. Main thread only;
// create with std::make_shared.
class ZanPicViewController : public BaseViewController,
                             public UICollectionViewDataSource,
                             public UICollectionViewDelegate {
 public:
  static constexpr const char* kTitle = "赞过的照片";
  static constexpr const char* kPath = "userPic/queryLikePage.do";
  static constexpr const char* kPageSize = "24";
  static constexpr const char* kNothingText = "还没有赞过任何照片";
  static constexpr const char* kCellIdentifier = "collectionView";
  static constexpr double kGap = 1.5;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // Asks for `page`.
  void ImagesFromUserReword();
  // Builds the grid (`collectionView`).
  void makeCollectionView();
  void refreshData();

  // UICollectionViewDataSource
  int64_t collectionViewNumberOfItemsInSection(UICollectionView& collectionView,
                                               int64_t section) override;
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
      UICollectionView& collectionView, const NSIndexPath& indexPath) override;
  // UICollectionViewDelegate
  void collectionViewDidSelectItemAtIndexPath(UICollectionView& collectionView,
                                              const NSIndexPath& indexPath) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;

  std::vector<nlohmann::json> imagesUrlArray;
  std::vector<nlohmann::json> imagesPicIdArray;
  // The page last asked for and answered.
  int64_t page = 1;
  std::shared_ptr<UICollectionView> collectionView;

 protected:
  // Reads the reply to the request for `pageNumber` into the lists and the grid.
  void takeReply(int64_t pageNumber, const std::string& bytes);

 private:
  void request(int64_t pageNumber);
  void endRefreshing();
};
