#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UICollectionView.h"

class Interesting;

// "兴趣选择", the sign-up step after the profile: a grid of up to nine interest tags
// ("interests/queryPage.do"); tapping a tag selects or deselects it. "下一步" saves the chosen
// ids in the order chosen ("userInterest/saveUserInterests.do") and, once saved, pushes the
// recommended hosts. The screen keeps the chosen ids itself and draws each tile's mark from
// them; one save runs at a time. The back button is hidden. Main thread only; create with
// std::make_shared.
class InterestingSelectViewController : public BaseViewController,
                                        public UICollectionViewDataSource,
                                        public UICollectionViewDelegate {
 public:
  static constexpr const char* kTitle = "兴趣选择";
  static constexpr const char* kHeading = "根据兴趣标签查找老美";
  static constexpr const char* kNextTitle = "下一步";
  static constexpr const char* kTagsPath = "interests/queryPage.do";
  static constexpr const char* kSavePath = "userInterest/saveUserInterests.do";
  static constexpr int64_t kTagCount = 9;
  static constexpr const char* kCellIdentifier = "search";
  static constexpr const char* kSelectedImage = "排行榜 已关注";
  static constexpr const char* kTagPlaceholder = "标签默认图标";
  static constexpr const char* kLoadFailedText = "查询失败，请稍后重试";
  static constexpr const char* kNoTagText = "请选择标签";

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void collectionViewData();
  void xiaYiBuBarAction();
  // The chosen ids as saved: decimal, in the order chosen, joined by ",".
  static std::string joinedIds(const std::vector<nlohmann::json>& ids);

  // UICollectionViewDataSource
  int64_t collectionViewNumberOfItemsInSection(UICollectionView& collectionView,
                                               int64_t section) override;
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
      UICollectionView& collectionView, const NSIndexPath& indexPath) override;
  // UICollectionViewDelegate
  void collectionViewDidSelectItemAtIndexPath(UICollectionView& collectionView,
                                              const NSIndexPath& indexPath) override;

  std::shared_ptr<UICollectionView> collectionView;
  std::vector<std::shared_ptr<Interesting>> collectionViewWenZiArr;
  std::vector<nlohmann::json> interestinArr;  // the chosen ids, in the order chosen

 private:
  bool saving_ = false;
};
