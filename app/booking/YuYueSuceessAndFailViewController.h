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

class UIButton;
class UIImageView;
class YuYueDingDan;

// One conversation topic: a first-level topic (a section of the topic list) or a second-level one
// (a tag of an open section). Filled by key from the server's topic record.
class ReservationTopic : public BaseObjectModel<ReservationTopic> {
 public:
  nlohmann::json themeId;     // number
  nlohmann::json themeName;   // text
  nlohmann::json fatherId;    // number
  nlohmann::json themeName1;  // text, a second line under a first-level topic

  static constexpr std::array kProperties = {
      Property{"themeId", &ReservationTopic::themeId},
      Property{"themeName", &ReservationTopic::themeName},
      Property{"fatherId", &ReservationTopic::fatherId},
      Property{"themeName1", &ReservationTopic::themeName1},
  };
};

// The page the host page pushes after a booking request. Success face ("预约成功"): the topics in
// two levels, first-level ones as sections opening one at a time, the open one's second-level
// topics as wrapping tags; "确定" saves the chosen topic in the order and opens the short-note
// exchange. Failure face ("预约失败"): the slot was taken; a picture, a text and "返回".
// On every disappearance it sets the reload flags 1 and 2 and calls `yuYueSuccess` (when set)
// with {"locationYuYueSuceessAndFail": selectLocation}, or {} without a location.
// Main thread only; create with std::make_shared.
class YuYueSuceessAndFailViewController : public BaseViewController,
                                          public UITableViewDataSource,
                                          public UITableViewDelegate {
 public:
  static constexpr const char* kQueryAllPath = "theme/queryAll.do";
  static constexpr const char* kQueryByFatherPath = "theme/queryByFather.do";
  static constexpr const char* kUpdateThemePath = "order/updateOrderTheme.do";
  static constexpr const char* kNoChildren = "没有查到";
  static constexpr const char* kFailText = "哎呀，手慢了一步，老美被抢走了重新去预约别的老美吧";
  static constexpr const char* kLocationKey = "locationYuYueSuceessAndFail";
  static constexpr int64_t kSectionTag = 100;
  static constexpr int64_t kTagTag = 1000;
  static constexpr int64_t kArrowTag = 22;
  static constexpr double kTagLineEnd = 345;
  static constexpr double kTagLineStep = 43;

  // Set by the creator before the push.
  bool isSuccess = false;
  std::function<void(const nlohmann::json&)> yuYueSuccess;
  nlohmann::json stutiId;                   // the booked slot (not read)
  nlohmann::json chatPeopleId;              // the host's user id
  nlohmann::json chatPeopleName;            // the host's nickname
  std::shared_ptr<YuYueDingDan> yuYueDian;  // the new order
  // selectLocation (of the base): the booked slot, section its day, row its place.

  ~YuYueSuceessAndFailViewController() override;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void rightBarClick();
  void buttonClick(UIButton& sender);
  void tagButtonClick(UIButton& sender);
  void backClicButton0();
  void queryAll();

  // UITableViewDataSource
  int64_t numberOfSectionsInTableView(UITableView& tableView) override;
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int64_t section) override;
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView,
                                                          int64_t section) override;

  // The tags' frames of a tag row: widths from the names, wrapping before x 345 (scaled).
  static std::vector<CGRect> tagFrames(const std::vector<std::string>& names);

  std::vector<std::shared_ptr<ReservationTopic>> firstArray;
  std::vector<std::shared_ptr<ReservationTopic>> dataArray;
  std::vector<bool> isOpen;  // by section; grows with firstArray
  int64_t clickWho = -1;
  int64_t clickRows = -1;
  std::shared_ptr<UITableView> tableView;
  std::shared_ptr<UIImageView> imageView;
  std::shared_ptr<UIButton> button;
  std::string yuYueFailStr;

 protected:
  void buildTable();
  void buildFailFace();
  void openSection(int64_t section, const nlohmann::json& reply);
  void pushXiaoZhiTiao();
  // The first-level topic "确定" saves when no tag is chosen (remembered even when closed).
  std::shared_ptr<ReservationTopic> chosenTopic() const;
};
