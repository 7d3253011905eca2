/*
 * Shows a paged photo list in a table with one section per photo: the section's header carries the
 * photo, its texts and its poster, and its single row the like and comment buttons. Four lists,
 * arr1, arr2, dianArr and dianPeopleArr, share the section as their index and must grow and shrink
 * together. Pages arrive through requestPage; replaceWith starts the lists afresh and readRows
 * appends to them. Controls carry their section in their tag, plus an offset for their kind. One
 * voice caption plays at a time, tracked by selectVoice, player and timer.
 */
#include "app/feed/USAFreindViewController.h"

#include <cmath>

#include "app/feed/FeedValues.h"
#include "app/feed/PicDetailsViewController.h"
#include "app/feed/PicShadeView.h"
#include "app/feed/SearchViewController.h"
#include "app/feed/ShouYe.h"
#include "app/feed/USAFeindTableViewCell.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppScreens.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/Helper.h"
#include "app/shell/MJDIYHeader.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/UserInformation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Timer.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AVPlayer.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/MJRefreshBackNormalFooter.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"

namespace {

constexpr double kTabBarHeight = 49;

// The stored value must equal 1. With nothing stored the comparison is against null and gives
// false, which counts as signed out.
bool isSignedIn() { return AppUserDefaults::objectForKey(AppUserDefaults::kSignIn) == 1; }

}  // namespace

USAFreindViewController::~USAFreindViewController() {
  // Without a name this drops all of the screen's registrations, whichever method made them.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (timer) timer->invalidate();
}

// A signed-out user is sent as the text "0". The id is read from the defaults at each call, so a
// change of user shows in the next request.
nlohmann::json USAFreindViewController::requestUserId() const {
  return isSignedIn() ? AppUserDefaults::objectForKey(AppUserDefaults::kUserId)
                      : nlohmann::json("0");
}

void USAFreindViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  // The number of the next page to append, not of the page on show: tableViewData below fetches
  // page 1 itself.
  page = 2;
  titleLabel->setText(kTitle);
  // The playback category lets voice captions sound even when the phone's silent switch is on.
  platform::AVAudioSession::sharedInstance().setCategory(
      platform::AVAudioSession::kCategoryPlayback, 0);
  // With user id 0 neither the table nor a request is made. This is why later methods test
  // tableView before they use it.
  if (inquireUserId() == 0) return;
  if (!tableView) {
    searchIcon();
    loadTableView();
  }
  tableViewData();
}

void USAFreindViewController::searchClickAction(UIBarButtonItem& /*sender*/) {
  auto navigation = navigationController();
  if (!navigation) return;
  auto search = std::make_shared<SearchViewController>();
  // Set before the push, so the search screen has its mode when its view loads.
  search->isUserSearch = true;
  navigation->pushViewController(search, /*animated=*/true);
}

void USAFreindViewController::loadTableView() {
  const CGRect bounds = view()->bounds();
  // In the grouped style section headers scroll along with their rows. In the plain style a
  // header, here the whole photo, would stick to the top.
  tableView = std::make_shared<UITableView>(
      CGRectMake(0, 0, bounds.size.width, bounds.size.height - kTabBarHeight),
      UITableViewStyleGrouped);
  tableView->separatorStyle = UITableViewCellSeparatorStyleNone;
  tableView->setDataSource(sharedAs<USAFreindViewController>());
  tableView->setDelegate(sharedAs<USAFreindViewController>());
  view()->addSubview(tableView);
  // Lets the table create the cell itself when the queue has none to reuse, which
  // tableViewCellForRowAtIndexPath relies on.
  tableView->registerClass<USAFeindTableViewCell>(kCellIdentifier);
}

