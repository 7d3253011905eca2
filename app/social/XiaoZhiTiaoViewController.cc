/*
 * Runs the exchange of short notes about one order, laid out like a chat with the newest note at
 * the bottom. Opening it first asks for the total and the last note, from which come the last
 * page's number and whether the user must wait for an answer. Pages then load backwards, older
 * ones going in front, and the table and input bar are built only once the first rows are in. From
 * there tableViewArr grows at the end through sent notes and pushed ones, and at the front through
 * pull-downs. sendCanHuiFu enforces turns: sending sets it, and a note from the other side clears
 * it.
 */
#include "app/social/XiaoZhiTiaoViewController.h"

#include <cmath>

#include "app/feed/FeedValues.h"
#include "app/shell/AppScreens.h"
#include "app/shell/Helper.h"
#include "app/shell/MJDIYHeader.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/UIViewChangeFrame.h"
#include "app/social/ChartCell.h"
#include "app/social/XiaoZhiTiaoChat.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/KeyboardManager.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

constexpr double kTopHeight = 64;
constexpr double kTextViewHeight = 37;
constexpr double kMaxTextViewHeight = 58;
constexpr double kMinTextViewHeight = 30;
const UIColor kBackground(0.95, 0.95, 0.95, 1);

// Two ids alike as the server's numbers (or texts of them).
bool sameId(const nlohmann::json& a, const nlohmann::json& b) {
  // A missing id matches nothing, not even another missing one; otherwise a push without an order
  // id could pass for this order.
  if (a.is_null() || b.is_null()) return false;
  // The text comparison accepts a number against its text form, such as 12 and "12". The numeric
  // one is a second chance and skips 0, so that 0 on both sides does not count as a match there.
  return feed::textOf(a) == feed::textOf(b) ||
         (feed::integerOf(a) != 0 && feed::integerOf(a) == feed::integerOf(b));
}

// The note's keys the exchange keeps of a reply row or a push payload.
nlohmann::json noteDictionary(const nlohmann::json& dict) {
  // Copies only the listed keys that are present, so absent ones stay absent. Input that is not an
  // object gives an empty object instead of a throw.
  nlohmann::json note = nlohmann::json::object();
  if (!dict.is_object()) return note;
  for (const char* key : {"paperId", "sender", "paperContent", "revicer", "orderId"}) {
    if (dict.contains(key)) note[key] = dict[key];
  }
  return note;
}

}  // namespace

