#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"

class UIButton;
class UIImageView;
class UILabel;

// A row of the account-security list: an icon (social rows), a title, a button (all rows but
// the password row) and a bottom line. Main thread only.
class ZhangHaoSeriutyTableViewCell : public UITableViewCell {
 public:
  ZhangHaoSeriutyTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);
  // Lays the row out and fills it with the icon `image` (unused for first-section rows) and
  // `text`.
  void showData(const std::string& image, const std::string& text);

  bool isFirst = false;
  bool isSecondRow = false;
  std::shared_ptr<UIImageView> headImageView;
  std::shared_ptr<UILabel> label;
  std::shared_ptr<UIButton> button;
  std::shared_ptr<UIImageView> lineImageView;
};

// Account security, titled "账号安全": "手机号码" with "更改" (the change of the phone number),
// "修改密码" (the change of the password), and the WeChat, QQ and Weibo rows whose buttons bind
// ("绑定") the service's account through the social client and "user/otherBind.do", or unbind
// ("解绑") it through "user/unOtherBind.do". A row is bound while its key ("weChatKey", "qqKey",
// "sina") is stored. Main thread only; create with std::make_shared.
class ZhangHaoSeriutyViewController : public BaseViewController,
                                      public UITableViewDataSource,
                                      public UITableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "zh";
  static constexpr const char* kBindPath = "user/otherBind.do";
  static constexpr const char* kUnbindPath = "user/unOtherBind.do";
  static constexpr int64_t kPhoneTag = 99;
  static constexpr int64_t kWeChatTag = 101;
  static constexpr int64_t kQQTag = 102;
  static constexpr int64_t kSinaTag = 103;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void tableViewData();
  void buttonClickAction(UIButton& sender);

  // UITableViewDataSource
  int64_t numberOfSectionsInTableView(UITableView& tableView) override;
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

  std::vector<std::string> _nameArr;
  std::vector<std::string> _imageArr;
  std::vector<bool> _buttonChangeArr;  // by button tag - 100: true while the button binds
  std::shared_ptr<UITableView> _tableView;

 private:
  void bind(const std::shared_ptr<UIButton>& button);
  void unbind(const std::shared_ptr<UIButton>& button);
};
