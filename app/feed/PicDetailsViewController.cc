/*
 * Loads one photo and its first page of comments with two parallel requests, and builds the table
 * once both have answered, in either order and whether or not they succeed. Each comment is then a
 * table section: the comment is row 0, its replies follow, and a long thread ends in a row that
 * opens or collapses it. Row counts, heights, cells and taps must agree on that shape, so the last
 * three go through rowAt, and heights and cells share one cached text measurement. Observers and
 * the shared keyboard manager are switched on each appearance and switched back on each
 * disappearance. Scrolling stretches the photo and pins a second action bar.
 */
#include "app/feed/PicDetailsViewController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/feed/CommentDetailModel.h"
#include "app/feed/CommentModel.h"
#include "app/feed/FeedValues.h"
#include "app/feed/PicDetailCells.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/Helper.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/UIViewChangeFrame.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Timer.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AVPlayer.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/KeyboardManager.h"
#include "platform/uikit/MJRefreshBackFooter.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITextView.h"

namespace {

constexpr const char* kCommentCell = "pic";
constexpr const char* kMoreCell = "more";
constexpr const char* kReplyCell = "detail";
constexpr const char* kShowMore = "显示更多";
constexpr const char* kCollapse = "收起评论";
constexpr const char* kReplyWord = " 回复 ";
// A section gets a more row only when it has more replies than this; with three or fewer, all of
// them show and nothing collapses.
constexpr int64_t kCollapsedReplies = 3;
constexpr int64_t kRowCodeStep = 1000;
constexpr double kTextFont = 14;
constexpr const char* kHeadPlaceholder = "morentouxiang";

double screenWidth() { return UIScreen::mainScreen()->bounds().size.width; }

// Blank texts show as nothing.
std::string shown(const nlohmann::json& value) {
  return Helper::isBlankString(value) ? std::string() : feed::textOf(value);
}

}  // namespace

// Both models start as empty objects rather than null, so code that reads them before the photo
// reply, or after a failed one, still has something to dereference.
PicDetailsViewController::PicDetailsViewController()
    : _pic(std::make_shared<ShouYe>()), _user(std::make_shared<UserInformation>()) {}

// viewWillDisappear already stops the timer and its own observers; this covers a screen destroyed
// while some are still registered, since the center identifies them by this object's address.
PicDetailsViewController::~PicDetailsViewController() {
  if (timer) timer->invalidate();
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- Pure helpers ----

std::string PicDetailsViewController::returnExpressionNumber(int64_t n) {
  // Integer division drops the remainder instead of rounding: 1999 gives "1k" and 999999 gives
  // "999k". Values below 1000 are written out in full.
  if (n >= 1'000'000) return std::to_string(n / 1'000'000) + "m";
  if (n >= 1'000) return std::to_string(n / 1'000) + "k";
  return std::to_string(n);
}

bool PicDetailsViewController::isSmall(const std::array<int64_t, 5>& counts) {
  // Two unused kinds out of five leave at most three in use, so {4, 0, 1, 0, 2} is small and {4,
  // 0, 1, 3, 2} is not.
  return std::count(counts.begin(), counts.end(), 0) >= 2;
}

std::vector<std::string> PicDetailsViewController::returnSmallExpressionrank(
    const std::array<int64_t, 5>& counts) {
  std::array<int64_t, 5> sorted = counts;
  std::vector<std::string> kinds = {"1", "2", "3", "4", "5"};
  // An exchange sort that moves counts and kinds together. Only a strictly larger count swaps, but
  // equal counts can still change order: {1, 1, 2, 0, 0} swaps places one and three and gives 3,
  // 2, 1, 4, 5. Unused kinds stay in the list, at its end.
  for (size_t f = 0; f < 4; ++f) {
    for (size_t i = f + 1; i < 5; ++i) {
      if (sorted[i] > sorted[f]) {
        std::swap(sorted[i], sorted[f]);
        std::swap(kinds[i], kinds[f]);
      }
    }
  }
  return kinds;
}

std::vector<std::pair<std::string, int64_t>>
PicDetailsViewController::returnSmallExpressiontypeRank(const std::array<int64_t, 5>& counts) {
  std::vector<std::pair<std::string, int64_t>> pairs;
  for (size_t kind = 0; kind < 5; ++kind) {
    // The kind is the index plus one, so {0, 5, 0, 2, 0} gives ("2", 5) and ("4", 2).
    if (counts[kind] != 0) pairs.emplace_back(std::to_string(kind + 1), counts[kind]);
  }
  return pairs;
}

PicDetailsViewController::ReplyLine PicDetailsViewController::replyLine(
    const nlohmann::json& writer, const nlohmann::json& answered) {
  const std::string a = shown(writer);
  const std::string b = shown(answered);
  // The grey part starts right after the writer's name, so its offset is that name's length,
  // counted in UTF-16 units because attributed string ranges use them; a byte length would be too
  // large for Chinese names. A blank writer gives offset 0.
  return {a + kReplyWord + b, platform::Text::utf16Length(a)};
}

std::string PicDetailsViewController::voiceCaptionFileName(std::string_view picId) {
  std::string name = "voice_";
  size_t kept = 0;
  // Only ASCII letters and digits survive, at most 32 of them, so separators and dots in an id
  // cannot change the folder or the extension: "12/../3" becomes "voice_123.wav". An id with
  // nothing left becomes "voice_0.wav".
  for (char c : picId) {
    if (kept == 32) break;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      name += c;
      ++kept;
    }
  }
  if (kept == 0) name += '0';
  return name + ".wav";
}

