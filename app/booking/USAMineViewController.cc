/*
 * Shows one host's page: a two-page header above a single table row, whose sideways scroll view
 * holds the booking slots on its first page and the photos on its second. Loading the view asks
 * for the slots and the profile; the photos wait until their tab is first chosen. `isYuYue` says
 * which tab is current, and both the row's height and its contents are worked out from it, so it
 * has to change before the table reloads. The header is built only once a profile has arrived. The
 * controller is delegate to the table, the header and the row alike, so its scroll callbacks first
 * check who is calling.
 */
#include "app/booking/USAMineViewController.h"

#include <algorithm>
#include <cmath>

#include "app/booking/USAMineViewTableViewCell.h"
#include "app/booking/YuYue.h"
#include "app/feed/FeedValues.h"
#include "app/feed/PicDetailsViewController.h"
#include "app/feed/ShouYe.h"
#include "app/feed/ShouYePicCollectionViewCell.h"
#include "app/shell/AppScreens.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/Helper.h"
#include "app/shell/Interesting.h"
#include "app/shell/MJDIYHeader.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/UserInformation.h"
#include "platform/foundation/StringFormat.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/MJRefreshBackNormalFooter.h"
#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionViewFlowLayout.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollViewMJRefresh.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

namespace {

constexpr double kNavigationBarHeight = 64;
constexpr double kGrey = 0.95;
// In design units: it is multiplied by the screen scale before it is taken off the header's height
// and off the items placed near its bottom edge.
constexpr double kSmallScreenLift = 50;  // the 320 x 480 header is this much shorter
constexpr size_t kMaxTags = 5;
// The first row of tags takes at most three; the remaining ones, up to `kMaxTags`, go on the
// second.
constexpr size_t kFirstRowTags = 3;
constexpr double kTagHeight = 30;
constexpr double kTagGap = 12.5;
constexpr double kTabSeconds = 1;

// Both sides must match: a 320 x 568 screen has the same width but keeps the full header.
bool isSmallScreen() {
  const CGSize size = UIScreen::mainScreen()->bounds().size;
  return size.width == 320 && size.height == 480;
}

UIColor grey() { return UIColor(kGrey, kGrey, kGrey, 1); }

}  // namespace

USAMineViewController::~USAMineViewController() = default;

// ---- Lifecycle ----

void USAMineViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  backIcon();
  // The table stands below the bar itself.
  automaticallyAdjustsScrollViewInsets = false;
  view()->backgroundColor = grey();
  // Only the presence of a value counts here, not what it is, so storing anything but null keeps
  // the overlay from coming back.
  if (AppUserDefaults::objectForKey(kFirstVisitKey).is_null()) {
    setUpFirstVeiw();
    AppUserDefaults::setObject("df", kFirstVisitKey);
    AppUserDefaults::synchronize();
  }
  // `page` is the next page a pull-up asks for. Page 1 is loaded when the photo tab is first
  // chosen or by a pull-down, so paging on starts at 2.
  page = 2;
  yuYueArr.clear();
  labelWenArr.clear();
  collectionArr.clear();
  const CGRect bounds = view()->bounds();
  tableView = std::make_shared<UITableView>(CGRectMake(0, kNavigationBarHeight, bounds.size.width,
                                                       bounds.size.height - kNavigationBarHeight));
  tableView->backgroundColor = grey();
  view()->addSubview(tableView);
  loadTableView();
  // The slot tab is the starting tab. This is set before the requests, whose replies reload the
  // table and size its row by this flag.
  isYuYue = true;
  requestSlots();
  requestProfile();
}

void USAMineViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = true;
  // The callback is stored in the controller itself, so it holds a weak pointer; a shared one
  // would keep the controller alive for good.
  std::weak_ptr<USAMineViewController> weak = sharedAs<USAMineViewController>();
  yuYueSuccess = [weak](const nlohmann::json& dic) {
    if (auto self = weak.lock()) self->markBooked(dic);
  };
}

// Puts a new refresh header and footer on the table at each appearance. Both work on the photo
// list only.
void USAMineViewController::viewDidAppear(bool animated) {
  BaseViewController::viewDidAppear(animated);
  dropDownRefresh();
  pullUpRefresh();
}

// Tells the `block` callback, if one is set, the follow state of this page and the place it was
// opened from, so its owner can update that entry. The state is reported whether or not it changed
// here, and the location is null when no `selectLocation` was given.
void USAMineViewController::viewDidDisappear(bool animated) {
  BaseViewController::viewDidDisappear(animated);
  if (!block) return;
  nlohmann::json location = nullptr;
  if (selectLocation) {
    location = {{"section", selectLocation->section}, {"row", selectLocation->row}};
  }
  block({{kFollowKey, guanZhuState}, {kLocationKey, location}});
}

