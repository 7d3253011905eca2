/*
 * Shows the outcome of a booking, one of two faces that isSuccess selects in viewDidLoad. The
 * success face loads first-level topics as table sections; a tap on one fetches its children and
 * draws them as tag buttons in the section's single row. firstArray and isOpen run in parallel by
 * section, while dataArray holds the tags of the section opened last. clickWho and clickRows
 * remember the choice, which rightBarClick sends for the order before moving on to the exchange
 * screen. The failure face has a picture, a text and a button that goes back.
 */
#include "app/booking/YuYueSuceessAndFailViewController.h"

#include "app/booking/YuYueDingDan.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppScreens.h"
#include "app/shell/Helper.h"
#include "app/shell/MyAlertView.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "platform/foundation/JSON.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITableViewCell.h"

namespace {

// Layout in points. All of these but kNavigationBottom are multiplied by s() where they are used.
constexpr double kNavigationBottom = 64;
constexpr double kHeaderHeight = 85;
constexpr double kSectionHeight = 50;
constexpr double kTagHeight = 33;
// Added to the text's width to give a tag's width, while kTagGap gives the step to the next tag;
// neighbours therefore stand 66 - 56 = 10 scaled points apart.
constexpr double kTagPadding = 56;
constexpr double kTagGap = 66;
constexpr double kTagStart = 10;
const UIColor kLineGrey(0.93, 0.93, 0.93, 1);
const UIColor kChosenColor(59 / 255.0, 173 / 255.0, 1, 1);
const UIColor kTagGrey(118 / 255.0, 118 / 255.0, 118 / 255.0, 1);
const UIColor kTagRowBackground(239 / 255.0, 239 / 255.0, 244 / 255.0, 1);

// A value with no string form, such as an absent name, becomes empty text, so labels and titles
// need no check of their own.
std::string textOf(const nlohmann::json& value) {
  return platform::JSON::stringValue(value).value_or("");
}

// The topics of a reply's "rows" (nothing unless it is an array).
void appendTopics(const nlohmann::json& rows,
                  std::vector<std::shared_ptr<ReservationTopic>>& topics) {
  // Looping over a JSON object would walk its values, so anything but an array is dropped first.
  // Topics are appended; a caller that wants a fresh list clears it before, as openSection does.
  if (!rows.is_array()) return;
  for (const nlohmann::json& row : rows)
    topics.push_back(ReservationTopic::objectWithDictionary(row));
}

}  // namespace

YuYueSuceessAndFailViewController::~YuYueSuceessAndFailViewController() = default;

void YuYueSuceessAndFailViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  // Hidden on both faces: the success face is left through 确定, and the failure face calls
  // backIcon() for its own.
  navigationItem()->hidesBackButton = true;
  firstArray.clear();
  dataArray.clear();
  isOpen.clear();
  // -1 stands for no choice, since 0 is already a valid tag and section.
  clickRows = -1;
  clickWho = -1;
  if (isSuccess) {
    titleLabel->setText("预约成功");
    buildTable();
    // The screen owns its navigation item and so this button; a strong pointer in the action would
    // close a cycle and keep the screen alive.
    std::weak_ptr<YuYueSuceessAndFailViewController> weak =
        sharedAs<YuYueSuceessAndFailViewController>();
    auto sure = std::make_shared<UIBarButtonItem>(std::string("确定"), UIBarButtonItemStylePlain,
                                                  [weak](UIBarButtonItem&) {
                                                    if (auto self = weak.lock())
                                                      self->rightBarClick();
                                                  });
    sure->tintColor = Helper::colorWithHexString("#333333", 1);
    navigationItem()->setRightBarButtonItem(sure);
    // Comes after buildTable because the reply reloads tableView.
    queryAll();
  } else {
    // Has to be set before buildFailFace, which copies it into the label.
    yuYueFailStr = kFailText;
    backIcon();
    titleLabel->setText("预约失败");
    buildFailFace();
  }
}

// Done on each appearance and not once at loading, so the bars are right again after another
// screen has changed them. Either controller may be absent.
void YuYueSuceessAndFailViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false);
  if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(true);
}

void YuYueSuceessAndFailViewController::viewDidDisappear(bool animated) {
  BaseViewController::viewDidDisappear(animated);
  if (auto delegate = AppDelegate::shareInstance()) {
    delegate->loginArr[1] = 1;
    delegate->loginArr[2] = 1;
  }
  // The callback gets an empty object when no location was set, otherwise the section and row
  // under kLocationKey, so the receiver has to check for the key.
  nlohmann::json dic = nlohmann::json::object();
  if (selectLocation) {
    dic[kLocationKey] = {{"section", selectLocation->section}, {"row", selectLocation->row}};
  }
  if (yuYueSuccess) yuYueSuccess(dic);
}