XiaoZhiTiaoViewController::~XiaoZhiTiaoViewController() {
  // The observer is registered with this raw pointer as its key, so it has to be removed under the
  // same key before the address becomes invalid.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Builds the layout object for one row, for loaded and pushed notes alike. Type 1 marks the user's
// own note and 0 the other side's. A user id of 0 makes no note the user's own, even when the
// sender also reads as 0.
std::shared_ptr<ChartCellFrame> XiaoZhiTiaoViewController::frameOfNote(const nlohmann::json& note,
                                                                       int64_t userId) {
  auto chat = XiaoZhiTiaoChat::objectWithDictionary(noteDictionary(note));
  auto message = std::make_shared<ChartMessage>();
  message->messageType = feed::integerOf(chat->sender) == userId && userId != 0 ? 1 : 0;
  message->content = feed::textOf(chat->paperContent);
  auto frame = std::make_shared<ChartCellFrame>();
  frame->setChartMessage(std::move(message));
  return frame;
}

// Keeps the server's order and skips rows that are not objects, so the result may be shorter than
// the page. The user id is read once for the whole page.
std::vector<std::shared_ptr<ChartCellFrame>> XiaoZhiTiaoViewController::framesOf(
    const nlohmann::json& rows) {
  std::vector<std::shared_ptr<ChartCellFrame>> frames;
  if (!rows.is_array()) return frames;
  const int64_t userId = feed::integerOf(inquireUserId());
  for (const nlohmann::json& row : rows) {
    if (row.is_object()) frames.push_back(frameOfNote(row, userId));
  }
  return frames;
}

void XiaoZhiTiaoViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  view()->backgroundColor = kBackground;
  titleLabel->setText(nickName);
  std::weak_ptr<XiaoZhiTiaoViewController> weak = sharedAs<XiaoZhiTiaoViewController>();
  auto back = std::make_shared<UIBarButtonItem>(
      UIImage::imageNamed("back")->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate),
      UIBarButtonItemStylePlain, [weak](UIBarButtonItem&) {
        if (auto self = weak.lock()) self->backClickAction1();
      });
  back->tintColor = UIColor::blackColor();
  back->imageInsets = UIEdgeInsetsMake(0, -10, 0, 10);
  navigationItem()->setLeftBarButtonItem(back);
  // Has to happen before the requests below, whose replies append to this list.
  tableViewArr.clear();

  const int64_t userId = feed::integerOf(inquireUserId());
  PostDataRequest::sharedInstance().postDataRequest(
      kTotalPath, {{"orderId", orderId}},
      [weak, userId](const std::string& bytes) {
        auto self = weak.lock();
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        if (!self || !reply || !reply->success) return;
        self->allDataYe = reply->total.value_or(0);
        // Pages hold ten notes, oldest first, so this is the number of the last one: 25 notes give
        // 24 / 10 + 1 = 3, and 20 give 19 / 10 + 1 = 2. A total of 0 gives -1 / 10 + 1 = 1,
        // because integer division drops the fraction, so an exchange without notes still asks for
        // page 1 and gets its input bar.
        self->page = (self->allDataYe - 1) / 10 + 1;
        if (self->page >= 1) self->getDataArray();
        // For this path the rows value is a single object, the latest note, not an array. Other
        // shapes become null and leave the user free to write.
        const nlohmann::json last = reply->rows.is_object() ? reply->rows : nlohmann::json();
        self->sendCanHuiFu = last.is_object() && userId != 0 &&
                             feed::integerOf(last.value("sender", nlohmann::json())) == userId;
        // With a single note in the exchange the user may write whoever sent it; sendClick1Button
        // asks for confirmation in that case instead.
        if (self->allDataYe == 1) self->sendCanHuiFu = false;
      },
      nullptr);
}

// Shared path for loading a page of notes. succeeded runs only for a successful reply, while
// ended, which may be null, runs after each outcome as long as the screen is alive. The page
// counter is left to the callers, so a failed request does not move it and the same page can be
// asked for again.
void XiaoZhiTiaoViewController::requestPage(
    int64_t number, std::function<void(const nlohmann::json& rows)> succeeded,
    std::function<void()> ended) {
  std::weak_ptr<XiaoZhiTiaoViewController> weak = sharedAs<XiaoZhiTiaoViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kPagePath, {{"orderId", orderId}, {"page", number}, {"pageSize", kPageSize}},
      [weak, succeeded, ended](const std::string& bytes) {
        // succeeded is called right after this check, and the callbacks passed in rely on it: they
        // lock the screen again and use it without testing for null.
        if (!weak.lock()) return;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        if (reply && reply->success) succeeded(reply->rows);
        if (ended) ended();
      },
      [weak, ended](const platform::HTTPError&) {
        if (weak.lock() && ended) ended();
      });
}

// Loads the last page, then either builds the screen or fetches one more page first, so that it
// does not open on just a few notes.
void XiaoZhiTiaoViewController::getDataArray() {
  std::weak_ptr<XiaoZhiTiaoViewController> weak = sharedAs<XiaoZhiTiaoViewController>();
  requestPage(
      page,
      [weak](const nlohmann::json& rows) {
        auto self = weak.lock();
        for (auto& frame : self->framesOf(rows)) self->tableViewArr.push_back(std::move(frame));
        --self->page;
        // Up to 10 notes fit on one page, and five or more on the last page are enough to start
        // with. For 25 notes, 25 % 10 = 5 builds at once; for 23 the last page holds 3, so page 2
        // is loaded as well. A full last page gives 0, so 20 notes also load both pages.
        if (self->allDataYe < 11 || self->allDataYe % 10 > 4) {
          self->createTableViewAndCommentView();
          self->scrollToLastRow(false);
        } else {
          self->getData();
        }
      },
      nullptr);
}

// Puts an older page in front as a block, which keeps the notes in order within the page and ahead
// of those held. The counter then points at the next older page and drops to 0 once page 1 is in.
void XiaoZhiTiaoViewController::prependOlder(const nlohmann::json& rows) {
  auto older = framesOf(rows);
  tableViewArr.insert(tableViewArr.begin(), older.begin(), older.end());
  --page;
}