void USAMineViewController::loadTableView() {
  tableView->separatorStyle = UITableViewCellSeparatorStyleNone;
  // The delegates are given as shared pointers to this object, so the controller has to be owned
  // by a `shared_ptr` before its view loads.
  tableView->setDelegate(sharedAs<USAMineViewController>());
  tableView->setDataSource(sharedAs<USAMineViewController>());
  tableView->registerClass<USAMineViewTableViewCell>(kCellIdentifier);
}

// ---- Requests ----

void USAMineViewController::requestSlots() {
  std::weak_ptr<USAMineViewController> weak = sharedAs<USAMineViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kSlotsPath, {{"userId", usaId}},
      [weak](const std::string& bytes) {
        if (auto self = weak.lock()) self->readSlots(bytes);
      },
      nullptr);
}

// Appends one entry per day to both `yuYueArr` and `labelWenArr`, so that the same index means the
// same day in each. A day lacking "slt" or "scs" still adds an entry, built from a null value,
// while a row that is no object adds to neither list.
void USAMineViewController::readSlots(const std::string& bytes) {
  std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
  if (reply && reply->success && reply->rows.is_array()) {
    static const nlohmann::json kNone;
    for (const nlohmann::json& day : reply->rows) {
      if (!day.is_object()) continue;
      // Read in place: a week of slots is not copied on its way into the models.
      const auto slots = day.find("slt");
      const auto opening = day.find("scs");
      yuYueArr.push_back(YuYue::modelArrWithDics(slots != day.end() ? *slots : kNone));
      labelWenArr.push_back(
          YuYueTime::objectWithDictionary(opening != day.end() ? *opening : kNone));
    }
    tableView->reloadData();
  }
  // Stands outside the check, so a refused or unreadable reply brings the menu button as well.
  addMenuButton();
}

void USAMineViewController::requestProfile() {
  std::weak_ptr<USAMineViewController> weak = sharedAs<USAMineViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kProfilePath, {{"nowUserId", inquireUserId()}, {"userId", usaId}},
      [weak](const std::string& bytes) {
        if (auto self = weak.lock()) self->readProfile(bytes);
      },
      nullptr);
}

// Keeps the profile, builds the header if there is none yet, then fills it. The order matters:
// building reads the background picture from `userInformation`, and filling writes into the labels
// that building creates. Anything but a successful reply with an object leaves the page as it was.
void USAMineViewController::readProfile(const std::string& bytes) {
  std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
  if (!reply || !reply->success || !reply->rows.is_object()) return;
  userInformation = UserInformation::objectWithDictionary(reply->rows);
  if (!tableViewHeadView) scrollerAndUIPageControl();
  scrollerViewData();
  titleLabel->setText(feed::textOf(userInformation->nickName));
}

void USAMineViewController::addMenuButton() {
  std::weak_ptr<USAMineViewController> weak = sharedAs<USAMineViewController>();
  auto item = std::make_shared<UIBarButtonItem>(
      UIImage::imageNamed("更多"), UIBarButtonItemStylePlain, [weak](UIBarButtonItem&) {
        if (auto self = weak.lock()) self->juBaoAction();
      });
  item->tintColor = Helper::colorWithHexString("666666", 1);
  navigationItem()->setRightBarButtonItem(item);
}

// Prefers the id from the loaded profile and falls back to `usaId` as long as there is no profile
// or it has no id. Photo and follow requests can therefore go out before the profile arrives.
nlohmann::json USAMineViewController::photoUserId() const {
  return userInformation && !userInformation->userId.is_null() ? userInformation->userId : usaId;
}

// Loads one page of photos and hands the outcome to one of two callbacks. `done` gets the success
// flag and the rows, with false and null for a reply that can't be parsed; `failed` covers
// transport errors and may be null. Neither runs once the controller is gone, which is what lets
// the callers capture a raw pointer to it.
void USAMineViewController::requestPhotos(int64_t pageNumber,
                                          std::function<void(bool, const nlohmann::json&)> done,
                                          std::function<void()> failed) {
  std::weak_ptr<USAMineViewController> weak = sharedAs<USAMineViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kPhotosPath, {{"userId", photoUserId()}, {"page", pageNumber}, {"pageSize", kPhotoPageSize}},
      [weak, done = std::move(done)](const std::string& bytes) {
        if (!weak.lock()) return;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        done(reply && reply->success, reply ? reply->rows : nlohmann::json());
      },
      [weak, failed = std::move(failed)](const platform::HTTPError&) {
        if (weak.lock() && failed) failed();
      });
}