void YuYueSuceessAndFailViewController::buildTable() {
  const double w = view()->bounds().size.width;
  const double u = s();
  tableView = std::make_shared<UITableView>(
      CGRectMake(0, kNavigationBottom, w, view()->bounds().size.height - kNavigationBottom),
      UITableViewStylePlain);
  tableView->separatorStyle = UITableViewCellSeparatorStyleNone;
  tableView->setDataSource(sharedAs<YuYueSuceessAndFailViewController>());
  tableView->setDelegate(sharedAs<YuYueSuceessAndFailViewController>());

  // With s() at 1 the icon spans 17 to 38, the hint 46 to 61, and the line takes the last point of
  // the 85.
  auto header = std::make_shared<UIView>(CGRectMake(0, 0, w, kHeaderHeight * u));
  auto icon = std::make_shared<UIImageView>(CGRectMake(119 * u, 17 * u, 21 * u, 21 * u));
  icon->image = UIImage::imageNamed("排行榜 已关注");
  header->addSubview(icon);
  const CGRect iconFrame = icon->frame();
  auto title = std::make_shared<UILabel>(CGRectMake(
      CGRectGetMaxX(iconFrame) + 5.5 * u, iconFrame.origin.y, 200 * u, iconFrame.size.height));
  title->font = UIFont::fontWithName("TrebuchetMS-Bold", 24 * u);
  title->setText("预约成功");
  header->addSubview(title);
  auto hint = std::make_shared<UILabel>(CGRectMake(0, CGRectGetMaxY(iconFrame) + 8 * u, w, 15 * u));
  hint->font = UIFont::systemFontOfSize(16 * u);
  hint->textAlignment = NSTextAlignmentCenter;
  hint->setText("请选择想要与老美探讨的话题");
  header->addSubview(hint);
  auto line = std::make_shared<UIView>(CGRectMake(0, kHeaderHeight * u - 1, w, 1));
  line->backgroundColor = kLineGrey;
  header->addSubview(line);
  tableView->setTableHeaderView(header);
  view()->addSubview(tableView);
}

void YuYueSuceessAndFailViewController::buildFailFace() {
  const CGRect bounds = view()->bounds();
  const double u = s();
  // With s() at 1 the picture spans 167 to 377, 64 of it the navigation bar's, and the text starts
  // at 387. Taking 96 off the width leaves 48 on either side.
  imageView = std::make_shared<UIImageView>(
      CGRectMake(48 * u, 103 * u + kNavigationBottom, bounds.size.width - 96 * u, 210 * u));
  imageView->image = UIImage::imageNamed("re_shibai-1");
  view()->addSubview(imageView);
  const CGRect picture = imageView->frame();
  auto text = std::make_shared<UILabel>(
      CGRectMake(picture.origin.x, CGRectGetMaxY(picture) + 10 * u, picture.size.width, 40 * u));
  text->setText(yuYueFailStr);
  text->textAlignment = NSTextAlignmentCenter;
  // Zero lifts the line limit, so a longer failure text wraps instead of being cut off.
  text->numberOfLines = 0;
  text->font = UIFont::systemFontOfSize(16 * u);
  text->textColor = UIColor(0.35, 0.36, 0.36, 1);
  view()->addSubview(text);
  button = std::make_shared<UIButton>(
      CGRectMake(11 * u, bounds.size.height - 65 * u, bounds.size.width - 22 * u, 45 * u));
  button->setBackgroundImage(UIImage::imageNamed("blue_bg"), UIControlStateNormal);
  button->layer().cornerRadius = 5 * u;
  // Without clipping, the square background picture would cover the rounded corners.
  button->layer().masksToBounds = true;
  button->setTitle("返回", UIControlStateNormal);
  button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  button->titleLabel()->font = UIFont::systemFontOfSize(18 * u);
  button->addTarget(weakAction(&YuYueSuceessAndFailViewController::backClicButton0),
                    UIControlEventTouchUpInside);
  view()->addSubview(button);
}

