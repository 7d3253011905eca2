#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"

class MessageXiaoZhiTiao;
class UIImageView;
class UILabel;
class XiaoZhiTiaoChat;

// One conversation row: the other side's picture and name, the time of the newest note, and a
// red dot while the conversation holds an unseen note.
class XiaoZhiTiaoTableViewCell : public UITableViewCell {
 public:
  XiaoZhiTiaoTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

  void setIsYellowPiont(bool shows) { isYellowPiont = shows; }
  // Lays the row out and fills it; the dot follows `isYellowPiont`.
  void showData(const nlohmann::json& headPic, const std::string& name, const std::string& time,
                const std::string& huifu);

  std::shared_ptr<UIImageView> headerImageView;
  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UILabel> timeLabel;
  std::shared_ptr<UILabel> huifuLabel;
  std::shared_ptr<UIImageView> yellowPiontImage;
  bool isYellowPiont = false;
};

// The message centre's "小纸条" page: the signed-in user's short-note conversations, ten a page,
// reloaded from the first page each time it comes on screen (and by a pull-down), further pages
// by a pull-up. A tap opens the exchange of the conversation's newest note. Main thread only;
// create with std::make_shared.
class NotesViewController : public BaseViewController,
                            public UITableViewDataSource,
                            public UITableViewDelegate {
 public:
  static constexpr const char* kPath = "paper/queryPageChinaPaperItems.do";
  static constexpr int64_t kPageSize = 10;
  static constexpr const char* kNothingText = "没有收到老美的小纸条哦\n赶快去预约老美陪练口语吧";
  static constexpr const char* kCellIdentifier = "tab2";

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void headerRefreshing2();
  void footerRefreshing2();

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(UITableView& tableView,
                                        const NSIndexPath& indexPath) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;

  std::shared_ptr<UITableView> tableView2;
  // In step: row i's conversation and its newest note (empty when the row had none).
  std::vector<std::shared_ptr<MessageXiaoZhiTiao>> tableView2Arr1;
  std::vector<std::shared_ptr<XiaoZhiTiaoChat>> tableView2Arr2;
  int64_t page2 = 1;
  // The message centre, through whose navigation controller this page pushes.
  std::weak_ptr<UIViewController> controllerView;

  // Appends a page's rows to both lists.
  void appendRows(const nlohmann::json& rows);
};