std::array<int64_t, 5> PicDetailsViewController::expressionCounts() const {
  return {_expression1, _expression2, _expression3, _expression4, _expression5};
}

// ---- Lifecycle ----

void PicDetailsViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  platform::AVAudioSession::sharedInstance().setCategory(
      platform::AVAudioSession::kCategoryPlayback, 0);
  // The shared keyboard manager stays off while this screen shows, because keyboardUp and
  // keyboardDown move the composer and the table themselves.
  KeyboardManager::sharedManager().setEnable(false);
  _isOpen.clear();
  backIcon();
  tableViewData();
  _isReplyPhoto = -1;
  _isFirstPing = true;
  titleLabel->setText(kTitle);
  _commentArray.clear();
}

void PicDetailsViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false, animated);
    navigation->navigationBar()->translucent = true;
  }
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = true;
  automaticallyAdjustsScrollViewInsets = false;
  // Repeated here because viewWillDisappear turns the manager on again, while viewDidLoad does not
  // run a second time when the user comes back.
  KeyboardManager::sharedManager().setEnable(false);
  // The center keeps the callback, so it holds the screen weakly; a strong pointer would keep the
  // screen alive for as long as it is registered. viewWillDisappear removes this observer, which
  // keeps repeated appearances from stacking up callbacks.
  std::weak_ptr<PicDetailsViewController> weak = sharedAs<PicDetailsViewController>();
  platform::NotificationCenter::defaultCenter().addObserver(
      this,
      [weak](const platform::Notification& notification) {
        if (auto self = weak.lock()) self->moviePlayDidEnd(notification);
      },
      platform::AVPlayerItemDidPlayToEndTimeNotification);
}

void PicDetailsViewController::viewDidAppear(bool animated) {
  BaseViewController::viewDidAppear(animated);
  if (isTableViewUpConoffest && _tableView) {
    const double height = view()->bounds().size.height;
    // The table can scroll up by one screen width only if its content is that much taller than its
    // visible part. The gap is what is missing: with a height of 667, a width of 375 and content
    // of 700, it is 667 - 64 - 49 + 375 - 700 = 229, and an empty footer fills it.
    const double gap = std::trunc(height - kTopHeight - kBarHeight + screenWidth() -
                                  _tableView->contentSize.height);
    if (gap > 0) {
      _tableView->setTableFooterView(
          std::make_shared<UIView>(CGRectMake(0, 0, view()->bounds().size.width, gap)));
    }
    _tableView->setContentOffset(CGPointMake(0, screenWidth()), true);
  }
  observeKeyboard(&PicDetailsViewController::keyboardUp, &PicDetailsViewController::keyboardDown);
}

