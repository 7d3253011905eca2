// The picture details' comment paging, the reply popup, the head buttons, deletions and the
// composer.
#include <algorithm>

#include "app/feed/CommentDetailModel.h"
#include "app/feed/CommentModel.h"
#include "app/feed/FeedValues.h"
#include "app/feed/PicDetailCells.h"
#include "app/feed/PicDetailsViewController.h"
#include "app/shell/AppScreens.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/Helper.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/UIViewChangeFrame.h"
#include "platform/foundation/Text.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/MJRefreshBackNormalFooter.h"
#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr const char* kPlaceholder = "说点什么吧";
constexpr const char* kChineseRefused = "不要打中文哦！\n用英文才可以更好的跟老美沟通！";
constexpr double kPopupHeight = 155;
constexpr double kPopupSeconds = 0.25;
constexpr double kTextHeight = 37;
constexpr double kMaxTextHeight = 58;
constexpr double kMinTextHeight = 30;

CGRect screenBounds() { return UIScreen::mainScreen()->bounds(); }

// The writer a head button stands for: the model of the row the button is in.
std::shared_ptr<UserInformation> writerOf(const UIView& button) {
  // Climbs from the button through its superviews until a cell of either type turns up. The result
  // is null when there is no such cell, or when the cell's writer hasn't been set, so callers must
  // test it.
  for (auto view = button.superview(); view; view = view->superview()) {
    if (auto* comment = dynamic_cast<PicDetailTableViewCell*>(view.get())) return comment->writer;
    if (auto* reply = dynamic_cast<PicDetail1TableViewCell*>(view.get())) return reply->writer;
  }
  return nullptr;
}

}  // namespace

// ---- Paging ----

void PicDetailsViewController::pullUpRefresh() {
  // The footer hangs on the table, which this screen holds, so a strong capture would keep the
  // screen alive through its own view. The page number is read when the pull happens, not when the
  // footer is made.
  std::weak_ptr<PicDetailsViewController> weak = sharedAs<PicDetailsViewController>();
  UIScrollViewMJRefresh::setMj_footer(
      *_tableView,
      MJRefreshBackFooter::footerWithRefreshingBlock<MJRefreshBackNormalFooter>([weak] {
        if (auto self = weak.lock()) self->loadCommentPage(self->_page, /*pullUp=*/true);
      }));
}

// ---- Reply popup ----