namespace {

// Rows that are not an array, null for instance, count as an empty list, so a successful reply
// without photos gives no photos.
std::vector<std::shared_ptr<ShouYe>> photosOf(const nlohmann::json& rows) {
  return ShouYe::modelArrWithDics(rows.is_array() ? rows : nlohmann::json::array());
}

}  // namespace

// Loads the first page for the photo tab. The table is reloaded even after a refusal, which lays
// the row out again for the current tab.
void USAMineViewController::collectionViewData() {
  requestPhotos(
      1,
      [this](bool success, const nlohmann::json& rows) {
        if (success) collectionArr = photosOf(rows);
        tableView->reloadData();
      },
      nullptr);
}

void USAMineViewController::dropDownRefresh() {
  std::weak_ptr<USAMineViewController> weak = sharedAs<USAMineViewController>();
  UIScrollViewMJRefresh::setMj_header(
      *tableView, MJRefreshHeader::headerWithRefreshingTarget<MJDIYHeader>([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->collectionArr.clear();
        // Ends a pull-down, whichever way it went, and sets the next pull-up to page 2. It looks
        // the header up when it runs, since `viewDidAppear` may have put a new one on the table
        // meanwhile.
        auto stop = [self = self.get()] {
          self->page = 2;
          if (auto header = UIScrollViewMJRefresh::mj_header(*self->tableView)) {
            header->endRefreshing();
          }
        };
        self->requestPhotos(
            1,
            [self = self.get(), stop](bool success, const nlohmann::json& rows) {
              if (success) {
                self->collectionArr = photosOf(rows);
                self->tableView->reloadData();
              }
              stop();
            },
            // A failed pull-down stops its header too, so the user can pull again.
            stop);
      }));
}

// Adds the next page at the end of the list. `page` moves on only after a success, so a refused or
// failed pull asks for the same page next time: with 2 loaded and 3 failing, the next pull asks
// for 3 again.
void USAMineViewController::pullUpRefresh() {
  std::weak_ptr<USAMineViewController> weak = sharedAs<USAMineViewController>();
  UIScrollViewMJRefresh::setMj_footer(
      *tableView,
      MJRefreshBackFooter::footerWithRefreshingTarget<MJRefreshBackNormalFooter>([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto stop = [self = self.get()] {
          if (auto footer = UIScrollViewMJRefresh::mj_footer(*self->tableView)) {
            footer->endRefreshing();
          }
        };
        self->requestPhotos(
            self->page,
            [self = self.get(), stop](bool success, const nlohmann::json& rows) {
              if (success) {
                for (auto& photo : photosOf(rows)) self->collectionArr.push_back(photo);
                ++self->page;
                self->tableView->reloadData();
              }
              stop();
            },
            stop);
      }));
}

// ---- Header ----