// The one way to fetch a page. Both callbacks run only while the screen is alive, and the local
// shared pointer holds it until they return. Callers may therefore use weak.lock() inside them
// without a test. The failure callback may be null, the answer callback may not.
void USAFreindViewController::requestPage(
    int64_t pageNumber, const nlohmann::json& userId,
    std::function<void(bool success, const nlohmann::json& rows)> answered,
    std::function<void()> failed) {
  std::weak_ptr<USAFreindViewController> weak = sharedAs<USAFreindViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kPath, {{"userId", userId}, {"page", pageNumber}, {"pageSize", kPageSize}},
      [weak, answered = std::move(answered)](const std::string& bytes) {
        auto self = weak.lock();
        if (!self) return;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        // Bytes that cannot be parsed count as an unsuccessful answer with null rows, so they go
        // to answered and not to failed.
        answered(reply && reply->success, reply ? reply->rows : nlohmann::json());
      },
      [weak, failed = std::move(failed)](const platform::HTTPError&) {
        if (auto self = weak.lock(); self && failed) failed();
      });
}

// Appends to the four lists and leaves their old content alone. Rows that are no array add
// nothing.
void USAFreindViewController::readRows(const nlohmann::json& rows) {
  if (!rows.is_array()) return;
  for (const nlohmann::json& row : rows) {
    // The object test must come first, because value() throws on anything but an object. Blocked
    // posters are dropped here, so changing the block list takes effect with the next fetch.
    if (!row.is_object() || BlockedUsers::isBlocked(row.value("userId", nlohmann::json()))) {
      continue;
    }
    arr1.push_back(ShouYe::objectWithDictionary(row));
    // A row without its poster gets an empty one, so that the four lists stay in step.
    const nlohmann::json user = row.value("user", nlohmann::json());
    arr2.push_back(
        UserInformation::objectWithDictionary(user.is_object() ? user : nlohmann::json::object()));
    // Brought down to 0 or 1, since likeReport compares the entry with the reported state and
    // tests it against 0 and 1.
    dianArr.push_back(feed::integerOf(row.value("isLike", nlohmann::json())) != 0 ? 1 : 0);
    dianPeopleArr.push_back(feed::integerOf(row.value("likeCount", nlohmann::json())));
  }
}

// Every answer to a first page replaces the lists.
void USAFreindViewController::replaceWith(bool success, const nlohmann::json& rows) {
  arr1.clear();
  arr2.clear();
  dianArr.clear();
  dianPeopleArr.clear();
  // An unsuccessful answer leaves the lists empty and page unchanged. A successful one also takes
  // away the notice an earlier failure may have put up.
  if (success) {
    nothingViewHide();
    readRows(rows);
    page = 2;
  }
  // Must follow the change at once: the table asks for sections by the old count until it is
  // reloaded.
  if (tableView) tableView->reloadData();
  if (!success && tableView) nothingData(kNothingText, tableView);
}

// Loads the first page under the loading picture, which both outcomes take down. When the request
// itself fails, the lists keep what they had.
void USAFreindViewController::tableViewData() {
  showLoadingPic();
  std::weak_ptr<USAFreindViewController> weak = sharedAs<USAFreindViewController>();
  requestPage(
      1, requestUserId(),
      [weak](bool success, const nlohmann::json& rows) {
        auto self = weak.lock();
        self->hideLoadingPic();
        self->replaceWith(success, rows);
      },
      [weak] { weak.lock()->hideLoadingPic(); });
}

void USAFreindViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false);
    navigation->navigationBar()->translucent = false;
  }
  // From here on the method sets up what the screen needs while visible, then looks for reasons to
  // load the first page again.
  backIcon();
  std::weak_ptr<USAFreindViewController> weak = sharedAs<USAFreindViewController>();
  // Paired with the removal in viewWillDisappear, so the screen does not react to the end of
  // playback while another one is in front.
  platform::NotificationCenter::defaultCenter().addObserver(
      this,
      [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->moviePlay1DidEnd();
      },
      platform::AVPlayerItemDidPlayToEndTimeNotification);
  // Handed to the details screens, which can report a changed like through it. The weak pointer
  // keeps a details screen from prolonging this screen's life.
  block = [weak](const nlohmann::json& dic) {
    if (auto self = weak.lock()) self->likeReport(dic);
  };
  // A one-time request to reload: the flag is cleared as soon as the load has begun, so the next
  // appearance does not repeat it.
  if (auto delegate = AppDelegate::shareInstance();
      delegate && delegate->loginArr[kReloadFlag] == 1) {
    nothingViewHide();
    tableViewData();
    delegate->loginArr[kReloadFlag] = 0;
  }
  // Fetches page 1 again so that readRows can filter it by the present block list. It runs without
  // the loading picture, and with no failure callback the old rows stay if the request fails.
  if (BlockedUsers::takeHavePB()) {
    requestPage(
        1, requestUserId(),
        [weak](bool success, const nlohmann::json& rows) {
          weak.lock()->replaceWith(success, rows);
        },
        nullptr);
  }
}