void PicDetailsViewController::createTanChuKuangWithIndexPathRows(int64_t row, int64_t section,
                                                                  const std::string& name,
                                                                  const std::string& content) {
  // Opens the popup for one row: drops any draft, closes the keyboard, then slides the panel up
  // over a dimmed screen. It records row, section, name and content, but not chosenComment_ and
  // chosenReply_; buttonClick takes the reply target from those two, so they have to be set
  // separately before a tap.
  if (_textField) _textField->setText("");
  createNoHaveLabelWithNSString(kPlaceholder);
  view()->endEditing(true);
  const double u = s();
  const CGRect screen = screenBounds();
  const double w = screen.size.width;
  UIWindow* window = appWindow();
  // Views left from an earlier popup go first, so that the window doesn't collect dimming layers
  // and panels.
  if (_blackButton) _blackButton->removeFromSuperview();
  if (_bgView) _bgView->removeFromSuperview();
  _blackButton = UIButton::buttonWithType(UIButtonTypeCustom);
  _blackButton->setFrame(screen);
  _blackButton->backgroundColor = UIColor::blackColor();
  _blackButton->alpha = 0;
  _blackButton->addTarget(weakAction(&PicDetailsViewController::cancelButtonClick),
                          UIControlEventTouchUpInside);
  // The panel starts just below the screen's bottom edge; the animation at the end lifts it by
  // exactly its own height.
  _bgView = std::make_shared<UIView>(CGRectMake(0, screen.size.height, w, kPopupHeight * u));
  _bgView->backgroundColor = UIColor(0.937, 0.937, 0.957, 1);
  if (window) {
    window->addSubview(_blackButton);
    window->addSubview(_bgView);
  }
  std::weak_ptr<PicDetailsViewController> weak = sharedAs<PicDetailsViewController>();
  const char* titles[] = {"回复", "复制", "取消"};
  for (int64_t i = 0; i < 3; ++i) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(0, i * 50 * u, w, 50 * u));
    button->backgroundColor = UIColor::whiteColor();
    button->setTitle(titles[i], UIControlStateNormal);
    button->setTitleColor(Helper::colorWithHexString("333333", 1), UIControlStateNormal);
    button->titleLabel()->font = UIFont::systemFontOfSize(15 * u);
    // The offset from kPopupButtonTag is the button's meaning: 0 replies, 1 copies, 2 cancels.
    // Reordering the titles means changing buttonClick too.
    button->tag = kPopupButtonTag + i;
    button->addTarget(
        [weak](UIControl& sender) {
          if (auto self = weak.lock()) self->buttonClick(static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
    // The first two buttons cover 0 to 50 and 50 to 100. Cancel moves from 100 to 105, so a 5 unit
    // strip of the panel's background shows above it, and it ends at 155, the panel's height.
    if (i == 2) button->setFrame(CGRectMake(0, 105 * u, w, 50 * u));
    _bgView->addSubview(button);
  }
  auto line = std::make_shared<UIView>(CGRectMake(0, 50 * u - 0.5, w, 0.5));
  line->backgroundColor = Helper::colorWithHexString("DADADA", 1);
  _bgView->addSubview(line);
  _chooseRow = row;
  _chooseSection = section;
  _chooseName = name;
  _chooseContent = content;
  // The animation holds its own references, so it keeps working on this pair even if the members
  // are given new views.
  auto dim = _blackButton;
  auto panel = _bgView;
  UIView::animateWithDuration(kPopupSeconds, [dim, panel, screen, u] {
    dim->alpha = 0.5;
    panel->setFrame(
        CGRectMake(0, screen.size.height - kPopupHeight * u, screen.size.width, kPopupHeight * u));
  });
}

void PicDetailsViewController::buttonClick(UIButton& sender) {
  // Reply turns the chosen row into the composer's target. The copies into replyComment_ and
  // replyTo_ have to be made before the chosen fields are cleared below.
  if (sender.tag == kPopupButtonTag) {
    _isReplyPhoto = _chooseRow;
    if (_textField) _textField->becomeFirstResponder();
    _indexPathSection = _chooseSection;
    _indexPatRows = _chooseRow;
    // Opens the send gate, without which sendClickButton would return before sending.
    _isFirstPing = true;
    replyComment_ = chosenComment_;
    replyTo_ = chosenReply_;
    createNoHaveLabelWithNSString("回复" + _chooseName);
    const NSIndexPath target{_chooseSection, _chooseRow};
    auto table = _tableView;
    // The table may have been reloaded with fewer rows since the popup opened, and UIKit raises an
    // exception on scrolling to a row that doesn't exist.
    if (table && target.section < table->numberOfSections() &&
        target.row < table->numberOfRowsInSection(target.section)) {
      // The scroll itself is unanimated; the surrounding block animates it, so that it takes the
      // popup's duration.
      UIView::animateWithDuration(kPopupSeconds, [table, target] {
        table->scrollToRowAtIndexPath(target, UITableViewScrollPositionBottom, false);
      });
    }
  } else if (sender.tag == kPopupButtonTag + 1) {
    UIPasteboard::generalPasteboard()->string = _chooseContent;
  }
  // Reached by all three buttons. Cancel matches neither branch above, so closing and clearing is
  // all it does.
  cancelButtonClick();
  _chooseRow = 0;
  _chooseSection = 0;
  _chooseName.clear();
  _chooseContent.clear();
  chosenComment_.reset();
  chosenReply_.reset();
}

void PicDetailsViewController::cancelButtonClick() {
  // Also the action of the dimmed background. It deals with the two views only; clearing the
  // chosen row is left to buttonClick. Without a popup ever opened it does nothing.
  auto dim = _blackButton;
  auto panel = _bgView;
  if (!dim || !panel) return;
  const CGRect screen = screenBounds();
  const double u = s();
  UIView::animateWithDuration(
      kPopupSeconds,
      [dim, panel, screen, u] {
        dim->alpha = 0;
        panel->setFrame(CGRectMake(0, screen.size.height, screen.size.width, kPopupHeight * u));
      },
      [dim, panel](bool) {
        dim->removeFromSuperview();
        panel->removeFromSuperview();
      });
}

// ---- Head buttons ----

void PicDetailsViewController::smallCardButtonClick(UIButton& sender) {
  view()->endEditing(true);
  // A user id that reads as 0 opens nothing, though the keyboard has been closed by then.
  if (feed::integerOf(inquireUserId()) == 0) return;
  std::shared_ptr<UserInformation> person = writerOf(sender);
  if (!person) return;
  // The writer's mobile decides between a pushed host page and the user card. On the host branch a
  // missing page or navigation controller means nothing opens; there is no fall back to the card.
  if (Helper::isAmericauserWith(person->mobile)) {
    auto page = AppScreens::hostPage(person->userId);
    if (auto navigation = navigationController(); page && navigation) {
      navigation->pushViewController(page, true);
    }
    return;
  }
  openUserCard(person);
}

// ---- Deleting ----

bool PicDetailsViewController::tableViewCanEditRowAtIndexPath(UITableView& /*tableView*/,
                                                              const NSIndexPath& indexPath) {
  const Row row = rowAt(indexPath);
  // Past this test a row is either a comment or a reply under one, so the next line can choose the
  // writer by kind alone. The row that shows or hides further replies is never editable.
  if (row.kind == Row::kMore || !row.comment) return false;
  const auto& writer = row.kind == Row::kComment ? row.comment->user : row.reply->user;
  const int64_t me = feed::integerOf(inquireUserId());
  // Only one's own items can be deleted. The test against 0 matters: without it, a writer whose id
  // also reads as 0 would count as the current user.
  return me != 0 && feed::integerOf(writer->userId) == me;
}

UITableViewCellEditingStyle PicDetailsViewController::tableViewEditingStyleForRowAtIndexPath(
    UITableView& /*tableView*/, const NSIndexPath& /*indexPath*/) {
  // The same answer for every row, because tableViewCanEditRowAtIndexPath already decides which
  // rows may be swiped.
  return UITableViewCellEditingStyleDelete;
}

std::string PicDetailsViewController::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
    UITableView& /*tableView*/, const NSIndexPath& /*indexPath*/) {
  return "删除";
}