// Reached only with 11 notes or more, where the last page is at least 2; after the decrement in
// getDataArray, page is therefore still 1 or higher.
void XiaoZhiTiaoViewController::getData() {
  std::weak_ptr<XiaoZhiTiaoViewController> weak = sharedAs<XiaoZhiTiaoViewController>();
  requestPage(
      page,
      [weak](const nlohmann::json& rows) {
        auto self = weak.lock();
        self->prependOlder(rows);
        self->createTableViewAndCommentView();
        self->scrollToLastRow(false);
      },
      nullptr);
}

void XiaoZhiTiaoViewController::scrollToLastRow(bool animated) {
  // Without this check an empty list would ask the table for row -1.
  if (!tableView || tableViewArr.empty()) return;
  tableView->scrollToRowAtIndexPath(NSIndexPath{0, static_cast<int64_t>(tableViewArr.size()) - 1},
                                    UITableViewScrollPositionBottom, animated);
}

// Creates the hint, the table and the input bar once. A later call only reloads the rows, so views
// and the push observer are not added twice.
void XiaoZhiTiaoViewController::createTableViewAndCommentView() {
  if (built_) {
    tableView->reloadData();
    return;
  }
  built_ = true;
  const double s = BaseViewController::s();
  const CGSize size = view()->bounds().size;
  // The hint fills the band between the top and the table: a 10 gap, 40 of label and another 10,
  // all scaled, add up to the 60 * s at which the table starts.
  hintLabel = std::make_shared<UILabel>(
      CGRectMake(10 * s, kTopHeight + 10 * s, size.width - 20 * s, 40 * s));
  hintLabel->layer().cornerRadius = 6 * s;
  hintLabel->setClipsToBounds(true);
  hintLabel->backgroundColor = Helper::colorWithHexString("#D6D6D6", 1);
  hintLabel->textColor = UIColor::whiteColor();
  hintLabel->textAlignment = NSTextAlignmentCenter;
  hintLabel->font = UIFont::systemFontOfSize(14 * s);
  hintLabel->numberOfLines = 0;
  hintLabel->setText(platform::StringFormat::stringWithFormat(kHintFormat, nickName));
  view()->addSubview(hintLabel);

  // The start offset is also subtracted from the height, so the table ends exactly where the input
  // bar begins.
  tableView =
      std::make_shared<UITableView>(CGRectMake(0, kTopHeight + 60 * s, size.width,
                                               size.height - kBarHeight - kTopHeight - 60 * s),
                                    UITableViewStylePlain);
  tableView->backgroundColor = kBackground;
  tableView->separatorStyle = UITableViewCellSeparatorStyleNone;
  tableView->setDataSource(sharedAs<XiaoZhiTiaoViewController>());
  tableView->setDelegate(sharedAs<XiaoZhiTiaoViewController>());
  tableView->registerClass<ChartCell>(kCellIdentifier);
  view()->addSubview(tableView);
  UIScrollViewMJRefresh::setMj_header(
      *tableView, MJRefreshHeader::headerWithRefreshingTarget<MJDIYHeader>(
                      weakAction(&XiaoZhiTiaoViewController::headerRefreshing)));
  scrollToLastRow(true);

  vi = std::make_shared<UIView>(CGRectMake(0, size.height - kBarHeight, size.width, kBarHeight));
  vi->backgroundColor = UIColor::whiteColor();
  auto line = std::make_shared<UIView>(CGRectMake(0, 0, size.width, 1));
  line->backgroundColor = UIColor(0.85, 0.85, 0.86, 1);
  vi->addSubview(line);
  textField = std::make_shared<UITextView>(CGRectMake(8, 6, 299 * s, kTextViewHeight));
  textField->setFont(UIFont::systemFontOfSize(18 * s));
  textField->layer().cornerRadius = 5;
  textField->layer().borderWidth = 1.5;
  textField->layer().borderColor = UIColor(0.8, 0.8, 0.8, 1);
  textField->keyboardType = UIKeyboardTypeDefault;
  textField->returnKeyType = UIReturnKeySend;
  textField->tag = kTextViewTag;
  textField->setDelegate(sharedAs<XiaoZhiTiaoViewController>());
  vi->addSubview(textField);
  const CGRect field = textField->frame();
  biaoQingButton = std::make_shared<UIButton>(
      CGRectMake(CGRectGetMaxX(field) + 10 * s, field.origin.y, 50 * s, field.size.height));
  biaoQingButton->layer().cornerRadius = 5 * s;
  biaoQingButton->setClipsToBounds(true);
  biaoQingButton->setTitle("发送", UIControlStateNormal);
  biaoQingButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  biaoQingButton->titleLabel()->font = UIFont::systemFontOfSize(15 * s);
  biaoQingButton->setBackgroundImage(UIImage::imageNamed("blue_bg"), UIControlStateNormal);
  biaoQingButton->addTarget(weakAction(&XiaoZhiTiaoViewController::sendClick1Button),
                            UIControlEventTouchUpInside);
  vi->addSubview(biaoQingButton);
  view()->addSubview(vi);

  // Registered last, so pushed notes arrive only when there is a table to show them. The block
  // holds the screen weakly because the center keeps the block until the destructor removes it.
  std::weak_ptr<XiaoZhiTiaoViewController> weak = sharedAs<XiaoZhiTiaoViewController>();
  platform::NotificationCenter::defaultCenter().addObserver(
      this,
      [weak](const platform::Notification& notification) {
        if (auto self = weak.lock()) self->getXiaoZhiTiaoData(notification);
      },
      "xiaozhitiao");
}