void USAMineViewController::scrollerAndUIPageControl() {
  const double s = BaseViewController::s();
  const double width = view()->bounds().size.width;
  // The header's height, the page control and the follow line all lose the same `lift`, so the
  // lower items keep their distance from the bottom edge.
  const double lift = isSmallScreen() ? kSmallScreenLift * s : 0;
  const double height = kHeaderHeight * s - lift;
  tableViewHeadView = std::make_shared<UIView>(CGRectMake(0, 0, width, height));
  auto background = std::make_shared<UIImageView>(CGRectMake(0, 0, width, height));
  background->contentMode = UIViewContentModeScaleAspectFill;
  background->setClipsToBounds(true);
  background->backgroundColor = Helper::colorWithHexString("#aeaeae", 1);
  platform::setImageWithURL(background, Helper::imageUrl(userInformation->backGroudPic),
                            UIImage::imageNamed("morentupian"));
  background->userInteractionEnabled = true;
  tableViewHeadView->addSubview(background);
  scrollView = std::make_shared<UIScrollView>(background->frame());
  // Two pages wide, and a content height of 0 leaves nothing to scroll vertically, so upright
  // drags are left to the table.
  scrollView->contentSize = CGSizeMake(2 * width, 0);
  scrollView->pagingEnabled = true;
  scrollView->showsHorizontalScrollIndicator = false;
  scrollView->setDelegate(sharedAs<USAMineViewController>());
  tableViewHeadView->addSubview(scrollView);
  for (int i = 0; i < 2; ++i) {
    headerPages_[i] = std::make_shared<UIView>(CGRectMake(i * width, 0, width, height));
    scrollView->addSubview(headerPages_[i]);
  }
  pageControl = std::make_shared<UIPageControl>();
  pageControl->setFrame(CGRectMake(width / 2 - 10 * s, 208 * s - lift, 20 * s, 10 * s));
  pageControl->setNumberOfPages(2);
  // Added beside the scroll view and not inside it, so the dots stay in place while the pages
  // slide.
  tableViewHeadView->addSubview(pageControl);

  const double headTop = 28 * s - (isSmallScreen() ? 18 * s : 0);
  headPicImageView =
      std::make_shared<UIImageView>(CGRectMake(width / 2 - 54.5 * s, headTop, 109 * s, 109 * s));
  // Half of the 109 side, which turns the square picture into a circle.
  headPicImageView->layer().cornerRadius = 54.5 * s;
  headPicImageView->setClipsToBounds(true);
  headPicImageView->layer().borderWidth = 2;
  headPicImageView->layer().borderColor = UIColor::whiteColor();
  headerPages_[0]->addSubview(headPicImageView);

  myDesLabel = std::make_shared<UILabel>();
  myDesLabel->font = UIFont::fontWithName(kBoldFont, 13 * s);
  myDesLabel->textColor = UIColor::whiteColor();
  myDesLabel->textAlignment = NSTextAlignmentCenter;
  myDesLabel->numberOfLines = 0;
  headerPages_[0]->addSubview(myDesLabel);

  guanZhuLabel = std::make_shared<UILabel>(CGRectMake(15.5 * s, 206 * s - lift, width / 2, 12 * s));
  guanZhuLabel->font = UIFont::fontWithName(kBoldFont, 14 * s);
  guanZhuLabel->textColor = UIColor::whiteColor();
  guanZhuLabel->textAlignment = NSTextAlignmentLeft;
  headerPages_[0]->addSubview(guanZhuLabel);

  guanZhuButton = UIButton::buttonWithType(UIButtonTypeCustom);
  // Centres the taller button on the follow label. At scale 1 without lift the label runs from 206
  // to 218, its middle is 212, and the 30 high button spans 197 to 227.
  const double labelMiddle = guanZhuLabel->frame().origin.y + guanZhuLabel->frame().size.height / 2;
  guanZhuButton->setFrame(CGRectMake(300 * s, labelMiddle - 15 * s, 60 * s, 30 * s));
  guanZhuButton->titleLabel()->font = UIFont::fontWithName(kBoldFont, 14 * s);
  guanZhuButton->layer().cornerRadius = 6 * s;
  guanZhuButton->setClipsToBounds(true);
  guanZhuButton->layer().borderWidth = 1.5;
  guanZhuButton->layer().borderColor = UIColor::whiteColor();
  guanZhuButton->addTarget(weakAction(&USAMineViewController::guanZhuClick),
                           UIControlEventTouchUpInside);
  headerPages_[0]->addSubview(guanZhuButton);

  // Creates all five tag labels up front without frames; `biaoQianFrame` then gives a text and a
  // frame to as many as the profile has interests for.
  tagLabels.clear();
  for (size_t i = 0; i < kMaxTags; ++i) {
    auto tag = std::make_shared<UILabel>();
    tag->textAlignment = NSTextAlignmentCenter;
    tag->textColor = UIColor::whiteColor();
    tag->font = UIFont::systemFontOfSize(14 * s);
    tag->layer().borderWidth = 1.25 * s;
    tag->layer().borderColor = UIColor::whiteColor();
    tag->layer().cornerRadius = 15 * s;
    tag->setClipsToBounds(true);
    headerPages_[1]->addSubview(tag);
    tagLabels.push_back(tag);
  }
  // Set last, when the header view already has its final height, since the table takes the height
  // of its header from that frame.
  tableView->setTableHeaderView(tableViewHeadView);
}