void PicDetailsViewController::tableViewCommitEditingStyle(UITableView& tableView,
                                                           UITableViewCellEditingStyle /*style*/,
                                                           const NSIndexPath& indexPath) {
  if (!tableViewCanEditRowAtIndexPath(tableView, indexPath)) return;
  // The row's models are taken now and handed to the confirmation. An index path kept instead
  // could point at another item if the list changed while the alert was open.
  const Row row = rowAt(indexPath);
  auto confirm = UIAlertController::alertControllerWithTitle("提示", "是否删除本条评论",
                                                             UIAlertControllerStyleAlert);
  confirm->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyleDefault, nullptr));
  std::weak_ptr<PicDetailsViewController> weak = sharedAs<PicDetailsViewController>();
  confirm->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyleDefault,
                                                    [weak, row](UIAlertAction&) {
                                                      if (auto self = weak.lock())
                                                        self->deleteItem(row.comment, row.reply);
                                                    }));
  presentViewController(confirm, true);
}

void PicDetailsViewController::deleteItem(const std::shared_ptr<CommentModel>& comment,
                                          const std::shared_ptr<CommentDetailModel>& reply) {
  // A null reply means the comment itself is to be deleted; otherwise comment is the one the reply
  // stands under. It must be set in both cases, since the answer looks it up in the list.
  const int64_t commentId = feed::integerOf(reply ? reply->commentId : comment->commentId);
  std::weak_ptr<PicDetailsViewController> weak = sharedAs<PicDetailsViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kDeleteCommentPath, {{"commentId", commentId}},
      [weak, comment, reply](const PostDataReply& answer) {
        auto self = weak.lock();
        if (!self) return;
        if (!answer.success) {
          Helper::alertViewWithTitle("提示", "删除失败",
                                     [weak](std::shared_ptr<UIAlertController> alert) {
                                       if (auto screen = weak.lock()) {
                                         screen->presentViewController(alert, true);
                                       }
                                     });
          return;
        }
        // The deleted item leaves the list wherever it stands now, or nothing does.
        auto& list = self->_commentArray;
        // The search compares pointers, not ids. If the list was filled with new objects in the
        // meantime, the comment isn't found and the list stays as it is.
        auto at = std::find(list.begin(), list.end(), comment);
        if (at == list.end()) return;
        if (reply) {
          auto& replies = comment->tuserPicComments;
          auto gone = std::find(replies.begin(), replies.end(), reply);
          if (gone == replies.end()) return;
          replies.erase(gone);
          if (self->_tableView) {
            // Each comment is one section, so its index in the list is the section's number: a
            // reply gone from the comment at index 2 reloads section 2 alone.
            self->_tableView->reloadSections({at - list.begin()}, UITableViewRowAnimationNone);
          }
          return;
        }
        list.erase(at);
        // Removing a comment shifts the number of every section after it, so the whole table is
        // reloaded rather than one section.
        if (self->_tableView) self->_tableView->reloadData();
      },
      nullptr);
}