void PicDetailsViewController::viewWillDisappear(bool animated) {
  // Editing ends before the keyboard observers go, so that keyboardDown can still put the composer
  // and the table back.
  view()->endEditing(true);
  auto& center = platform::NotificationCenter::defaultCenter();
  center.removeObserver(this, platform::AVPlayerItemDidPlayToEndTimeNotification);
  stopObservingKeyboard();
  // The manager is shared by the whole app, so it has to be on again for the next screen.
  KeyboardManager::sharedManager().setEnable(true);
  if (block) {
    nlohmann::json answer = {{"DianZanUSAFreind", _isDianZan}};
    // The location is added only when the opener set one; otherwise the answer carries the like
    // state alone.
    if (selectLocation) {
      answer["locationUSAFreind"] = {{"section", selectLocation->section},
                                     {"row", selectLocation->row}};
    }
    block(answer);
  }
  if (timer) timer->invalidate();
  timer.reset();
  if (player) player->pause();
  BaseViewController::viewWillDisappear(animated);
}

// ---- Load sequence ----

void PicDetailsViewController::tableViewData() {
  const nlohmann::json userId = inquireUserId();
  showLoadingPic();
  // Counts the replies of the two requests below. It must be zero before either is sent, since
  // joinLoad builds the table exactly when it reaches two.
  joined_ = 0;
  std::weak_ptr<PicDetailsViewController> weak = sharedAs<PicDetailsViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kPhotoPath, {{"picId", picId}, {"nowUserId", userId}},
      [weak](const PostDataReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingPic();
        if (reply.success) {
          self->readPhoto(reply.rows);
        } else {
          auto alert = std::make_shared<MyAlertView>("提示", reply.message, std::nullopt, "确定");
          // The alert's callback holds the screen weakly too, and pops it only if it still exists
          // and is still in a navigation controller.
          alert->setBtnClickCallBack([weak] {
            auto screen = weak.lock();
            if (auto navigation = screen ? screen->navigationController() : nullptr) {
              navigation->popViewControllerAnimated(true);
            }
          });
          alert->show();
        }
        // Runs after a failure as well; otherwise the count would stop at one and the table would
        // never be built.
        self->joinLoad();
      },
      nullptr);
  loadCommentPage(1, /*pullUp=*/false);
}

void PicDetailsViewController::readPhoto(const nlohmann::json& rows) {
  _pic = ShouYe::objectWithDictionary(rows);
  _isDianZan = feed::integerOf(_pic->isLike) != 0;
  // Calling value() on JSON that is not an object throws, so any other reply is read as an empty
  // object. Missing fields then reach integerOf as null.
  const nlohmann::json empty = nlohmann::json::object();
  const nlohmann::json& fields = rows.is_object() ? rows : empty;
  _expression = feed::integerOf(fields.value("emojiState", nlohmann::json()));
  // The order of the pointers ties each field to its key: index 0 reads "emojiCount1" into
  // _expression1, index 4 reads "emojiCount5" into _expression5.
  int64_t* counts[] = {&_expression1, &_expression2, &_expression3, &_expression4, &_expression5};
  for (int kind = 0; kind < 5; ++kind) {
    *counts[kind] =
        feed::integerOf(fields.value("emojiCount" + std::to_string(kind + 1), nlohmann::json()));
  }
  _user = UserInformation::objectWithDictionary(fields.value("user", nlohmann::json::object()));
}

void PicDetailsViewController::appendComments(const nlohmann::json& rows) {
  // A reply without a list adds nothing. Rows go to the end without a check for duplicates, so
  // sections already shown keep their numbers, on which _isOpen depends.
  if (!rows.is_array()) return;
  for (const nlohmann::json& item : rows) {
    _commentArray.push_back(CommentModel::parseCommentWidthDictionary(item));
  }
}

void PicDetailsViewController::joinLoad() {
  // The first reply only counts; the second one builds. The built_ flag keeps a repeated load from
  // adding a second table.
  if (++joined_ == 2 && !built_) tableView();
}