void USAMineViewController::scrollerViewData() {
  const double s = BaseViewController::s();
  const double width = view()->bounds().size.width;
  platform::setImageWithURL(headPicImageView, Helper::imageUrl(userInformation->headPic),
                            UIImage::imageNamed("morentouxiang"));
  const std::string introduction = feed::textOf(userInformation->introduction);
  myDesLabel->setText(introduction);
  // On the 320 x 480 screen the bracket is 10 - 18 = -8, so the gap under the portrait grows from
  // 12.5 to 20.5 units.
  const double desTop =
      CGRectGetMaxY(headPicImageView->frame()) + 12.5 * s - (isSmallScreen() ? 10 * s - 18 * s : 0);
  myDesLabel->setFrame(
      CGRectMake(width / 2 - 83.75 * s, desTop, 167.5 * s,
                 Helper::textHeightFromTextString(introduction, 167.5 * s, 13 * s)));
  guanZhuNum = feed::integerOf(userInformation->attentionCount);
  // Brings any nonzero answer down to 1, because the later checks compare with 1 exactly.
  guanZhuState = feed::integerOf(userInformation->isAttention) != 0 ? 1 : 0;
  guanZhuLabel->setText(platform::StringFormat::stringWithFormat(kFollowCountFormat, guanZhuNum));
  guanZhuButton->setTitle(guanZhuState == 1 ? kFollowed : kFollow, UIControlStateNormal);
  std::vector<std::string> texts;
  if (userInformation->interests.is_array()) {
    for (const nlohmann::json& interest : userInformation->interests) {
      // Entries that are not objects are left out, so they take up none of the five tags.
      if (!interest.is_object()) continue;
      texts.push_back(feed::textOf(Interesting::objectWithDictionary(interest)->interestLabel));
    }
  }
  biaoQianFrame(texts);
}

// The bare width of the text at the tags' font size; the caller adds the padding.
double USAMineViewController::biaoQianWidth(const std::string& text) {
  return Helper::textWidthFromTextString(text, kTagHeight * s(), 14 * s());
}

// Places the tags in at most two centred rows. Each row is first laid out from x = 0, which makes
// the right edge of its last tag the row's width, and is then shifted to the middle. With tags 80
// and 60 wide at scale 1 on a 375 wide view, the row is 80 + 12.5 + 60 = 152.5 wide and moves
// right by 187.5 - 76.25 = 111.25.
void USAMineViewController::biaoQianFrame(const std::vector<std::string>& texts) {
  const double s = BaseViewController::s();
  const double width = view()->bounds().size.width;
  const double firstTop = 60 * s - (isSmallScreen() ? 18 * s : 0);
  const size_t shown = std::min(texts.size(), std::min(kMaxTags, tagLabels.size()));
  size_t rowStart = 0;
  double top = firstTop;
  while (rowStart < shown) {
    // An end index, not a count: five tags give the rows 0 to 2 and 3 to 4. As `shown` never
    // exceeds `kMaxTags`, the second round always reaches the end of the loop.
    const size_t rowEnd = std::min(shown, rowStart == 0 ? kFirstRowTags : kMaxTags);
    double x = 0;
    for (size_t i = rowStart; i < rowEnd; ++i) {
      // 25 units of padding; the text is centred, so half of it falls on each side.
      const double tagWidth = biaoQianWidth(texts[i]) + 25 * s;
      tagLabels[i]->setText(texts[i]);
      tagLabels[i]->setFrame(CGRectMake(x, top, tagWidth, kTagHeight * s));
      x += tagWidth + kTagGap * s;
    }
    // Centre the row: its width is the right edge of its last tag.
    const double rowWidth = CGRectGetMaxX(tagLabels[rowEnd - 1]->frame());
    const double shift = width / 2 - rowWidth / 2;
    for (size_t i = rowStart; i < rowEnd; ++i) {
      CGRect frame = tagLabels[i]->frame();
      frame.origin.x += shift;
      tagLabels[i]->setFrame(frame);
    }
    top += kTagHeight * s + 20 * s;
    rowStart = rowEnd;
  }
}

// ---- Follow, report and block ----

void USAMineViewController::guanZhuClick() {
  if (AppUserDefaults::objectForKey(AppUserDefaults::kUserId).is_null()) {
    if (auto navigation = navigationController()) {
      navigation->pushViewController(std::make_shared<DengLuViewController>(), true);
    }
    return;
  }
  if (guanZhuState == 1) {
    guanZhuState = 0;
    guanZhuButton->setTitle(kFollow, UIControlStateNormal);
    --guanZhuNum;
  } else {
    guanZhuState = 1;
    guanZhuButton->setTitle(kFollowed, UIControlStateNormal);
    ++guanZhuNum;
  }
  guanZhuLabel->setText(platform::StringFormat::stringWithFormat(kFollowCountFormat, guanZhuNum));
  // The same path and the same two ids go out for following and unfollowing, so the request does
  // not say which one is meant. It has no callbacks: the screen goes on showing its own state and
  // count.
  PostDataRequest::sharedInstance().postDataRequest(
      kFollowPath,
      {{"attentioneder", photoUserId()},
       {"attentioner", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)}},
      nullptr, nullptr);
}

