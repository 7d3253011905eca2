#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"

class UIButton;
class UIImageView;
class UILabel;

// The row of a blocked user: round head picture, name and the blue button "解除". Main thread.
class HMDTableViewCell : public UITableViewCell {
 public:
  HMDTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

  std::shared_ptr<UIImageView> headImage;
  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UIButton> cancelButton;
  std::shared_ptr<UIView> line;
};

// "黑名单": the users blocked on this phone, as the blocked-user list holds them when the view
// loads, each with "解除" to release it. Nothing goes to the server. Main thread only; create
// with std::make_shared.
class HMDViewController : public BaseViewController,
                          public UITableViewDataSource,
                          public UITableViewDelegate {
 public:
  static constexpr const char* kTitle = "黑名单";
  static constexpr const char* kCellIdentifier = "t";
  static constexpr const char* kReleaseTitle = "解除";
  static constexpr int64_t kButtonTag = 1000;

  // UIViewController
  void viewDidLoad() override;

  // Releases the user of the button's row (its tag - 1000).
  void cancelButtonClick(UIButton& sender);

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;

  // One row per blocked user: [nickname, head picture address, user id text].
  std::vector<nlohmann::json> dataArray;
  std::shared_ptr<UITableView> tableView;
};
