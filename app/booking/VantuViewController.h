#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/BaseObject.h"
#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"

class UIButton;
class UIImage;
class UIImageView;
class UILabel;
class UIScrollView;
namespace platform {
class Timer;
}  // namespace platform

// One host of the booking tab's lists, filled by key from the server's host record.
class VantuModel : public BaseObjectModel<VantuModel> {
 public:
  nlohmann::json userId;       // number
  nlohmann::json nickName;     // text
  nlohmann::json headPic;      // text
  nlohmann::json followCount;  // number
  nlohmann::json place;        // number: free places in the opening, 0 when taken

  static constexpr std::array kProperties = {
      Property{"userId", &VantuModel::userId},   Property{"nickName", &VantuModel::nickName},
      Property{"headPic", &VantuModel::headPic}, Property{"followCount", &VantuModel::followCount},
      Property{"place", &VantuModel::place},
  };
};

// A host card of the booking tab (188 x 192, then a white 24-point gap). It builds its views
// upright; the screen fills them. Main thread only.
class VantuTableViewCell : public UITableViewCell {
 public:
  VantuTableViewCell(UITableViewCellStyle style, const std::string& reuseIdentifier);

  std::shared_ptr<UIView> bgView;
  std::shared_ptr<UIImageView> headImageView;
  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UILabel> nullLabel;
  std::shared_ptr<UIImageView> img;
  std::shared_ptr<UILabel> followLabel;
  std::shared_ptr<UIView> gView;  // the veil over a full card
  std::shared_ptr<UIView> button;
};

// "约老美", the booking tab's root: the hosts of the Monday 22:00 and the Friday 22:00 openings
// in two lists scrolling left to right ("st/queryAllTime.do" states 1 and 2, the hosts with free
// places first, blocked hosts left out), a filter by sex and free places, and an hourglass beside
// the next opening's caption whose popup counts down to it ("st/queryFistClassTime.do"). A card
// opens its host's page. Main thread only; create with std::make_shared.
class VantuViewController : public BaseViewController,
                            public UITableViewDataSource,
                            public UITableViewDelegate {
 public:
  static constexpr const char* kListPath = "st/queryAllTime.do";
  static constexpr const char* kCountdownPath = "st/queryFistClassTime.do";
  static constexpr const char* kMondayCaption = "周一22:00 开放预约";
  static constexpr const char* kFridayCaption = "周五22:00 开放预约";
  static constexpr const char* kNoResultsText = "没有找到相关老美";
  static constexpr const char* kCellIdentifier = "cell";
  static constexpr int64_t kMondayCaptionTag = 80;
  static constexpr int64_t kFridayCaptionTag = 81;
  static constexpr int64_t kHourglassTag = 9999;
  static constexpr double kTickSeconds = 60;

  ~VantuViewController() override;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void shaixuanButtonClick();
  void slButton();
  void singleTap();
  void timeChange();
  // Whether the hourglass marks the Monday opening at weekday `d` (1 Monday ... 7 Sunday), hour h.
  static bool marksMonday(int64_t d, int64_t h);
  // The four digit texts of `seconds`: hours' tens and units, minutes' tens and units.
  static std::vector<std::string> digitsOf(int64_t seconds);

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;

  std::vector<std::shared_ptr<VantuModel>> fakeData1;  // the Monday opening (state 1)
  std::vector<std::shared_ptr<VantuModel>> fakeData2;  // the Friday opening (state 2)
  std::shared_ptr<UITableView> tableView1;
  std::shared_ptr<UITableView> tableView2;
  std::shared_ptr<UIImageView> noHaveImageView;
  std::shared_ptr<UIScrollView> scrollView;
  int64_t chooseSex = 2;
  int64_t chooseYuYue = 0;
  int64_t scTimeLen = 0;
  bool isShow = false;
  std::shared_ptr<platform::Timer> timer;
  std::shared_ptr<UIView> navigarView;
  std::shared_ptr<UIView> vi;
  std::shared_ptr<UIImageView> hours1, hours2, minutes1, minutes2;

 protected:
  using Reply = std::function<void(bool success, const nlohmann::json& rows)>;
  void requestList(int64_t state, int64_t sex, int64_t place, Reply reply);
  // Replaces the list of `state` from a reply's rows: "isOk" then "isNo", blocked hosts left out.
  void fillList(int64_t state, const nlohmann::json& rows, const nlohmann::json& blocked);
  void giveHeader(UITableView& table);
  void showNoResults();
  void hideNoResults();
  void showCountdown();
  void closeCountdown();
  void drawDigits();
  std::vector<std::shared_ptr<VantuModel>>& listOf(const UITableView& table);

  std::shared_ptr<UIButton> hourglass_;
  // The card pictures, loaded once.
  std::shared_ptr<UIImage> placeholder_, followImage_, fullFollowImage_;
  // Counts the countdown requests; the blocks of an earlier one (closed meanwhile) do nothing.
  uint64_t countdownRequest_ = 0;
  uint64_t countdownHandle_ = 0;  // the running countdown request's, for its cancellation
  void cancelCountdownRequest();
};
