#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UITableView.h"

class ShouYe;
class UIButton;
class UIImage;
class UIImageView;
class UILabel;
class UIPageControl;
class UIScrollView;
class UIView;
class UserInformation;
class YuYue;
class YuYueTime;

// One host's page as a user in China sees it: a two-page header (head picture, introduction,
// follow count and button over the background picture; then the interest tags), a bar with the
// slot tab and the photo tab, and one wide row showing the chosen tab: the week's slots as
// circles grouped by day, or the host's photos in a three-column grid. Follows and unfollows,
// reports and blocks the host, opens a photo's details and books a free slot, handing the reply
// to the booking result page. Every disappearance reports {"guanZhuAllSortView": follow state,
// "locationAllSortView": selectLocation} to `block` when set.
//
// Sizes n stand for n x (screen width / 375) points unless noted. Main thread only; create with
// std::make_shared, set `usaId`, push.
class USAMineViewController : public BaseViewController,
                              public UITableViewDataSource,
                              public UITableViewDelegate,
                              public UICollectionViewDataSource,
                              public UICollectionViewDelegate {
 public:
  static constexpr const char* kProfilePath = "user/queryById.do";
  static constexpr const char* kSlotsPath = "st/queryByUser.do";
  static constexpr const char* kPhotosPath = "userPic/queryPage.do";
  static constexpr const char* kFollowPath = "attention/attentionUser.do";
  static constexpr const char* kBookPath = "order/saveOrder.do";
  static constexpr int64_t kPhotoPageSize = 9;
  static constexpr const char* kCellIdentifier = "usa";
  static constexpr const char* kPhotoCellIdentifier = "collectionView";
  static constexpr const char* kFirstVisitKey = "firstUSAView";
  static constexpr const char* kFollowCountFormat = "关注数：%ld";
  static constexpr const char* kFollowed = "已关注";
  static constexpr const char* kFollow = "关注";
  static constexpr const char* kAlertTitle = "预约提示";
  static constexpr const char* kBusyText = "你已经有在申请的预约了";
  static constexpr const char* kFollowKey = "guanZhuAllSortView";
  static constexpr const char* kLocationKey = "locationAllSortView";
  static constexpr const char* kBookedKey = "locationYuYueSuceessAndFail";
  static constexpr const char* kBoldFont = "TrebuchetMS-Bold";
  // Slot grid tags of slot i of day d: the circle kCircleTag + 50 d + i, inside it the picture,
  // weekday label, time label and grab icon at their own bases.
  static constexpr int64_t kDaySlots = 50;
  static constexpr int64_t kCircleTag = 5000;
  static constexpr int64_t kPictureTag = 5010;
  static constexpr int64_t kWeekdayTag = 5031;
  static constexpr int64_t kTimeTag = 5061;
  static constexpr int64_t kGrabTag = 5091;
  static constexpr double kHeaderHeight = 235;
  static constexpr double kBarHeight = 40;
  static constexpr double kPhotoRowHeight = 125.5;

  ~USAMineViewController() override;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void loadTableView();
  void scrollerAndUIPageControl();
  void scrollerViewData();
  void biaoQianFrame(const std::vector<std::string>& texts);
  static double biaoQianWidth(const std::string& text);
  std::shared_ptr<UIView> segmentControl();
  void buton1ClickAction();
  void buton2ClickAction();
  void picScrollView(const std::shared_ptr<UIScrollView>& scrollView);
  void collectionViewData();
  void dropDownRefresh();
  void pullUpRefresh();
  void guanZhuClick();
  void juBaoAction();
  void setUpFirstVeiw();
  void firstView();
  void hideFirstView();
  // "周日" for 1 ... "周五" for 6, "周六" for any other value.
  static std::string weekDate(const nlohmann::json& weeky);
  // A tap on the circle of slot `index` of day `day`.
  void tapAction(size_t day, size_t index);
  // The replies of the slot and the profile requests, as they arrive.
  void readSlots(const std::string& bytes);
  void readProfile(const std::string& bytes);
  // Marks the booked slot of {"locationYuYueSuceessAndFail": {"section", "row"}} as taken.
  void markBooked(const nlohmann::json& dic);

  // The grid's height S (the sum of the days with slots), and the row's content height.
  double slotGridSum() const;
  double rowHeight() const;
  // The photo grid's height: truncate(125.5 x rows).
  double photoGridHeight() const;

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int64_t section) override;
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView,
                                                          int64_t section) override;
  // UICollectionViewDataSource
  int64_t collectionViewNumberOfItemsInSection(UICollectionView& collectionView,
                                               int64_t section) override;
  std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
      UICollectionView& collectionView, const NSIndexPath& indexPath) override;
  // UICollectionViewDelegate
  void collectionViewDidSelectItemAtIndexPath(UICollectionView& collectionView,
                                              const NSIndexPath& indexPath) override;
  // UIScrollViewDelegate
  void scrollViewDidScroll(UIScrollView& scrollView) override;
  void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;

  nlohmann::json usaId;
  std::shared_ptr<UserInformation> userInformation;
  std::vector<std::vector<std::shared_ptr<YuYue>>> yuYueArr;
  std::vector<std::shared_ptr<YuYueTime>> labelWenArr;
  std::shared_ptr<UITableView> tableView;
  std::shared_ptr<UIView> bottomView;
  std::function<void(const nlohmann::json&)> yuYueSuccess;

  bool isYuYue = true;
  bool isClickYuYue = false;
  int64_t guanZhuState = 0;
  int64_t guanZhuNum = 0;
  int64_t page = 2;
  std::vector<std::shared_ptr<ShouYe>> collectionArr;
  std::shared_ptr<UICollectionView> collectionView;
  std::shared_ptr<UIView> tableViewHeadView;
  std::shared_ptr<UIScrollView> scrollView;
  std::shared_ptr<UIPageControl> pageControl;
  std::shared_ptr<UIImageView> headPicImageView;
  std::shared_ptr<UILabel> myDesLabel;
  std::shared_ptr<UILabel> guanZhuLabel;
  std::shared_ptr<UIButton> guanZhuButton;
  std::vector<std::shared_ptr<UILabel>> tagLabels;  // label1 ... label5
  std::shared_ptr<UIView> buttonView;
  std::shared_ptr<UIButton> buton1;
  std::shared_ptr<UIButton> button2;
  std::shared_ptr<UIImageView> huaDongLineImageView;

 private:
  void requestSlots();
  void requestProfile();
  void addMenuButton();
  void buildSlotGrid(UIScrollView& rowScrollView);
  void addSlotCircle(size_t day, size_t index, const YuYue& slot, double top);
  void confirmBooking(size_t day, size_t index);
  void bookingAnswered(size_t day, size_t index, const std::string& bytes);
  void chooseTab(bool slots);
  void requestPhotos(int64_t pageNumber, std::function<void(bool, const nlohmann::json&)> done,
                     std::function<void()> failed);
  // The host id of the photo requests: the profile's once it is known, else `usaId`.
  nlohmann::json photoUserId() const;
  void blockHost();
  void moveUnderline(bool slots);
  // The circle of slot (day, index), kept by place: past 50 slots a day tags repeat.
  std::shared_ptr<UIView> circleOf(size_t day, size_t index) const;

  std::weak_ptr<UIScrollView> rowScrollView_;                // the row cell's scroll view
  std::vector<std::vector<std::weak_ptr<UIView>>> circles_;  // by day, then slot
  std::shared_ptr<UIView> headerPages_[2];
  std::map<std::string, double> oldPriceWidths_;  // text -> width, while the grid is built
  // The circles' pictures, looked up once while the grid is built: free, taken, grab.
  std::shared_ptr<UIImage> slotPictures_[3];
};