void PicDetailsViewController::loadCommentPage(int64_t page, bool pullUp) {
  std::weak_ptr<PicDetailsViewController> weak = sharedAs<PicDetailsViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kCommentPagePath, {{"picId", picId}, {"page", page}, {"pageSize", kPageSize}},
      [weak, pullUp](const PostDataReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        if (reply.success) {
          // The total comes from the first page alone; later pages leave the count as it is.
          if (!pullUp) self->_commentCount = reply.total.value_or(0);
          self->appendComments(reply.rows);
          if (pullUp) {
            if (self->_tableView) {
              self->_tableView->reloadData();
              if (auto footer = UIScrollViewMJRefresh::mj_footer(*self->_tableView))
                footer->endRefreshing();
            }
            // Set to 2 after the first page and raised by one after each successful pull-up, so
            // _page is the next page to fetch.
            ++self->_page;
          } else {
            self->_page = 2;
          }
        }
        // Only the first page takes part in the initial load, and it counts even when it failed.
        // Pull-ups happen on a table that exists already.
        if (!pullUp) self->joinLoad();
      },
      nullptr);
}

void PicDetailsViewController::tableView() {
  built_ = true;
  const CGSize size = view()->bounds().size;
  _tableView = std::make_shared<UITableView>(
      CGRectMake(0, kTopHeight, size.width, size.height - kBarHeight - kTopHeight),
      UITableViewStylePlain);
  _tableView->separatorStyle = UITableViewCellSeparatorStyleNone;
  _tableView->backgroundColor = UIColor::whiteColor();
  _tableView->setDelegate(sharedAs<PicDetailsViewController>());
  _tableView->setDataSource(sharedAs<PicDetailsViewController>());
  view()->addSubview(_tableView);
  _tableView->registerClass<PicDetailTableViewCell>(kCommentCell);
  _tableView->registerClass<PicDetailMoreTableViewCell>(kMoreCell);
  _tableView->registerClass<PicDetail1TableViewCell>(kReplyCell);
  tableViewHeard();
  pullUpRefresh();
  // A user id of 0 gets no composer, so the table runs to the bottom edge; other users get the
  // bar, and the table ends above it. On a view 667 high, that is 603 against 554.
  if (feed::integerOf(inquireUserId()) == 0) {
    UIViewChangeFrame::changeHeight(*_tableView, size.height - kTopHeight);
  } else {
    UIViewChangeFrame::changeHeight(*_tableView, size.height - kBarHeight - kTopHeight);
    if (!_vi) pingLun122();
  }
  // The table and the composer were added after the loading view and would cover it.
  if (baseLoadingView) view()->bringSubviewToFront(baseLoadingView.get());
}

// ---- Keyboard ----

void PicDetailsViewController::keyboardUp(const platform::Notification& notification) {
  if (_tableView) {
    const double height = view()->bounds().size.height;
    // The table returns to its resting frame first, so that a second notification without a
    // keyboardDown in between, such as a change of keyboard height, lifts from the same position
    // and does not add up.
    UIViewChangeFrame::changeFrameY(*_tableView, kTopHeight);
    UIViewChangeFrame::changeHeight(*_tableView, height - kBarHeight - kTopHeight);
  }
  liftForKeyboard(_vi, _tableView, kBarHeight, keyboardHeight(notification), 0);
}

void PicDetailsViewController::keyboardDown(const platform::Notification& notification) {
  dropAfterKeyboard(_vi, _tableView, kBarHeight, keyboardHeight(notification), 0);
}

// ---- Table shape ----

bool PicDetailsViewController::isOpen(int64_t section) const {
  // Only the presence of the key counts; the stored value is not looked at.
  return _isOpen.contains(std::to_string(section));
}