// Attaches the pull-down header and the pull-up footer anew on each appearance, provided
// viewDidLoad made a table.
void USAFreindViewController::viewDidAppear(bool animated) {
  BaseViewController::viewDidAppear(animated);
  if (!tableView) return;
  std::weak_ptr<USAFreindViewController> weak = sharedAs<USAFreindViewController>();
  UIScrollViewMJRefresh::setMj_header(
      *tableView, MJRefreshHeader::headerWithRefreshingBlock<MJDIYHeader>([weak] {
        auto self = weak.lock();
        // This test is needed, unlike in the inner callbacks: the block is run by the refresh
        // header, and nothing holds the screen at that point.
        if (!self) return;
        self->requestPage(
            1, self->requestUserId(),
            [weak](bool success, const nlohmann::json& rows) {
              auto screen = weak.lock();
              screen->replaceWith(success, rows);
              // Ends the refresh after the new rows are in place. The failure callback ends it as
              // well, or the header would go on spinning.
              UIScrollViewMJRefresh::mj_header(*screen->tableView)->endRefreshing();
            },
            [weak] { UIScrollViewMJRefresh::mj_header(*weak.lock()->tableView)->endRefreshing(); });
      }));
  // Read once per appearance and kept for the footer, while the header asks for the id on each
  // pull.
  const nlohmann::json footerUserId = requestUserId();
  UIScrollViewMJRefresh::setMj_footer(
      *tableView,
      MJRefreshBackFooter::footerWithRefreshingBlock<MJRefreshBackNormalFooter>(
          [weak, footerUserId] {
            auto self = weak.lock();
            if (!self) return;
            // Shared by both outcomes, so the footer comes to rest whether or not the page
            // arrived.
            auto endFooter = [weak] {
              UIScrollViewMJRefresh::mj_footer(*weak.lock()->tableView)->endRefreshing();
            };
            self->requestPage(
                self->page, footerUserId,
                [weak, endFooter](bool success, const nlohmann::json& rows) {
                  auto screen = weak.lock();
                  // The page number rises just on success: after page 2 has been read the next
                  // pull asks for 3, while a failed pull asks for 2 again.
                  if (success) {
                    screen->readRows(rows);
                    ++screen->page;
                  }
                  endFooter();
                  screen->tableView->reloadData();
                },
                endFooter);
          }));
}

void USAFreindViewController::viewWillDisappear(bool animated) {
  BaseViewController::viewWillDisappear(animated);
  // Removes this one notification and no others. Playback stops too, so a caption does not go on
  // sounding behind a pushed screen.
  platform::NotificationCenter::defaultCenter().removeObserver(
      this, platform::AVPlayerItemDidPlayToEndTimeNotification);
  stopVoice();
}

// Can be called at any time, also before anything has played, as both pointers are tested. The
// player is paused but kept until the next caption replaces it.
void USAFreindViewController::stopVoice() {
  if (timer) timer->invalidate();
  timer.reset();
  if (player) player->pause();
}

int64_t USAFreindViewController::numberOfSectionsInTableView(UITableView&) {
  return static_cast<int64_t>(arr1.size());
}

int64_t USAFreindViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) { return 1; }

// Must equal the height of the view built in tableViewHeard, 436 * s, of which 375 * s is the
// photo and 61 * s the strip with the poster.
CGFloat USAFreindViewController::tableViewHeightForHeaderInSection(UITableView&, int64_t) {
  return 436 * s();
}

CGFloat USAFreindViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                  const NSIndexPath&) {
  return 34 * s();
}

std::shared_ptr<UIView> USAFreindViewController::tableViewViewForHeaderInSection(UITableView&,
                                                                                 int64_t section) {
  return tableViewHeard(section);
}

