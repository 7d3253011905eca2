#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/BaseViewController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextView.h"

class ChartCellFrame;
class UIButton;
class UILabel;
class UITextView;
namespace platform {
struct Notification;
}  // namespace platform

// The short notes one user and one host exchange about a booking order before their chat, as
// bubbles oldest first. Notes are written in turns: after the user's own note the screen waits
// for the other side's, which arrives as the "xiaozhitiao" notification of a pushed note. It
// loads the order's total and newest page (and the page before it when the newest holds fewer
// than five notes), then builds a hint, the table and the input bar. Notes hold no Chinese
// characters and at most 140 characters; the booking's only note, when it is the user's own,
// is followed by one more only after a confirmation. Back tells the server the notes were seen.
// Main thread only; create with std::make_shared and set the entry properties before loading.
class XiaoZhiTiaoViewController : public BaseViewController,
                                  public UITableViewDataSource,
                                  public UITableViewDelegate,
                                  public UITextViewDelegate {
 public:
  static constexpr const char* kTotalPath = "paper/queryPaperByOrderId.do";
  static constexpr const char* kPagePath = "paper/queryPage.do";
  static constexpr const char* kSavePath = "paper/save.do";
  static constexpr const char* kSeenPath = "mess/seenMesss.do";
  static constexpr int64_t kPageSize = 10;
  static constexpr int64_t kSeenType = 2;
  static constexpr size_t kMaxLength = 140;  // UTF-16 units
  static constexpr const char* kCellIdentifier = "chart";
  static constexpr const char* kHintFormat = "你已成功预约%@\n先给ta发送一张小纸条提前打招呼吧";
  static constexpr const char* kWaitText = "老美还没有回复\n不可以再发哦!";
  static constexpr const char* kChineseText = "不要输入中文哦！输入英文可以更好的跟老美沟通！";
  static constexpr const char* kConfirmText =
      "确定要发送这条小纸条吗？发送后要等到老美回复才能发送下一条哦！";
  static constexpr double kBarHeight = 49;
  static constexpr int64_t kTextViewTag = 200;  // the input's text view

  ~XiaoZhiTiaoViewController() override;

  // Entry properties.
  nlohmann::json orderId;
  nlohmann::json chatId;
  std::string nickName;
  bool isBackUSAMine = false;

  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void getDataArray();
  void getData();
  void createTableViewAndCommentView();
  void headerRefreshing();
  void sendClick1Button();
  void sendXiaoZhiTiao();
  void getXiaoZhiTiaoData(const platform::Notification& notification);
  void keyboardUp(const platform::Notification& notification);
  void keyboardDown(const platform::Notification& notification);
  void backClickAction1();
  // The input bar back to one line, at the bottom.
  void resetInputBar();

  // UITableViewDataSource
  int64_t tableViewNumberOfRowsInSection(UITableView& tableView, int64_t section) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // UITableViewDelegate
  CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView,
                                           const NSIndexPath& indexPath) override;
  void scrollViewWillBeginDragging(UIScrollView& scrollView) override;
  // UITextViewDelegate
  void textViewDidBeginEditing(UITextView& textView) override;
  bool textViewShouldChangeTextInRange(UITextView& textView, NSRange range,
                                       const std::string& text) override;
  void textViewDidChange(UITextView& textView) override;

  // The rows, oldest first.
  std::vector<std::shared_ptr<ChartCellFrame>> tableViewArr;
  int64_t page = 0;
  int64_t allDataYe = 0;
  bool sendCanHuiFu = false;
  bool saving() const { return saving_; }

  std::shared_ptr<UILabel> hintLabel;
  std::shared_ptr<UITableView> tableView;
  std::shared_ptr<UIView> vi;
  std::shared_ptr<UITextView> textField;
  std::shared_ptr<UIButton> biaoQingButton;

  // The bubble row of a note dictionary: its own side when its "sender" is the signed-in user.
  static std::shared_ptr<ChartCellFrame> frameOfNote(const nlohmann::json& note, int64_t userId);
  // The bubble rows of a page's notes.
  std::vector<std::shared_ptr<ChartCellFrame>> framesOf(const nlohmann::json& rows);

 private:
  void requestPage(int64_t number, std::function<void(const nlohmann::json& rows)> succeeded,
                   std::function<void()> ended);
  // The rows of the page before the oldest held, put before them.
  void prependOlder(const nlohmann::json& rows);
  void scrollToLastRow(bool animated);
  void endEditing();

  bool built_ = false;
  bool saving_ = false;
  double keyboardHeight_ = 0;
};