PicDetailsViewController::Row PicDetailsViewController::rowAt(const NSIndexPath& indexPath) const {
  Row row;
  // A section without a comment yields a more row with a null comment, so callers must check the
  // comment before they use it.
  if (indexPath.section < 0 || indexPath.section >= static_cast<int64_t>(_commentArray.size())) {
    row.kind = Row::kMore;
    return row;
  }
  row.comment = _commentArray[static_cast<size_t>(indexPath.section)];
  const int64_t n = static_cast<int64_t>(row.comment->tuserPicComments.size());
  // With five replies, a collapsed section has rows 0 to 4 and row 4 is the more row; an open one
  // has rows 0 to 6 and row 6 is the more row.
  const bool more = n > kCollapsedReplies &&
                    indexPath.row == (isOpen(indexPath.section) ? n + 1 : kCollapsedReplies + 1);
  if (indexPath.row == 0) {
    row.kind = Row::kComment;
  } else if (more || indexPath.row > n) {
    row.kind = Row::kMore;
  } else {
    row.kind = Row::kReply;
    row.reply = row.comment->tuserPicComments[static_cast<size_t>(indexPath.row - 1)];
  }
  return row;
}

double PicDetailsViewController::textHeight(const void* item, const nlohmann::json& content,
                                            double width) {
  std::string text = feed::textOf(content);
  Measured& measured = measured_[item];
  // The item's address alone is not proof of a match, since the text or the width may have changed
  // or another item may now live there. A new entry has width -1 and is therefore measured on
  // first use.
  if (measured.width != width || measured.text != text) {
    measured.height = Helper::textHeightFromTextString(text, width, kTextFont * s());
    measured.width = width;
    measured.text = std::move(text);
  }
  return measured.height;
}

int64_t PicDetailsViewController::numberOfSectionsInTableView(UITableView& /*tableView*/) {
  // Without comments there is still one section, with no rows, because the action bar is the
  // header of section 0 and would vanish with it.
  return _commentArray.empty() ? 1 : static_cast<int64_t>(_commentArray.size());
}

int64_t PicDetailsViewController::tableViewNumberOfRowsInSection(UITableView& /*tableView*/,
                                                                 int64_t section) {
  if (section < 0 || section >= static_cast<int64_t>(_commentArray.size())) return 0;
  const int64_t n =
      static_cast<int64_t>(_commentArray[static_cast<size_t>(section)]->tuserPicComments.size());
  // The extra one is the comment itself, and the second extra one the more row: three replies give
  // 4 rows, five give 5 collapsed and 7 open. These totals must match the positions rowAt tests.
  if (n <= kCollapsedReplies) return n + 1;
  return isOpen(section) ? n + 2 : kCollapsedReplies + 2;
}

CGFloat PicDetailsViewController::tableViewHeightForRowAtIndexPath(UITableView& /*tableView*/,
                                                                   const NSIndexPath& indexPath) {
  const double u = s();
  const double width = view()->bounds().size.width;
  const Row row = rowAt(indexPath);
  if (row.kind == Row::kMore) return 35 * u;
  if (row.kind == Row::kComment) {
    // The width is the screen's minus the label's left edge at 62 and a margin of 16. The cell
    // must measure with the same width, or the label and the row disagree and the cached height is
    // measured again.
    const double h = textHeight(row.comment.get(), row.comment->commentContent, width - 78 * u);
    return h + (row.comment->tuserPicComments.empty() ? 46 : 30) * u;
  }
  const double h = textHeight(row.reply.get(), row.reply->commentContent, width - 96 * u);
  // Only the thread's very last reply gets the extra 16 units below it. In a collapsed section of
  // five, row 3 is the last visible reply but keeps the smaller height, as the more row follows.
  const bool last = indexPath.row == static_cast<int64_t>(row.comment->tuserPicComments.size());
  return h + (last ? 56 : 40) * u;
}

CGFloat PicDetailsViewController::tableViewHeightForHeaderInSection(UITableView& /*tableView*/,
                                                                    int64_t section) {
  return section == 0 ? kActionBarHeight * s() : 0;
}

std::shared_ptr<UIView> PicDetailsViewController::tableViewViewForHeaderInSection(
    UITableView& /*tableView*/, int64_t section) {
  if (section != 0) return nullptr;
  auto bar = createHeaderView();
  bar->tag = kActionBarTag;
  return bar;
}