void YuYueSuceessAndFailViewController::backClicButton0() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// Loads the first-level topics. It also serves as the retry after a transport failure; nothing was
// appended in that case, so the retry starts from the same list.
void YuYueSuceessAndFailViewController::queryAll() {
  std::weak_ptr<YuYueSuceessAndFailViewController> weak =
      sharedAs<YuYueSuceessAndFailViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kQueryAllPath, nlohmann::json::object(),
      [weak](const std::string& bytes) {
        // The reply may come after the screen has gone; the weak pointer lets it go and makes the
        // late reply do nothing.
        auto self = weak.lock();
        if (!self) return;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        if (reply && reply->success) {
          appendTopics(reply->rows, self->firstArray);
          // Keeps one flag per section. New sections start closed, and this has to precede the
          // reload, which reads the flags.
          self->isOpen.resize(self->firstArray.size(), false);
          self->tableView->reloadData();
        }
        // Any reply that arrives, even a refusal, takes down the button left by an earlier
        // transport failure.
        if (self->failButton) self->failButton->removeFromSuperview();
      },
      [weak](const platform::HTTPError&) {
        auto self = weak.lock();
        if (!self) return;
        self->createFailViewWithType(2);
        // Lets the failure view run the same query again, through a weak action so that the stored
        // block does not keep the screen alive.
        self->failBlock = self->weakAction(&YuYueSuceessAndFailViewController::queryAll);
      });
}

// Toggles a section. Closing is immediate and local; opening waits for the children's reply, so
// the arrow and the row change in openSection.
void YuYueSuceessAndFailViewController::buttonClick(UIButton& sender) {
  const int64_t section = sender.tag - kSectionTag;
  if (section < 0 || static_cast<size_t>(section) >= firstArray.size()) return;
  if (isOpen[static_cast<size_t>(section)]) {
    isOpen[static_cast<size_t>(section)] = false;
    // clickWho is left as it is, so the closed topic stays the choice that chosenTopic falls back
    // to.
    dataArray.clear();
    tableView->reloadData();
    return;
  }
  std::weak_ptr<YuYueSuceessAndFailViewController> weak =
      sharedAs<YuYueSuceessAndFailViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kQueryByFatherPath, {{"fatherId", firstArray[static_cast<size_t>(section)]->themeId}},
      [weak, section](const std::string& bytes) {
        auto self = weak.lock();
        if (!self) return;
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        // An unreadable reply is passed on as an empty object, which openSection's defaults turn
        // into a failure without a message.
        self->openSection(section, reply ? nlohmann::json{{"success", reply->success},
                                                          {"message", reply->message},
                                                          {"rows", reply->rows}}
                                         : nlohmann::json::object());
      },
      nullptr);
}

// Makes section the open one and shows its tags. The index was checked in buttonClick before the
// request, and firstArray does not shrink while the reply is under way.
void YuYueSuceessAndFailViewController::openSection(int64_t section, const nlohmann::json& reply) {
  dataArray.clear();
  const bool success = reply.value("success", false);
  // A refusal with the message kNoChildren still goes on: the section becomes clickWho, so a topic
  // without tags can be chosen itself.
  if (!success && reply.value("message", std::string()) != kNoChildren) return;
  appendTopics(reply.value("rows", nlohmann::json()), dataArray);
  // The old index pointed into the list just replaced and would mark an unrelated tag of the new
  // one.
  clickRows = -1;
  isOpen[static_cast<size_t>(section)] = true;
  // All sections share dataArray, so two open ones would show the same tags. With section 0 open,
  // a tap on 2 clears flag 0, sets flag 2 and leaves clickWho at 2.
  if (clickWho != -1 && clickWho != section) isOpen[static_cast<size_t>(clickWho)] = false;
  clickWho = section;
  tableView->reloadData();
}

void YuYueSuceessAndFailViewController::tagButtonClick(UIButton& sender) {
  // Undoes the offset added when the tag was built, leaving an index into dataArray. The reload
  // rebuilds the row with the new choice coloured.
  clickRows = sender.tag - kTagTag;
  tableView->reloadData();
}

// Null until a section has opened, as both indexes are still -1. With section 3 open and tag 1
// tapped it gives dataArray[1]; after closing the section, firstArray[3].
std::shared_ptr<ReservationTopic> YuYueSuceessAndFailViewController::chosenTopic() const {
  // A chosen tag counts while its section's tags are listed; once the section closed, the
  // remembered first-level topic does.
  if (clickRows >= 0 && static_cast<size_t>(clickRows) < dataArray.size()) {
    return dataArray[static_cast<size_t>(clickRows)];
  }
  if (clickWho >= 0 && static_cast<size_t>(clickWho) < firstArray.size()) {
    return firstArray[static_cast<size_t>(clickWho)];
  }
  return nullptr;
}