void XiaoZhiTiaoViewController::headerRefreshing() {
  auto endHeader =
      [weak = std::weak_ptr<XiaoZhiTiaoViewController>(sharedAs<XiaoZhiTiaoViewController>())] {
        if (auto self = weak.lock())
          UIScrollViewMJRefresh::mj_header(*self->tableView)->endRefreshing();
      };
  // The oldest page is held already: there is no page before it to ask for.
  if (page < 1) {
    endHeader();
    return;
  }
  std::weak_ptr<XiaoZhiTiaoViewController> weak = sharedAs<XiaoZhiTiaoViewController>();
  requestPage(
      page,
      [weak](const nlohmann::json& rows) {
        auto self = weak.lock();
        self->prependOlder(rows);
        self->tableView->reloadData();
      },
      endHeader);
}

void XiaoZhiTiaoViewController::endEditing() { view()->endEditing(true); }

// Puts the bar back at the bottom at its normal height, undoing the growth from textViewDidChange
// and any lift for the keyboard. It leaves the text alone, and does nothing before the bar exists.
void XiaoZhiTiaoViewController::resetInputBar() {
  if (!vi) return;
  UIViewChangeFrame::changeFrameY(*vi, view()->bounds().size.height - kBarHeight);
  UIViewChangeFrame::changeHeight(*vi, kBarHeight);
  UIViewChangeFrame::changeHeight(*textField, kTextViewHeight);
}

// Decides whether a note may go out, for both the button and the return key. The checks run in
// order: a save under way, blank text, the other side's turn, refused text, and last the
// confirmation for an exchange of one note.
void XiaoZhiTiaoViewController::sendClick1Button() {
  if (!textField) return;
  const std::string text = textField->text();
  // One save at a time, whichever of the button and the return key asks.
  if (saving_) return;
  // Blank text is dropped silently only when it is the user's turn; while waiting for an answer,
  // even a blank attempt gets the wait notice.
  if (Helper::isBlankString(text) && !sendCanHuiFu) return;
  if (sendCanHuiFu) {
    resetInputBar();
    endEditing();
    (std::make_shared<MyAlertView>("提示", kWaitText, std::nullopt, "确定"))->show();
    return;
  }
  if (Helper::testChineseIsTrue(text)) {
    (std::make_shared<MyAlertView>("提示", kChineseText, std::nullopt, "确定"))->show();
    resetInputBar();
    endEditing();
    return;
  }
  if (allDataYe != 1) {
    sendXiaoZhiTiao();
    return;
  }
  // Closing the keyboard does not empty the field, which matters because sendXiaoZhiTiao reads the
  // text only after the user confirms.
  resetInputBar();
  endEditing();
  auto alert = std::make_shared<MyAlertView>("提示", kConfirmText, "取消", "确定");
  std::weak_ptr<XiaoZhiTiaoViewController> weak = sharedAs<XiaoZhiTiaoViewController>();
  alert->setBtnClickCallBack([weak] {
    // saving_ is tested again because time passes between showing the alert and the tap.
    if (auto self = weak.lock(); self && !self->saving_) self->sendXiaoZhiTiao();
  });
  alert->show();
}