// Builds a new header on each call, with nothing reused. The order of the parts matters: the texts
// set captionTop, that places the voice button, and that in turn sizes the shade.
std::shared_ptr<UIView> USAFreindViewController::tableViewHeard(int64_t section) {
  const double s = BaseViewController::s();
  const double width = view()->bounds().size.width;
  auto header = std::make_shared<UIView>(CGRectMake(0, 0, width, 436 * s));
  header->backgroundColor = UIColor::whiteColor();
  // A section beyond the lists gets a blank header of the right size, since the lists may have
  // shrunk before the table was reloaded.
  if (section >= static_cast<int64_t>(arr1.size())) return header;
  const ShouYe& photo = *arr1[section];
  const UserInformation& poster = *arr2[section];
  std::weak_ptr<USAFreindViewController> weak = sharedAs<USAFreindViewController>();

  auto picture = std::make_shared<UIImageView>(CGRectMake(0, 0, width, 375 * s));
  picture->userInteractionEnabled = true;
  picture->tag = section + kPhotoTag;
  platform::setImageWithURL(picture, Helper::imageUrl(photo.picUrl),
                            UIImage::imageNamed("morentupian"));
  picture->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([weak, section] {
    if (auto self = weak.lock()) self->tapClick(section);
  }));
  header->addSubview(picture);

  const double bottom = 375 * s;
  double captionTop = bottom;
  std::shared_ptr<UILabel> caption;
  if (!Helper::isBlankString(photo.picDesc)) {
    const std::string text = feed::textOf(photo.picDesc);
    // The measured height is rounded up and given 15 * s of padding, and the caption stands on the
    // photo's lower edge. With s at 1, text 36 high makes a label of 51 with its top at 324.
    const double height =
        std::ceil(Helper::textHeightFromTextString(text, width - 40 * s, 15 * s)) + 15 * s;
    caption =
        std::make_shared<UILabel>(CGRectMake(20 * s, bottom - height, width - 40 * s, height));
    caption->textColor = UIColor::whiteColor();
    caption->numberOfLines = 0;
    caption->font = UIFont::systemFontOfSize(15 * s);
    caption->setText(text);
    header->addSubview(caption);
    captionTop = bottom - height;
  }
  // Grows the list so that the section is a valid index: section 4 needs five entries. They are
  // weak pointers, so a header the table has let go leaves an entry that locks to null.
  if (voiceButtons_.size() <= static_cast<size_t>(section)) voiceButtons_.resize(section + 1);
  if (!Helper::isBlankString(photo.voiceUrl)) {
    // captionTop still equals bottom exactly when there is no caption. With s at 1 the button's
    // top is then 375 - 25 = 350; above a caption starting at 324 it is 304, so the 20-point
    // button rests on the caption.
    const double top = captionTop - (captionTop == bottom ? 25 * s : 20 * s);
    auto voice = std::make_shared<UIButton>(CGRectMake(25 * s, top, 25 * s, 20 * s));
    voice->setImage(UIImage::imageNamed("phonetic"), UIControlStateNormal);
    voice->tag = section + kVoiceTag;
    voice->addTarget(
        [weak](UIControl& sender) {
          if (auto self = weak.lock()) self->voiceClick1(static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
    header->addSubview(voice);
    voiceButtons_[section] = voice;
    auto length = std::make_shared<UILabel>(CGRectMake(55 * s, top, 50 * s, 20 * s));
    length->textColor = UIColor::whiteColor();
    // Rounded up to whole units, so a length of 3.2 is shown as 4.
    length->setText(platform::StringFormat::stringWithFormat(
        "%.0f", std::ceil(feed::decimalOf(photo.voiceLen))));
    header->addSubview(length);
  } else {
    // Forgets a button that an earlier header may have left under this section, so the shade below
    // and voiceButtonOf do not find it.
    voiceButtons_[section].reset();
  }
  // The shade under the texts: from 5s above the voice button to the photo's bottom, else
  // exactly the caption's frame.
  CGRect shade = CGRectZero;
  if (auto voice = voiceButtons_[section].lock()) {
    // With the button at 304 and s at 1, the shade runs from 299 down to 375 and so lies behind
    // the caption as well.
    const double top = voice->frame().origin.y - 5 * s;
    shade = CGRectMake(0, top, width, bottom - top);
  } else if (caption) {
    shade = caption->frame();
  }
  if (!CGRectIsEmpty(shade)) {
    // Inserted directly above the picture. Added as the last subview it would cover the caption
    // and the voice button, which are already there.
    header->insertSubviewAbove(std::make_shared<PicShadeView>(shade), picture.get());
  }

  auto head = std::make_shared<UIButton>(CGRectMake(12 * s, bottom + 9 * s, 42 * s, 42 * s));
  // Half of the side of 42 * s, which clips the picture to a circle.
  head->layer().cornerRadius = 21 * s;
  head->setClipsToBounds(true);
  head->tag = section + kHeadTag;
  platform::setBackgroundImageWithURL(head, Helper::imageUrl(poster.headPic), UIControlStateNormal,
                                      UIImage::imageNamed("morentouxiang"));
  head->addTarget(
      [weak](UIControl& sender) {
        if (auto self = weak.lock()) self->headClick1Action(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  header->addSubview(head);
  // With s at 1 the name starts at 12 + 42 + 12 = 66, and the time below it uses the same x.
  const double nameX = head->frame().origin.x + head->frame().size.width + 12 * s;
  auto name = std::make_shared<UILabel>(CGRectMake(nameX, bottom + 8 * s, 200 * s, 20 * s));
  name->font = UIFont::systemFontOfSize(16 * s);
  name->setText(feed::textOf(poster.nickName));
  header->addSubview(name);
  auto time = std::make_shared<UILabel>(CGRectMake(nameX, bottom + 35.5 * s, 200 * s, 10 * s));
  time->textColor = UIColor(0.58, 0.58, 0.59, 1);
  time->font = UIFont::systemFontOfSize(11 * s);
  time->setText(feed::textOf(photo.createTime));
  header->addSubview(time);
  auto separator = std::make_shared<UIView>(CGRectMake(0, 436 * s - 1, width, 1));
  separator->backgroundColor = UIColor(0.85, 0.85, 0.86, 1);
  header->addSubview(separator);
  return header;
}

std::shared_ptr<UITableViewCell> USAFreindViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<USAFeindTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  // The section, not the row, is the photo's index; the row is 0 throughout.
  const int64_t i = indexPath.section;
  if (!cell || i >= static_cast<int64_t>(arr1.size())) return cell;
  cell->selectionStyle = UITableViewCellSelectionStyleNone;
  std::weak_ptr<USAFreindViewController> weak = sharedAs<USAFreindViewController>();
  cell->guanZhuButton->tag = i + kLikeTag;
  // A reused cell still has the handler from its last use. Without the removal one tap would run
  // guanZhuButtonAction twice, and the second run would undo the first.
  cell->guanZhuButton->removeTarget(UIControlEventTouchUpInside);
  cell->guanZhuButton->addTarget(
      [weak](UIControl& sender) {
        if (auto self = weak.lock()) self->guanZhuButtonAction(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  cell->guanZhuButton->setTitle(std::to_string(dianPeopleArr[i]) + "人", UIControlStateNormal);
  cell->guanZhuButton->setImage(UIImage::imageNamed(dianArr[i] ? kLikedImage : kUnlikedImage),
                                UIControlStateNormal);
  cell->pingLunButton->tag = i + kCommentTag;
  cell->pingLunButton->setTitle(feed::textOf(arr1[i]->commentCount), UIControlStateNormal);
  cell->pingLunButton->setImage(UIImage::imageNamed("review"), UIControlStateNormal);
  cell->pingLunButton->removeTarget(UIControlEventTouchUpInside);
  cell->pingLunButton->addTarget(
      [weak](UIControl& sender) {
        if (auto self = weak.lock()) self->pingLunButtonAction(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  // The button widths come from the titles just set, so a reused cell has to be laid out again.
  cell->setNeedsLayout();
  return cell;
}

void USAFreindViewController::guanZhuButtonAction(UIButton& sender) {
  // Takes the photo's index back out of the tag. The range test covers a tap that arrives after
  // the lists have shrunk.
  const int64_t i = sender.tag - kLikeTag;
  if (i < 0 || i >= static_cast<int64_t>(arr1.size())) return;
  const nlohmann::json userId = AppUserDefaults::objectForKey(AppUserDefaults::kUserId);
  // Without a signed-in user there is nobody to like for.
  if (userId.is_null()) return;
  // The lists and the button change at once, before the server has answered: an unliked photo with
  // 7 likes shows 8, and a second tap brings it back to 7.
  const bool liked = dianArr[i] != 0;
  dianArr[i] = liked ? 0 : 1;
  dianPeopleArr[i] += liked ? -1 : 1;
  sender.setImage(UIImage::imageNamed(liked ? kUnlikedImage : kLikedImage), UIControlStateNormal);
  sender.setTitle(std::to_string(dianPeopleArr[i]) + "人", UIControlStateNormal);
  // Liking and unliking send the same path and fields. No callbacks are given, so the local count
  // stands until the lists are fetched again.
  PostDataRequest::sharedInstance().postDataRequest(
      kLikePath, {{"userId", userId}, {"pcId", arr1[i]->picId}}, nullptr, nullptr);
}

// Takes over a like made on the details screen. The report carries the place in the table and the
// like state, and anything malformed is ignored.
void USAFreindViewController::likeReport(const nlohmann::json& dic) {
  if (!dic.is_object() || !tableView) return;
  const nlohmann::json location = dic.value("locationUSAFreind", nlohmann::json());
  if (!location.is_object()) return;
  const NSIndexPath path{feed::integerOf(location.value("section", nlohmann::json())),
                         feed::integerOf(location.value("row", nlohmann::json()))};
  const int64_t i = path.section;
  // The lists may have been replaced while the details screen was open, so the reported section
  // need not exist any more.
  if (i < 0 || i >= static_cast<int64_t>(dianArr.size())) return;
  // The count moves only when the states differ: with 0 and 5 likes here, a reported 1 gives 1 and
  // 6, while a reported 0 leaves 5. The same report sent twice is therefore counted once.
  if (feed::integerOf(dic.value("DianZanUSAFreind", nlohmann::json())) != dianArr[i]) {
    dianArr[i] = dianArr[i] == 0 ? 1 : 0;
    dianPeopleArr[i] += dianArr[i] == 1 ? 1 : -1;
  }
  tableView->reloadRowsAtIndexPaths({path}, UITableViewRowAnimationNone);
}

void USAFreindViewController::tapClick(int64_t section) {
  auto navigation = navigationController();
  // There is no lower bound to test, as the section comes from the gesture block made in
  // tableViewHeard and not from a tag.
  if (!navigation || section >= static_cast<int64_t>(arr1.size())) return;
  auto details = std::make_shared<PicDetailsViewController>();
  details->picId = arr1[section]->picId;
  // The location travels with the block, so that a report can name the row that likeReport has to
  // update.
  details->selectLocation = NSIndexPath{section, 0};
  details->block = block;
  navigation->pushViewController(details, /*animated=*/true);
}

void USAFreindViewController::pingLunButtonAction(UIButton& sender) {
  const int64_t section = sender.tag - kCommentTag;
  auto navigation = navigationController();
  if (!navigation || section < 0 || section >= static_cast<int64_t>(arr1.size())) return;
  auto details = std::make_shared<PicDetailsViewController>();
  details->picId = arr1[section]->picId;
  details->selectLocation = NSIndexPath{section, 0};
  details->block = block;
  // The one difference from tapClick, which leaves this flag at its default.
  details->isTableViewUpConoffest = true;
  navigation->pushViewController(details, /*animated=*/true);
}

void USAFreindViewController::headClick1Action(UIButton& sender) {
  const int64_t section = sender.tag - kHeadTag;
  auto navigation = navigationController();
  if (!navigation || section < 0 || section >= static_cast<int64_t>(arr2.size())) return;
  // Without a page for this user id nothing is pushed.
  if (auto page = AppScreens::hostPage(arr2[section]->userId)) {
    navigation->pushViewController(page, /*animated=*/true);
  }
}

// Gives null in three cases: the section has no entry yet, its photo has no voice caption, or its
// header has been discarded. Callers must test the result.
std::shared_ptr<UIButton> USAFreindViewController::voiceButtonOf(int64_t section) {
  return section >= 0 && section < static_cast<int64_t>(voiceButtons_.size())
             ? voiceButtons_[section].lock()
             : nullptr;
}

// Downloads the caption and plays it when it has arrived. Until then whatever was playing goes on.
void USAFreindViewController::voiceClick1(UIButton& sender) {
  if (!sender.isEnabled()) return;
  const int64_t section = sender.tag - kVoiceTag;
  if (section < 0 || section >= static_cast<int64_t>(arr1.size())) return;
  const std::optional<std::string> url = Helper::imageUrl(arr1[section]->voiceUrl);
  if (!url) return;
  // Made on first use and kept for later captions.
  if (!downloader_) downloader_ = std::make_shared<platform::HTTPClient>();
  std::weak_ptr<USAFreindViewController> weak = sharedAs<USAFreindViewController>();
  // A failed download starts nothing; the button stays enabled.
  PicDetailsViewController::downloadVoiceCaption(
      *downloader_, *url, feed::textOf(arr1[section]->picId),
      [weak, section](std::optional<std::string> location) {
        // The screen may be gone or the list shorter by the time the download ends, so both are
        // checked again before the section is used.
        auto self = weak.lock();
        if (!self || !location) return;
        if (section >= static_cast<int64_t>(self->arr1.size())) return;
        // Comes before the new player and timer are stored. Otherwise the old timer would keep
        // ticking beside the new one, and the old sound would run on.
        self->stopVoice();
        for (int64_t j = 0; j < static_cast<int64_t>(self->arr1.size()); ++j) {
          // Frees the button of the caption played before, so that just the playing one is
          // disabled. Sections without a live button are skipped.
          if (auto other = self->voiceButtonOf(j); other && j != section) other->setEnabled(true);
        }
        self->selectVoice = section;
        self->voiceBtntime = feed::integerOf(self->arr1[section]->voiceLen);
        self->playerItem = platform::AVPlayerItem::playerItemWithURL(*location);
        self->player = platform::AVPlayer::playerWithPlayerItem(self->playerItem);
        self->player->play();
        // Disabled means playing here: it blocks a second tap and brings up the disabled-state
        // picture, which timer1Change keeps changing.
        if (auto button = self->voiceButtonOf(section)) button->setEnabled(false);
        self->timer = platform::Timer::scheduledTimerWithTimeInterval(
            std::chrono::seconds(1),
            [weak](platform::Timer&) {
              if (auto screen = weak.lock()) screen->timer1Change();
            },
            /*repeats=*/true);
      });
}

void USAFreindViewController::timer1Change() {
  ++voiceBtntime;
  // Picks one of three pictures by the counter. A caption of length 4 starts with 5 % 3 + 1 = 3,
  // then shows 1, 2, 3 and so on. The count goes on while the button is missing, for instance
  // after its header was discarded.
  if (auto button = voiceButtonOf(selectVoice)) {
    button->setImage(UIImage::imageNamed(platform::StringFormat::stringWithFormat(
                         "recording0%ld", voiceBtntime % 3 + 1)),
                     UIControlStateDisabled);
  }
}

// Stops the animation when the caption has played to its end. Enabling the button returns it to
// its normal picture and lets it be tapped again.
void USAFreindViewController::moviePlay1DidEnd() {
  if (timer) timer->invalidate();
  timer.reset();
  // The list may have become shorter during playback, so the index is tested before the length is
  // read back.
  if (selectVoice < static_cast<int64_t>(arr1.size())) {
    voiceBtntime = feed::integerOf(arr1[selectVoice]->voiceLen);
  }
  if (auto button = voiceButtonOf(selectVoice)) button->setEnabled(true);
}

void USAFreindViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  auto nothing = view()->viewWithTag(kNothingViewTag);
  if (!nothing) return;
  CGRect frame = nothing->frame();
  // The notice lies in the screen's view and not in the table, so it is moved by hand to follow
  // the list: pulled down by 60 the offset is -60, which puts the notice at y 60.
  frame.origin.y = -scrollView.contentOffset().y;
  nothing->setFrame(frame);
}