void USAMineViewController::juBaoAction() {
  auto menu =
      UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyleActionSheet);
  std::weak_ptr<USAMineViewController> weak = sharedAs<USAMineViewController>();
  // Copied into the action, so building the report page doesn't depend on the controller; only
  // pushing it does.
  const nlohmann::json host = usaId;
  menu->addAction(UIAlertAction::actionWithTitle(
      "举报", UIAlertActionStyleDefault, [weak, host](UIAlertAction&) {
        auto self = weak.lock();
        auto report = AppScreens::reportViewController(host);
        if (self && report && self->navigationController()) {
          self->navigationController()->pushViewController(report, true);
        }
      }));
  menu->addAction(
      UIAlertAction::actionWithTitle("屏蔽", UIAlertActionStyleDefault, [weak](UIAlertAction&) {
        if (auto self = weak.lock()) self->blockHost();
      }));
  menu->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyleDefault, nullptr));
  presentViewController(menu, true);
}

// Without a profile the host is stored with an empty name and no picture.
void USAMineViewController::blockHost() {
  const nlohmann::json name = userInformation ? userInformation->nickName : nlohmann::json("");
  const nlohmann::json head = userInformation ? userInformation->headPic : nlohmann::json("");
  // A profile with a null nickname is also stored under an empty name, whereas its picture value
  // is passed on unchanged.
  BlockedUsers::blockAndReturn(usaId, name.is_null() ? nlohmann::json("") : name, head,
                               navigationController().get());
}

// ---- First-visit overlay ----

void USAMineViewController::setUpFirstVeiw() {
  auto root = appRootViewController();
  if (!root) return;
  const CGRect frame = root->view()->bounds();
  const CGSize size = UIScreen::mainScreen()->bounds().size;
  auto overlay = UIButton::buttonWithType(UIButtonTypeCustom);
  overlay->setFrame(frame);
  std::string image;
  if (size.width == 320 && size.height == 480) {
    image = "4s";
  } else if (size.width == 320 && size.height == 568) {
    image = "640";
  } else if (size.width == 375) {
    image = "750";
  } else if (size.width == 414) {
    image = "1242";
  }
  if (!image.empty()) overlay->setImage(UIImage::imageNamed(image), UIControlStateNormal);
  overlay->addTarget(weakAction(&USAMineViewController::firstView), UIControlEventTouchUpInside);
  root->view()->addSubview(overlay);
}

void USAMineViewController::firstView() { hideFirstView(); }

// No field keeps the overlay: it is found as the last subview of the root view. Nothing else may
// therefore be added on top of the root view while the overlay is showing.
void USAMineViewController::hideFirstView() {
  auto root = appRootViewController();
  if (!root || root->view()->subviews().empty()) return;
  root->view()->subviews().back()->removeFromSuperview();
}

// ---- Table ----

int64_t USAMineViewController::tableViewNumberOfRowsInSection(UITableView&, int64_t) {
  return !collectionArr.empty() || !labelWenArr.empty() ? 1 : 0;
}

std::shared_ptr<UITableViewCell> USAMineViewController::tableViewCellForRowAtIndexPath(
    UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<USAMineViewTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  if (cell) picScrollView(cell->scrollView);
  return cell;
}

CGFloat USAMineViewController::tableViewHeightForHeaderInSection(UITableView&, int64_t) {
  return kBarHeight * s();
}

std::shared_ptr<UIView> USAMineViewController::tableViewViewForHeaderInSection(UITableView&,
                                                                               int64_t) {
  // Hands out the same bar each time, so a reload doesn't reset the underline or the button
  // pictures.
  return segmentControl();
}

double USAMineViewController::photoGridHeight() const {
  // Rounds up to whole rows of three: 6 photos give 8 / 3 = 2 rows, 7 give 9 / 3 = 3, and an empty
  // list gives 0.
  const size_t rows = (collectionArr.size() + 2) / 3;
  return std::trunc(kPhotoRowHeight * s() * static_cast<double>(rows));
}

// The height of the current tab's grid plus a margin of 12 units, but no less than what the screen
// has left below the navigation bar, the header and the tab bar. A short or empty tab thus still
// fills the screen and can be swiped.
double USAMineViewController::rowHeight() const {
  const double content = isYuYue ? slotGridSum() + 12 * s() : photoGridHeight() + 12 * s();
  const double minimum = UIScreen::mainScreen()->bounds().size.height -
                         (kHeaderHeight + kBarHeight) * s() - kNavigationBarHeight;
  return std::max(content, minimum);
}