std::shared_ptr<UITableViewCell> PicDetailsViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  const double u = s();
  const double width = view()->bounds().size.width;
  const double w = screenWidth();
  const Row row = rowAt(indexPath);
  // Packs the position into one integer for the button's tag: section 2, row 3 becomes 2003. The
  // parts stay separable while a section has fewer than 1000 rows.
  const int64_t code = indexPath.section * kRowCodeStep + indexPath.row;
  std::weak_ptr<PicDetailsViewController> weak = sharedAs<PicDetailsViewController>();
  // The cast holds because this handler is added only to the cells' head buttons.
  auto headTap = [weak](UIControl& sender) {
    if (auto self = weak.lock()) self->smallCardButtonClick(static_cast<UIButton&>(sender));
  };
  if (row.kind == Row::kMore) {
    auto cell = std::dynamic_pointer_cast<PicDetailMoreTableViewCell>(
        table.dequeueReusableCellWithIdentifier(kMoreCell));
    if (!cell)
      cell = std::make_shared<PicDetailMoreTableViewCell>(UITableViewCellStyleDefault, kMoreCell);
    cell->moreLabel->setText(isOpen(indexPath.section) ? kCollapse : kShowMore);
    cell->selectionStyle = UITableViewCellSelectionStyleNone;
    return cell;
  }
  if (row.kind == Row::kComment) {
    auto cell = std::dynamic_pointer_cast<PicDetailTableViewCell>(
        table.dequeueReusableCellWithIdentifier(kCommentCell));
    if (!cell)
      cell = std::make_shared<PicDetailTableViewCell>(UITableViewCellStyleDefault, kCommentCell);
    const CommentModel& comment = *row.comment;
    cell->writer = comment.user;
    cell->headImageView->setFrame(CGRectMake(16 * u, 0, w - 32 * u, 0.5));
    cell->button->setFrame(CGRectMake(16 * u, 12 * u, 30 * u, 30 * u));
    platform::setBackgroundImageWithURL(
        cell->button, Helper::imageUrl(shown(comment.user->headPic)), UIControlStateNormal,
        UIImage::imageNamed(kHeadPlaceholder));
    cell->button->tag = code;
    // A reused cell still has the handler from its earlier row; without the removal, one tap would
    // run it several times.
    cell->button->removeTarget(UIControlEventTouchUpInside);
    cell->button->addTarget(headTap, UIControlEventTouchUpInside);
    cell->namelabel->setFrame(CGRectMake(62 * u, 10 * u, 250 * u, 18 * u));
    cell->namelabel->setText(shown(comment.user->nickName));
    cell->timeLabel->setFrame(CGRectMake(w - 100 * u, 12 * u, 84 * u, 12 * u));
    cell->timeLabel->setText(feed::textOf(comment.dateTime));
    const double h = textHeight(&comment, comment.commentContent, width - 78 * u);
    cell->contentlabel->setText(feed::textOf(comment.commentContent));
    cell->contentlabel->setFrame(CGRectMake(62 * u, 32 * u, width - 78 * u, h + 4 * u));
    cell->selectionStyle = UITableViewCellSelectionStyleNone;
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<PicDetail1TableViewCell>(
      table.dequeueReusableCellWithIdentifier(kReplyCell));
  if (!cell)
    cell = std::make_shared<PicDetail1TableViewCell>(UITableViewCellStyleDefault, kReplyCell);
  const CommentDetailModel& reply = *row.reply;
  cell->writer = reply.user;
  const ReplyLine line = replyLine(reply.commenterNickName, reply.commentedNickName);
  NSMutableAttributedString name(line.text);
  NSTextAttributes grey;
  grey.foregroundColor = Helper::colorWithHexString("666666", 1);
  // Three units cover the leading space and the two characters of the reply word; the space after
  // it stays outside the range.
  name.addAttributes(grey, NSRange{line.grey, 3});
  cell->namelabel->setAttributedText(name);
  platform::setBackgroundImageWithURL(cell->button, Helper::imageUrl(shown(reply.user->headPic)),
                                      UIControlStateNormal, UIImage::imageNamed(kHeadPlaceholder));
  cell->button->tag = code;
  cell->button->removeTarget(UIControlEventTouchUpInside);
  cell->button->addTarget(headTap, UIControlEventTouchUpInside);
  const bool open = isOpen(indexPath.section);
  double k = textHeight(&reply, reply.commentContent, width - 96 * u);
  // In a collapsed section a text lower than 18 units counts as 14, which shortens the label and
  // the line beside it; the row's height still uses the measured value.
  if (!open && k < 18 * u) k = 14 * u;
  cell->contentlabel->setText(feed::textOf(reply.commentContent));
  cell->contentlabel->setFrame(CGRectMake(80 * u, 42 * u, width - 96 * u, k + 4 * u));
  cell->lineImageView->backgroundColor = Helper::colorWithHexString("E6E6E6", 1);
  // The first reply's line starts 16 units down, the others at the top edge. In a collapsed
  // section both end at k + 44, beyond the usual row height of text plus 40, so the lines of
  // neighbouring rows meet. Even with k cut to 14 the end is 58, which a text under 18 units
  // cannot exceed.
  if (indexPath.row == 1) {
    cell->lineImageView->setFrame(CGRectMake(64 * u, 16 * u, 0.5, k + (open ? 32 : 28) * u));
  } else {
    cell->lineImageView->setFrame(CGRectMake(64 * u, 0, 0.5, k + 44 * u));
  }
  cell->selectionStyle = UITableViewCellSelectionStyleNone;
  return cell;
}

