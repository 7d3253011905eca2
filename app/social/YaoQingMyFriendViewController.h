#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"

class UIImageView;
class UILabel;

// The row of an invitation service: its picture, its text and a bottom line. Main thread.
class YaoQingMyFriendTableViewCell : public UITableViewCell {
 public:
  YaoQingMyFriendTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

  void showData(const std::string& image, const std::string& text);

  std::shared_ptr<UIImageView> headImageView;
  std::shared_ptr<UILabel> label;
  std::shared_ptr<UIView> lineImageView;
};

// "邀请好友": three rows, WeChat, QQ and Sina Weibo; a tap hands the share client a post of the
// web site's host name (a setting) to that one service, shown over this screen. It reads nothing
// the client answers. Main thread only; create with std::make_shared.
class YaoQingMyFriendViewController : public BaseViewController,
                                      public UITableViewDataSource,
                                      public UITableViewDelegate {
 public:
  static constexpr const char* kTitle = "邀请好友";
  static constexpr const char* kCellIdentifier = "zh";
  static constexpr std::string_view kSiteHostSetting = "app.site_host";
  static constexpr std::string_view kDefaultSiteHost = "www.palvor.com";
  static constexpr std::array<const char*, 3> kImages = {"user_weixin", "user_qq", "user_weibo"};
  static constexpr std::array<const char*, 3> kNames = {"邀请微信好友", "邀请QQ好友",
                                                        "邀请微博好友"};

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;

  std::shared_ptr<UITableView> tableView;
};