// Posts the field's text as a note to chatId. Callers must have checked saving_ already, since it
// is set here without a test; both the reply and the error handler clear it.
void XiaoZhiTiaoViewController::sendXiaoZhiTiao() {
  saving_ = true;
  biaoQingButton->setEnabled(false);
  const std::string text = textField->text();
  std::weak_ptr<XiaoZhiTiaoViewController> weak = sharedAs<XiaoZhiTiaoViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kSavePath,
      {{"sender", inquireUserId()},
       {"paperContent", text},
       {"revicer", chatId},
       {"orderId", orderId}},
      [weak](const std::string& bytes) {
        auto self = weak.lock();
        if (!self) return;
        self->saving_ = false;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        if (reply && reply->success) {
          self->biaoQingButton->setEnabled(true);
          // The user's note is now the latest one, so further sending is blocked until
          // getXiaoZhiTiaoData takes in an answer.
          self->sendCanHuiFu = true;
          auto message = std::make_shared<ChartMessage>();
          message->messageType = 1;
          message->content = self->textField->text();
          auto frame = std::make_shared<ChartCellFrame>();
          frame->setChartMessage(std::move(message));
          // The list must grow before the table is told of the insertion, because the table
          // compares its new row count with the rows inserted. The new row's index is the size
          // after the push less one.
          self->tableViewArr.push_back(std::move(frame));
          self->tableView->insertRowsAtIndexPaths(
              {NSIndexPath{0, static_cast<int64_t>(self->tableViewArr.size()) - 1}},
              UITableViewRowAnimationBottom);
          self->scrollToLastRow(true);
        }
        self->textField->setText("");
        self->resetInputBar();
        self->endEditing();
      },
      [weak](const platform::HTTPError&) {
        if (auto self = weak.lock()) self->saving_ = false;
      });
}

// Adds a pushed note to the open exchange. Values in userInfo that do not hold JSON are left out,
// so a payload without a usable order id or sender fails the match below and is ignored.
void XiaoZhiTiaoViewController::getXiaoZhiTiaoData(const platform::Notification& notification) {
  nlohmann::json note = nlohmann::json::object();
  for (const auto& [key, value] : notification.userInfo) {
    if (const auto* json = std::any_cast<nlohmann::json>(&value)) note[key] = *json;
  }
  // Only the other side's note of this order joins the exchange.
  if (!sameId(note.value("orderId", nlohmann::json()), orderId) ||
      !sameId(note.value("sender", nlohmann::json()), chatId)) {
    return;
  }
  tableViewArr.push_back(frameOfNote(note, feed::integerOf(inquireUserId())));
  // The other side has answered, so it is the user's turn again.
  sendCanHuiFu = false;
  if (!tableView) return;
  tableView->reloadData();
  scrollToLastRow(true);
}

void XiaoZhiTiaoViewController::keyboardUp(const platform::Notification& notification) {
  // The height is cut to a whole number and stored, so that keyboardDown passes the same value to
  // undo the lift.
  keyboardHeight_ = std::trunc(keyboardHeight(notification));
  if (!vi || !tableView) return;
  liftForKeyboard(vi, tableView, kBarHeight, keyboardHeight_, 10 * BaseViewController::s());
  scrollToLastRow(true);
}

void XiaoZhiTiaoViewController::keyboardDown(const platform::Notification& /*notification*/) {
  if (!vi || !tableView) return;
  dropAfterKeyboard(vi, tableView, kBarHeight, keyboardHeight_, 10 * BaseViewController::s());
}

// Reports the order's notes as seen and leaves without waiting: the request has no callbacks, so
// its outcome changes nothing here.
void XiaoZhiTiaoViewController::backClickAction1() {
  PostDataRequest::sharedInstance().postDataRequest(
      kSeenPath, {{"userId", inquireUserId()}, {"type", kSeenType}, {"messId", orderId}}, nullptr,
      nullptr);
  auto navigation = navigationController();
  if (!navigation) return;
  // Goes back to the host page screen nearest the root, skipping whatever lies between. If the
  // stack holds none, the loop falls through to an ordinary one-step pop.
  if (isBackUSAMine) {
    for (const auto& screen : navigation->viewControllers()) {
      if (screen && AppScreens::isHostPageScreen(*screen)) {
        navigation->popToViewController(screen.get(), true);
        return;
      }
    }
  }
  navigation->popViewControllerAnimated(true);
}

void XiaoZhiTiaoViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = true;
  // This screen moves its own input bar, so the shared keyboard manager is switched off to keep
  // the two from both shifting the view. It serves the whole app, which is why viewWillDisappear
  // must switch it on again.
  KeyboardManager::sharedManager().setEnable(false);
  observeKeyboard(&XiaoZhiTiaoViewController::keyboardUp, &XiaoZhiTiaoViewController::keyboardDown);
}

void XiaoZhiTiaoViewController::viewWillDisappear(bool animated) {
  BaseViewController::viewWillDisappear(animated);
  KeyboardManager::sharedManager().setEnable(true);
  stopObservingKeyboard();
}

int64_t XiaoZhiTiaoViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return static_cast<int64_t>(tableViewArr.size());
}

std::shared_ptr<UITableViewCell> XiaoZhiTiaoViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ChartCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  // A row past the end gets an unfilled cell here and a height of 0 below, so neither method reads
  // outside the list.
  if (!cell || indexPath.row >= static_cast<int64_t>(tableViewArr.size())) return cell;
  cell->selectionStyle = UITableViewCellSelectionStyleNone;
  cell->setCellFrame(tableViewArr[indexPath.row]);
  return cell;
}

CGFloat XiaoZhiTiaoViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                    const NSIndexPath& indexPath) {
  if (indexPath.row >= static_cast<int64_t>(tableViewArr.size())) return 0;
  return tableViewArr[indexPath.row]->cellHeight;
}

void XiaoZhiTiaoViewController::scrollViewWillBeginDragging(UIScrollView& scrollView) {
  // The text view is a scroll view with the same delegate, so its own scrolling can arrive here as
  // well. Only a drag of the table discards the draft and closes the keyboard.
  if (&scrollView != tableView.get() || !textField) return;
  textField->setText("");
  resetInputBar();
  endEditing();
}

void XiaoZhiTiaoViewController::textViewDidBeginEditing(UITextView& textView) {
  // Editing starts with an empty field each time, so text left from an earlier attempt does not
  // carry over.
  textView.setText("");
  textView.textColor = UIColor::blackColor();
}

bool XiaoZhiTiaoViewController::textViewShouldChangeTextInRange(UITextView&, NSRange,
                                                                const std::string& text) {
  // The return key arrives as a lone line break and is treated as send; returning false keeps the
  // break out of the text. Longer text that contains a break, such as a paste, goes in normally.
  if (text != "\n") return true;
  sendClick1Button();
  return false;
}

// Trims the text to kMaxLength, counted in UTF-16 units, then fits the bar to the content. The
// bar's top moves by as much as its height changes, so its lower edge stays put.
void XiaoZhiTiaoViewController::textViewDidChange(UITextView& textView) {
  if (platform::Text::utf16Length(textView.text()) > kMaxLength) {
    textView.setText(platform::Text::substringToIndex(textView.text(), kMaxLength));
  }
  if (!vi) return;
  const double content = textView.contentSize.height;
  const double height = textView.frame().size.height;
  // The maximum is tested before growing and does not cap the result: at height 37, content of 55
  // grows the bar by 18, and since 55 is still below 58 one more step is allowed, even past 58.
  if (content > height && height < kMaxTextViewHeight) {
    const double grow = content - height;
    UIViewChangeFrame::changeFrameY(*vi, vi->frame().origin.y - grow);
    UIViewChangeFrame::changeHeight(*vi, vi->frame().size.height + grow);
    // The field's height follows from the bar's: 12 less, which leaves the 6 above it and 6 below.
    UIViewChangeFrame::changeHeight(textView, vi->frame().size.height - 12);
  } else if (content < height && height > kMinTextViewHeight) {
    const double shrink = height - content;
    UIViewChangeFrame::changeFrameY(*vi, vi->frame().origin.y + shrink);
    UIViewChangeFrame::changeHeight(*vi, vi->frame().size.height - shrink);
    UIViewChangeFrame::changeHeight(textView, vi->frame().size.height - 12);
  }
}