void PicDetailsViewController::tableViewDidSelectRowAtIndexPath(UITableView& table,
                                                                const NSIndexPath& indexPath) {
  const Row row = rowAt(indexPath);
  if (!row.comment) return;
  if (row.kind == Row::kMore) {
    const std::string key = std::to_string(indexPath.section);
    if (isOpen(indexPath.section)) {
      _isOpen.erase(key);
    } else {
      _isOpen[key] = "1";
    }
    // Only this section changes its number of rows, so the others are not reloaded. The return
    // keeps a more row, which has no reply, from reaching the code below.
    table.reloadSections({indexPath.section}, UITableViewRowAnimationNone);
    return;
  }
  const auto& writer = row.kind == Row::kComment ? row.comment->user : row.reply->user;
  // The user's own comments and replies open no popup.
  if (feed::integerOf(writer->userId) == feed::integerOf(inquireUserId())) return;
  chosenComment_ = row.comment;
  // Null when the comment itself was tapped, which is how the two choices can be told apart later.
  chosenReply_ = row.reply;
  createTanChuKuangWithIndexPathRows(
      indexPath.row, indexPath.section, shown(writer->nickName),
      feed::textOf(row.kind == Row::kComment ? row.comment->commentContent
                                             : row.reply->commentContent));
}

// ---- Scrolling ----

void PicDetailsViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  if (&scrollView != _tableView.get()) return;
  const double y = scrollView.contentOffset().y;
  const double w = screenWidth();
  const double width = view()->bounds().size.width;
  if (_picImage) {
    if (y < 0) {
      // Pulling down stretches the photo while its lower edge stays put and it grows evenly to
      // both sides. With both widths 375 and y = -75, the height is 450, x is -45 and the width
      // 465: the bottom stays at 375 and the middle at 187.5.
      const double height = w - y;
      _picImage->setFrame(CGRectMake(y * 0.5 * height / 375 * w / 375, y,
                                     width - y * height / 375 * w / 375, height));
    } else {
      _picImage->setFrame(CGRectMake(0, 0, width, w));
    }
  }
  // _isFirstMake records whether the pinned bar is up, so the many calls during one scroll create
  // it once on the way past the photo and remove it once on the way back. At exactly one screen
  // width it is not pinned.
  if (y > w && _isFirstMake == 0) {
    _isFirstMake = 1;
    auto pinned = createHeaderView();
    pinned->tag = kPinnedBarTag;
    UIViewChangeFrame::changeFrameY(*pinned, kTopHeight);
    view()->addSubview(pinned);
  } else if (y <= w && _isFirstMake == 1) {
    _isFirstMake = 0;
    if (auto pinned = view()->viewWithTag(kPinnedBarTag)) pinned->removeFromSuperview();
  }
}