void YuYueSuceessAndFailViewController::rightBarClick() {
  std::shared_ptr<ReservationTopic> topic = chosenTopic();
  // Without a topic nothing is sent, and the screen stays open for a choice.
  if (!topic) {
    auto alert = std::make_shared<MyAlertView>("提示", "请选择话题", std::nullopt, "确定");
    alert->show();
    return;
  }
  std::weak_ptr<YuYueSuceessAndFailViewController> weak =
      sharedAs<YuYueSuceessAndFailViewController>();
  PostDataRequest::sharedInstance().postDataRequest(
      kUpdateThemePath,
      {{"orderId", yuYueDian ? yuYueDian->orderId : nlohmann::json()}, {"themeId", topic->themeId}},
      [weak](const std::string& bytes) {
        auto self = weak.lock();
        std::optional<PostDataReply> reply = PostDataReply::parse(bytes);
        // Moves on only once the server has accepted the topic; both the reply and the screen must
        // still be there.
        if (self && reply && reply->success) self->pushXiaoZhiTiao();
      },
      nullptr);
}

void YuYueSuceessAndFailViewController::pushXiaoZhiTiao() {
  auto exchange = AppScreens::xiaoZhiTiao(yuYueDian ? yuYueDian->orderId : nlohmann::json(),
                                          chatPeopleId, textOf(chatPeopleName),
                                          /*isBackUSAMine=*/true);
  // Without a navigation controller there is nothing to push onto or pop from.
  auto navigation = navigationController();
  if (!navigation) return;
  if (exchange) {
    navigation->pushViewController(exchange, true);
  } else {
    // Without the exchange (it logged the miss), back to the host page as its Back would.
    navigation->popViewControllerAnimated(true);
  }
}

int64_t YuYueSuceessAndFailViewController::numberOfSectionsInTableView(UITableView&) {
  return static_cast<int64_t>(firstArray.size());
}

int64_t YuYueSuceessAndFailViewController::tableViewNumberOfRowsInSection(UITableView&,
                                                                          int64_t section) {
  const bool open = section >= 0 && static_cast<size_t>(section) < isOpen.size() &&
                    isOpen[static_cast<size_t>(section)];
  // One row carries all the tags as buttons. An open section without tags gets no row, which
  // avoids an empty grey strip.
  return open && !dataArray.empty() ? 1 : 0;
}

// Places the tags from left to right in lines, one frame per name in the same order. The cell and
// the row height both use it, so they agree on where lines break.
std::vector<CGRect> YuYueSuceessAndFailViewController::tagFrames(
    const std::vector<std::string>& names) {
  const double u = s();
  std::vector<CGRect> frames;
  double x = kTagStart * u;
  double y = kTagStart * u;
  for (const std::string& name : names) {
    // Measured at size 12, the size of the tag's title font, which is likewise left unscaled.
    const double tw = Helper::textWidthFromTextString(name, kTagLineEnd, 12);
    // Compares the end of the bare text, without the padding, with the line's limit; past it the
    // tag starts the next line at the left margin.
    if (x + tw > kTagLineEnd * u) {
      x = kTagStart * u;
      y += kTagLineStep * u;
    }
    frames.push_back(CGRectMake(x, y, tw + kTagPadding * u, kTagHeight * u));
    // With s() at 1, a text 40 wide at x 10 gives a tag from 10 to 106, and the next one starts at
    // 116.
    x += tw + kTagGap * u;
  }
  return frames;
}

namespace {

// Keeps the topics' order, and an absent name stays in as empty text, so an index here is also an
// index into dataArray.
std::vector<std::string> namesOf(const std::vector<std::shared_ptr<ReservationTopic>>& topics) {
  std::vector<std::string> names;
  for (const auto& topic : topics) names.push_back(textOf(topic->themeName));
  return names;
}

}  // namespace