// ---- Composer ----

void PicDetailsViewController::pingLun122() {
  // Builds the bar at the bottom of the view. The text view has to exist before the placeholder is
  // made, since that goes inside it, and before the send button, which takes its position and
  // height from the text view's frame.
  const double u = s();
  const CGSize size = view()->bounds().size;
  _vi = std::make_shared<UIView>(CGRectMake(0, size.height - kBarHeight, size.width, kBarHeight));
  _vi->backgroundColor = UIColor::whiteColor();
  view()->addSubview(_vi);
  auto line = std::make_shared<UIView>(CGRectMake(0, 0, size.width, 1));
  line->backgroundColor = UIColor(0.85, 0.85, 0.86, 1);
  _vi->addSubview(line);
  auto head = std::make_shared<UIImageView>(CGRectMake(16, 10, 30, 30));
  platform::setImageWithURL(
      head, Helper::imageUrl(AppUserDefaults::objectForKey(AppUserDefaults::kHeadPic)),
      UIImage::imageNamed("morentouxiang"));
  head->layer().cornerRadius = 15;
  head->layer().masksToBounds = true;
  _vi->addSubview(head);
  // Fixed and scaled measures are mixed here. With u at 1 the field is 245 wide and runs from 62
  // to 307; the send button then runs from 317 to 367.
  _textField = std::make_shared<UITextView>(CGRectMake(62, 6, 299 * u - 54, kTextHeight));
  _textField->setFont(UIFont::systemFontOfSize(18 * u));
  _textField->layer().cornerRadius = 5;
  _textField->layer().masksToBounds = true;
  _textField->layer().borderColor = Helper::colorWithHexString("#999999", 1);
  _textField->layer().borderWidth = 1;
  _textField->textColor = Helper::colorWithHexString("666666", 1);
  _textField->keyboardType = UIKeyboardTypeDefault;
  _textField->returnKeyType = UIReturnKeyDone;
  _textField->setDelegate(sharedAs<PicDetailsViewController>());
  _vi->addSubview(_textField);
  createNoHaveLabelWithNSString(kPlaceholder);
  const CGRect field = _textField->frame();
  _biaoQingButton = UIButton::buttonWithType(UIButtonTypeCustom);
  _biaoQingButton->setFrame(
      CGRectMake(CGRectGetMaxX(field) + 10 * u, field.origin.y, 50 * u, field.size.height));
  _biaoQingButton->setTitle("发送", UIControlStateNormal);
  _biaoQingButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  _biaoQingButton->titleLabel()->font = UIFont::systemFontOfSize(15 * u);
  _biaoQingButton->setBackgroundImage(UIImage::imageNamed("blue_bg"), UIControlStateNormal);
  _biaoQingButton->layer().cornerRadius = 5 * u;
  _biaoQingButton->layer().masksToBounds = true;
  _biaoQingButton->addTarget(weakAction(&PicDetailsViewController::sendClickButton),
                             UIControlEventTouchUpInside);
  _vi->addSubview(_biaoQingButton);
}

void PicDetailsViewController::createNoHaveLabelWithNSString(const std::string& placeholder) {
  // The text view has no placeholder of its own, so a label inside it plays that part. Each call
  // replaces the label, keeping at most one on show; taking it away once there is text is up to
  // the callers and textViewDidChange.
  if (_noLabel) _noLabel->removeFromSuperview();
  if (!_textField) return;
  const double u = s();
  _noLabel = std::make_shared<UILabel>(CGRectMake(5, 3.5, 300 * u - 54, 30));
  _noLabel->font = UIFont::systemFontOfSize(15 * u);
  _noLabel->textColor = Helper::colorWithHexString("666666", 1);
  _noLabel->setText(placeholder);
  _textField->addSubview(_noLabel);
}