CGFloat USAMineViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) {
  return rowHeight();
}

// Prepares the row's scroll view each time the table asks for the cell, but builds only the grid
// of the current tab, and only if it is not there yet. The scroll view is remembered in
// `rowScrollView_` for the tab buttons and for telling swipes apart.
void USAMineViewController::picScrollView(const std::shared_ptr<UIScrollView>& rowScrollView) {
  const double width = view()->bounds().size.width;
  rowScrollView_ = rowScrollView;
  rowScrollView->showsHorizontalScrollIndicator = false;
  rowScrollView->backgroundColor = grey();
  rowScrollView->contentSize = CGSizeMake(2 * width, 0);
  rowScrollView->pagingEnabled = true;
  rowScrollView->setDelegate(sharedAs<USAMineViewController>());
  if (isYuYue) {
    // Built once; later reloads of the slot tab leave the existing grid untouched.
    if (!bottomView) buildSlotGrid(*rowScrollView);
    return;
  }
  const double height = photoGridHeight();
  // An existing photo grid is refilled and made as high as its rows now need, so that it grows
  // with every page pulled up.
  if (collectionView) {
    collectionView->reloadData();
    CGRect frame = collectionView->frame();
    frame.size.height = height;
    collectionView->setFrame(frame);
    return;
  }
  // Without photos no grid is created; a later reload makes it once the list has some.
  if (collectionArr.empty()) return;
  // Takes the two gaps of 1.5 off the width before dividing by three: a 375 wide screen gives (375
  // - 3) / 3 = 124, and 3 x 124 + 2 x 1.5 is 375 again.
  const double side = (UIScreen::mainScreen()->bounds().size.width - 3) / 3;
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->itemSize = CGSizeMake(side, side);
  layout->minimumLineSpacing = 1.5;
  layout->minimumInteritemSpacing = 1.5;
  // Starts at x = `width`, the second page of the row. It has its full content height and doesn't
  // scroll by itself, which leaves vertical scrolling to the table.
  collectionView = std::make_shared<UICollectionView>(CGRectMake(width, 0, width, height), layout);
  collectionView->scrollEnabled = false;
  collectionView->backgroundColor = grey();
  collectionView->setDataSource(sharedAs<USAMineViewController>());
  collectionView->setDelegate(sharedAs<USAMineViewController>());
  collectionView->registerClass<ShouYePicCollectionViewCell>(kPhotoCellIdentifier);
  rowScrollView->addSubview(collectionView);
}

// ---- Tabs ----

std::shared_ptr<UIView> USAMineViewController::segmentControl() {
  if (buttonView) return buttonView;
  const double s = BaseViewController::s();
  const double width = view()->bounds().size.width;
  buttonView = std::make_shared<UIView>(CGRectMake(0, 0, width, kBarHeight * s));
  buttonView->backgroundColor = UIColor::whiteColor();
  buton1 = UIButton::buttonWithType(UIButtonTypeCustom);
  buton1->setFrame(CGRectMake(0, 0, width / 2, kBarHeight * s));
  buton1->setImage(UIImage::imageNamed("user_time_pre"), UIControlStateNormal);
  buton1->addTarget(weakAction(&USAMineViewController::buton1ClickAction),
                    UIControlEventTouchUpInside);
  buttonView->addSubview(buton1);
  button2 = UIButton::buttonWithType(UIButtonTypeCustom);
  button2->setFrame(CGRectMake(width / 2, 0, width / 2, kBarHeight * s));
  button2->setImage(UIImage::imageNamed("user_photo"), UIControlStateNormal);
  button2->addTarget(weakAction(&USAMineViewController::buton2ClickAction),
                     UIControlEventTouchUpInside);
  buttonView->addSubview(button2);
  huaDongLineImageView = std::make_shared<UIImageView>(UIImage::imageNamed("blue_bg"));
  buttonView->addSubview(huaDongLineImageView);
  moveUnderline(isYuYue);
  return buttonView;
}

void USAMineViewController::moveUnderline(bool slots) {
  const double s = BaseViewController::s();
  const double buttonWidth = buton1->frame().size.width;
  const double x = buttonWidth / 2 - 50 * s + (slots ? 0 : buttonWidth);
  huaDongLineImageView->setFrame(CGRectMake(x, kBarHeight * s - 3, 100 * s, 3));
}