std::shared_ptr<UITableViewCell> YuYueSuceessAndFailViewController::tableViewCellForRowAtIndexPath(
    UITableView&, const NSIndexPath&) {
  // A new cell for each call rather than a reused one, so tags of an earlier section cannot remain
  // in it.
  auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "cell");
  cell->contentView()->backgroundColor = kTagRowBackground;
  cell->selectionStyle = UITableViewCellSelectionStyleNone;
  const std::vector<std::string> names = namesOf(dataArray);
  const std::vector<CGRect> frames = tagFrames(names);
  for (size_t i = 0; i < frames.size(); ++i) {
    auto tag = UIButton::buttonWithType(UIButtonTypeCustom);
    tag->setFrame(frames[i]);
    tag->layer().cornerRadius = 5 * s();
    tag->layer().masksToBounds = true;
    tag->layer().borderWidth = 0.5;
    // With clickRows at -1 no index matches and all tags are grey.
    const UIColor colour = static_cast<int64_t>(i) == clickRows ? kChosenColor : kTagGrey;
    tag->layer().borderColor = colour;
    tag->setTitle(names[i], UIControlStateNormal);
    tag->setTitleColor(colour, UIControlStateNormal);
    tag->titleLabel()->font = UIFont::systemFontOfSize(12);
    // Carries the tag's index to tagButtonClick, which subtracts kTagTag again.
    tag->tag = kTagTag + static_cast<int64_t>(i);
    std::weak_ptr<YuYueSuceessAndFailViewController> weak =
        sharedAs<YuYueSuceessAndFailViewController>();
    tag->addTarget(
        [weak](UIControl& sender) {
          if (auto self = weak.lock()) self->tagButtonClick(static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
    cell->contentView()->addSubview(tag);
  }
  return cell;
}

CGFloat YuYueSuceessAndFailViewController::tableViewHeightForHeaderInSection(UITableView&,
                                                                             int64_t) {
  return kSectionHeight * s();
}

CGFloat YuYueSuceessAndFailViewController::tableViewHeightForRowAtIndexPath(UITableView&,
                                                                            const NSIndexPath&) {
  const std::vector<CGRect> frames = tagFrames(namesOf(dataArray));
  // The last frame lies on the lowest line, so its top plus one line step clears all the tags. For
  // two lines that is the start margin plus two steps.
  const double y = frames.empty() ? kTagStart * s() : frames.back().origin.y;
  return y + kTagLineStep * s();
}

// Builds a section's bar: a full-size button holding the names and the arrow, with a thin line at
// the bottom. It is rebuilt on reload, which is how the arrow follows isOpen.
std::shared_ptr<UIView> YuYueSuceessAndFailViewController::tableViewViewForHeaderInSection(
    UITableView&, int64_t section) {
  const double w = view()->bounds().size.width;
  const double u = s();
  auto header = std::make_shared<UIView>(CGRectMake(0, 0, w, kSectionHeight * u));
  header->backgroundColor = UIColor::whiteColor();
  // An index past the list gets a blank bar instead of reading outside firstArray.
  if (section < 0 || static_cast<size_t>(section) >= firstArray.size()) return header;
  const ReservationTopic& topic = *firstArray[static_cast<size_t>(section)];
  auto tap = UIButton::buttonWithType(UIButtonTypeCustom);
  tap->setFrame(CGRectMake(0, 0, w, kSectionHeight * u));
  // Carries the section to buttonClick, which subtracts kSectionTag and checks the range.
  tap->tag = kSectionTag + section;
  std::weak_ptr<YuYueSuceessAndFailViewController> weak =
      sharedAs<YuYueSuceessAndFailViewController>();
  tap->addTarget(
      [weak](UIControl& sender) {
        // The cast holds because this action is attached to a UIButton, the sender it receives.
        if (auto self = weak.lock()) self->buttonClick(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  header->addSubview(tap);
  auto name = std::make_shared<UILabel>(CGRectMake(10 * u, 7 * u, 315 * u, 14 * u));
  name->font = UIFont::boldSystemFontOfSize(14 * u);
  name->setText(textOf(topic.themeName));
  tap->addSubview(name);
  // The second line is left out when blank; the first keeps its place either way.
  if (!Helper::isBlankString(topic.themeName1)) {
    auto second = std::make_shared<UILabel>(CGRectMake(10 * u, 26 * u, 315 * u, 12 * u));
    second->font = UIFont::systemFontOfSize(12 * u);
    second->textColor = UIColor(72 / 255.0, 72 / 255.0, 72 / 255.0, 1);
    second->setText(textOf(topic.themeName1));
    tap->addSubview(second);
  }
  const bool open =
      static_cast<size_t>(section) < isOpen.size() && isOpen[static_cast<size_t>(section)];
  auto arrow = std::make_shared<UIImageView>(CGRectMake(340 * u, 17.5 * u, 15 * u, 15 * u));
  arrow->tag = kArrowTag;
  arrow->image = UIImage::imageNamed(open ? "regsiter_rb_pre" : "regsiter_rb");
  tap->addSubview(arrow);
  auto line = std::make_shared<UIView>(CGRectMake(0, kSectionHeight * u - 0.5, w, 0.5));
  line->backgroundColor = kLineGrey;
  header->addSubview(line);
  return header;
}