void PicDetailsViewController::resetComposer() {
  // Undoes the growth made in textViewDidChange: the bar returns to its base height at the bottom
  // edge and the text view to its starting height. The text and the reply target aren't touched,
  // so callers empty the text themselves where they want that.
  if (!_vi || !_textField) return;
  const double height = view()->bounds().size.height;
  _vi->setFrame(CGRectMake(0, height - kBarHeight, _vi->frame().size.width, kBarHeight));
  UIViewChangeFrame::changeHeight(*_textField, kTextHeight);
  view()->endEditing(true);
}

bool PicDetailsViewController::textViewShouldBeginEditing(UITextView& textView) {
  textView.setText("");
  textView.textColor = UIColor::blackColor();
  return true;
}

bool PicDetailsViewController::textViewShouldChangeTextInRange(UITextView& textView,
                                                               NSRange /*range*/,
                                                               const std::string& replacement) {
  // The return key arrives as a replacement of exactly one newline; any other input is let
  // through. Returning false below keeps that newline out of the field just emptied.
  if (replacement != "\n") return true;
  // The return key empties the text and closes the keyboard; no line break is kept.
  textView.setText("");
  createNoHaveLabelWithNSString(kPlaceholder);
  resetComposer();
  return false;
}

void PicDetailsViewController::textViewDidChange(UITextView& textView) {
  // Keeps the placeholder in step with the text: gone as soon as there is any, and back when the
  // field is emptied, naming the person answered if a reply is under way. The writer of the reply
  // takes precedence over that of its comment.
  if (!textView.text().empty()) {
    if (_noLabel) _noLabel->removeFromSuperview();
  } else if (!replyComment_) {
    createNoHaveLabelWithNSString(kPlaceholder);
  } else {
    const auto& writer = replyTo_ ? replyTo_->user : replyComment_->user;
    createNoHaveLabelWithNSString("回复 " + feed::textOf(writer->nickName));
  }
  // Length and cut are both counted in UTF-16 units. Trimming comes before the height is measured,
  // so the bar is fitted to the text that remains.
  if (platform::Text::utf16Length(textView.text()) > kMaxCommentUnits) {
    textView.setText(platform::Text::substringToIndex(textView.text(), kMaxCommentUnits));
  }
  if (!_vi) return;
  const double content = textView.contentSize.height;
  const double frame = textView.frame().size.height;
  // Growing raises the bar's top by as much as its height increases, so its bottom edge stays put:
  // with a frame of 37 and content of 47, the bar moves up 10 and gets 10 taller. The limit is
  // tested against the present height, so a single step may end above it.
  if (content > frame && frame < kMaxTextHeight) {
    const double grow = content - frame;
    _vi->setFrame(CGRectMake(0, _vi->frame().origin.y - grow, _vi->frame().size.width,
                             _vi->frame().size.height + grow));
  } else if (content < frame && frame > kMinTextHeight) {
    const double shrink = frame - content;
    _vi->setFrame(CGRectMake(0, _vi->frame().origin.y + shrink, _vi->frame().size.width,
                             _vi->frame().size.height - shrink));
  } else {
    return;
  }
  // The text view follows the bar, not the other way round: 6 points above it, where its frame
  // starts, and 6 below make the 12.
  UIViewChangeFrame::changeHeight(textView, _vi->frame().size.height - 12);
}