// The one place where the tab changes, whether by button or by swipe. It doesn't move the row's
// scroll view: after a swipe that already stands on the right page, and the button actions set its
// offset themselves.
void USAMineViewController::chooseTab(bool slots) {
  // Has to come before the reload below, which reads the flag for the row's height and contents.
  isYuYue = slots;
  // Asks for the first page only while the list is empty, so going back and forth between the tabs
  // keeps the photos already loaded.
  if (!slots && collectionArr.empty()) collectionViewData();
  // Makes sure the buttons and the underline exist, since the animation changes them and the table
  // may not have asked for its section header yet.
  segmentControl();
  UIView::animateWithDuration(
      kTabSeconds, 0, UIViewAnimationOptionCurveEaseOut,
      [&] {
        tableView->reloadData();
        moveUnderline(slots);
        buton1->setImage(UIImage::imageNamed(slots ? "user_time_pre" : "user_time"),
                         UIControlStateNormal);
        button2->setImage(UIImage::imageNamed(slots ? "user_photo" : "user_photo_pre"),
                          UIControlStateNormal);
        // The header and the footer load photos, so they are hidden on the slot tab.
        if (auto header = UIScrollViewMJRefresh::mj_header(*tableView)) header->hidden = slots;
        if (auto footer = UIScrollViewMJRefresh::mj_footer(*tableView)) footer->hidden = slots;
        if (!slots) tableView->scrollEnabled = true;
      },
      nullptr);
}

void USAMineViewController::buton1ClickAction() {
  chooseTab(true);
  if (auto row = rowScrollView_.lock()) row->setContentOffset(CGPointMake(0, 0));
}

void USAMineViewController::buton2ClickAction() {
  chooseTab(false);
  if (auto row = rowScrollView_.lock()) {
    row->setContentOffset(CGPointMake(view()->bounds().size.width, 0));
  }
}

// Moves the dots of the header. The table and the row report their scrolling here too and are
// ignored.
void USAMineViewController::scrollViewDidScroll(UIScrollView& scrolled) {
  if (&scrolled != scrollView.get() || !pageControl) return;
  const CGRect frame = scrolled.frame();
  if (frame.size.width <= 0) return;
  const double half = std::trunc(frame.size.width / 2);
  // The page changes about halfway. For a width of 375, `half` is 187: an offset of 187 gives (187
  // + 187 - 375) / 375 + 1 = 0.997, cut to 0, while 188 gives exactly 1.
  const int64_t current = static_cast<int64_t>(std::trunc(
      (half + scrolled.contentOffset().x - scrolled.bounds().size.width) / frame.size.width + 1));
  pageControl->setCurrentPage(current);
}

// Follows a swipe of the row to the other tab once it has come to rest. The header's scroll view
// and the table also end up here, so anything but the row is ignored.
void USAMineViewController::scrollViewDidEndDecelerating(UIScrollView& scrolled) {
  auto row = rowScrollView_.lock();
  if (!row || &scrolled != row.get()) return;
  // At rest the offset is 0 or one full width, and half a width separates the two: on a 375 wide
  // view 0 selects the slots and 375 the photos.
  chooseTab(scrolled.contentOffset().x <= view()->bounds().size.width / 2);
}

// ---- Photos ----

int64_t USAMineViewController::collectionViewNumberOfItemsInSection(UICollectionView&, int64_t) {
  return static_cast<int64_t>(collectionArr.size());
}

std::shared_ptr<UICollectionViewCell> USAMineViewController::collectionViewCellForItemAtIndexPath(
    UICollectionView& grid, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ShouYePicCollectionViewCell>(
      grid.dequeueReusableCellWithReuseIdentifier(kPhotoCellIdentifier, indexPath));
  // A pull-down empties the list before its reply comes, so the grid may still ask for an item
  // that is no longer there. Such a cell is returned without loading a picture.
  if (cell && indexPath.row < static_cast<int64_t>(collectionArr.size())) {
    platform::setImageWithURL(cell->image, Helper::imageUrl(collectionArr[indexPath.row]->picUrl),
                              UIImage::imageNamed("morentupian"));
  }
  return cell;
}

void USAMineViewController::collectionViewDidSelectItemAtIndexPath(UICollectionView&,
                                                                   const NSIndexPath& indexPath) {
  auto navigation = navigationController();
  // The same check for taps: a photo still on screen during a pull-down may have no entry left in
  // the list, and then nothing opens.
  if (!navigation || indexPath.row >= static_cast<int64_t>(collectionArr.size())) return;
  auto details = std::make_shared<PicDetailsViewController>();
  details->isHeadClick = true;
  details->picId = collectionArr[indexPath.row]->picId;
  navigation->pushViewController(details, true);
}
