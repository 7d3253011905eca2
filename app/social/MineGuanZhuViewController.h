#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"

class UIImageView;
class UILabel;
class UserInformation;

// The row of a followed host: round head picture, nickname, and for a host with a free seat
// the picture "place" right after the name. Main thread.
class MineGuanZhuTableViewCell : public UITableViewCell {
 public:
  MineGuanZhuTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

  // Fills and lays out the row; `nameHeight` is the name's one-line width, `seatImage` the
  // picture beside it (blank for none).
  void showData(const std::string& headPic, const std::string& name, double nameHeight,
                const std::string& seatImage);

  std::shared_ptr<UIImageView> iconImage;
  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UIImageView> messImage;
  std::shared_ptr<UIImageView> lineImageView;
};

// "我的关注": the hosts the signed-in user follows, ten a page from "user/queryAttByChinaUser.do",
// blocked users left out. The first page loads once when the view loads; a pull-down reloads it
// (the table empties at once), a pull-up adds the next page. A tap opens the host's page. Main
// thread only; create with std::make_shared.
class MineGuanZhuViewController : public BaseViewController,
                                  public UITableViewDataSource,
                                  public UITableViewDelegate {
 public:
  static constexpr const char* kTitle = "我的关注";
  static constexpr const char* kPath = "user/queryAttByChinaUser.do";
  static constexpr int64_t kPageSize = 10;
  static constexpr const char* kNothingText = "～～什么都没有\n快点去关注喜欢的老美吧";
  static constexpr const char* kCellIdentifier = "ta";
  static constexpr const char* kSeatImage = "place";

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // Installs a fresh pull-down header and pull-up footer.
  void viewDidAppear(bool animated) override;

  void tableViewData();
  void dropDownRefresh();
  void pullUpRefresh();

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView,
                                                          int64_t section) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;

  std::shared_ptr<UITableView> tableView;
  std::vector<std::shared_ptr<UserInformation>> imageArr;
  int64_t page = 1;

 protected:
  void loadTableView();
  // Appends the rows of a page, leaving out blocked users.
  void readRows(const nlohmann::json& rows);

 private:
  // Requests page `number`; `answered` hears whether the reply said success (after its rows
  // were appended), `failed` a transport failure.
  void request(int64_t number, std::function<void(bool success)> answered,
               std::function<void()> failed);
};