void PicDetailsViewController::sendClickButton() {
  if (!_textField) return;
  const std::string sent = _textField->text();
  // An empty field only closes the keyboard; no request goes out.
  if (sent.empty()) {
    view()->endEditing(true);
    return;
  }
  // Refused text stays in the field, because resetComposer shrinks the bar and closes the keyboard
  // but doesn't clear anything. The reply target stays as well.
  if (Helper::testChineseIsTrue(sent)) {
    std::make_shared<MyAlertView>("提示", kChineseRefused, std::nullopt, "确定")->show();
    resetComposer();
    return;
  }
  // Holds back a second send while one is under way. The flag goes down here and comes up again
  // with the answer, whether it succeeded or failed; a new path out of the callbacks must raise it
  // too, or the composer stays shut.
  if (!_isFirstPing) return;
  _isFirstPing = false;
  // The target goes with the send, so that the answer files the reply under its comment
  // wherever that stands then.
  auto comment = replyComment_;
  auto reply = replyTo_;
  // The values for a comment on the picture itself: no father, addressed to the picture's owner.
  // _pic and _user are read without a test, so both must be loaded before sending is possible.
  nlohmann::json parameters = {
      {"commentContent", sent},
      {"commenterId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)},
      {"pcId", picId},
      {"fatherCommentId", 0},
      {"commentederId", _pic->userId}};
  nlohmann::json answeredName = _user->nickName;
  if (comment) {
    // Answering a reply names that reply as father, not the comment above it. For reply 12 under
    // comment 7, fatherCommentId is 12 and the addressee is the reply's writer, yet the new entry
    // is filed under comment 7 below.
    parameters["fatherCommentId"] = reply ? reply->commentId : comment->commentId;
    parameters["commentederId"] = reply ? reply->commenterId : comment->commenterId;
    answeredName = (reply ? reply->user : comment->user)->nickName;
  }
  std::weak_ptr<PicDetailsViewController> weak = sharedAs<PicDetailsViewController>();
  // A send that does not go through gives its text back to a still empty composer.
  auto giveBack = [weak, sent] {
    auto self = weak.lock();
    if (!self) return;
    self->_isFirstPing = true;
    if (self->_textField && self->_textField->text().empty()) {
      self->_textField->setText(sent);
      if (self->_noLabel) self->_noLabel->removeFromSuperview();
    }
  };
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kSendPath, parameters,
      [weak, comment, answeredName, giveBack](const PostDataReply& answer) {
        auto self = weak.lock();
        if (!self) return;
        if (!answer.success) {
          giveBack();
          return;
        }
        self->_isFirstPing = true;
        const nlohmann::json empty = nlohmann::json::object();
        // Calling value() on JSON that isn't an object throws, so anything else is replaced by an
        // empty object, and the fields read from it become null.
        const nlohmann::json& rows = answer.rows.is_object() ? answer.rows : empty;
        nlohmann::json user = {
            {"nickName", AppUserDefaults::objectForKey(AppUserDefaults::kNickName)},
            {"userId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)}};
        const nlohmann::json headPic = AppUserDefaults::objectForKey(AppUserDefaults::kHeadPic);
        // The picture's key is left out when blank, rather than stored with an empty value.
        if (!Helper::isBlankString(headPic)) user["headPic"] = headPic;
        // Puts together the record that the models parse, so the new entry shows without fetching
        // a page again. Ids, content and time come from the answer; the names and the user come
        // from what the app already holds.
        nlohmann::json record = {
            {"commentContent", rows.value("commentContent", nlohmann::json())},
            {"commentId", rows.value("commentId", nlohmann::json())},
            {"commentedNickName", answeredName},
            {"commentederId", rows.value("commentederId", nlohmann::json())},
            {"commenterId", rows.value("commenterId", nlohmann::json())},
            {"commenterNickName", AppUserDefaults::objectForKey(AppUserDefaults::kNickName)},
            {"fatherCommentId", rows.value("fatherCommentId", nlohmann::json())},
            {"createTime", rows.value("createTime", nlohmann::json())},
            {"user", user},
            {"pcId", rows.value("pcId", nlohmann::json())}};
        auto& list = self->_commentArray;
        // A new comment goes to the top of the list, a reply to the end of its comment's replies.
        // If that comment has left the list in the meantime, nothing is added here.
        if (!comment) {
          list.insert(list.begin(), CommentModel::parseCommentWidthDictionary(record));
        } else if (std::find(list.begin(), list.end(), comment) != list.end()) {
          comment->tuserPicComments.push_back(
              CommentDetailModel::parseDetailCommentWidthDictionary(record));
        }
        if (self->_tableView) self->_tableView->reloadData();
        // Only a successful send drops the target, so the next one is a comment on the picture.
        // After a failure the target is kept, and the returned text still goes to the same person.
        self->_isReplyPhoto = -1;
        self->replyComment_.reset();
        self->replyTo_.reset();
      },
      [giveBack](const platform::HTTPError&) { giveBack(); });
  // The field is emptied without waiting for the answer; the callbacks work with their own copy of
  // the text.
  _textField->setText("");
  resetComposer();
}
