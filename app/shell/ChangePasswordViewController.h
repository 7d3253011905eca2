#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"

class UIImageView;
class UILabel;
class UITextField;

// A row of the change-password list: a caption, a password field and a bottom line. Main thread
// only.
class ChangePasswordTableViewCell : public UITableViewCell {
 public:
  ChangePasswordTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);
  void showData(const std::string& caption, const std::string& placeholder);

  std::shared_ptr<UILabel> headImageView;  // the caption
  std::shared_ptr<UITextField> label;      // the field
  std::shared_ptr<UIImageView> lineImageView;
};

// The change of the password, titled "修改密码": the old password, the new one and its
// repetition (secure entry), sent with "确认修改" as "user/updatePassWord.do" when the two new
// ones are equal. The server's message is shown; after a success its "确定" pops the screen.
// Nothing is stored on the phone. Main thread only; create with std::make_shared.
class ChangePasswordViewController : public BaseViewController,
                                     public UITableViewDataSource,
                                     public UITableViewDelegate {
 public:
  static constexpr const char* kCellIdentifier = "zh";
  static constexpr const char* kPath = "user/updatePassWord.do";
  static constexpr const char* kDiffer = "两次输入的密码不同";
  static constexpr int64_t kOldTag = 100;
  static constexpr int64_t kNewTag = 101;
  static constexpr int64_t kRepeatTag = 102;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void sureBtnClick();
  // `texts`: the old password, the new one, its repetition.
  void changePassWord(const std::vector<std::string>& texts);

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;

  std::vector<std::string> _imageArr;
  std::vector<std::string> _nameArr;
  std::shared_ptr<UITableView> _tableView;
};
