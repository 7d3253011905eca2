// The picture details' photo header and action bar, likes and reactions, voice caption, photo
// menu and the author's head.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "app/feed/FeedValues.h"
#include "app/feed/PicDetailsViewController.h"
#include "app/feed/PicShadeView.h"
#include "app/shell/AppScreens.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/BlockedUsers.h"
#include "app/shell/DengLuViewController.h"
#include "app/shell/Helper.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Timer.h"
#include "platform/media/AVPlayer.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"

namespace {

// Draws the photo and action bar of a picture's page and handles the taps on them. The photo
// header and the bar are built once from _pic and _user; later changes find the bar's views again
// by tag, through chosenBar, since a scrolled page may show a pinned bar instead. Likes and
// reactions change the local counts first, redraw the bar and then post to the server without
// waiting for a reply. The voice caption runs as a chain: download, play, count down each second,
// then reset at the end. Callbacks that outlive a call hold the controller weakly.
constexpr const char* kLikedIcon = "点击 点赞 切图";
constexpr const char* kUnlikedIcon = "resizeApi";
constexpr const char* kDoubleTapOverlay = "双击点赞";
constexpr const char* kHint = "长按试试";
constexpr const char* kLineColour = "#E6E6E6";
constexpr const char* kCountColour = "666666";
constexpr double kCountFont = 12;
// Sizes every per-kind table below and both loops that fill the panel. Kinds are numbered from 1
// in _expression and in the image names, but from 0 in these tables.
constexpr int64_t kKinds = 5;
// Reaction panel: frames and lengths of each kind's animation.
constexpr int kFrames[kKinds] = {11, 25, 25, 55, 15};
// Length in seconds of one full cycle, not of one frame: the first kind shows its 11 frames in
// 0.458 s, about 24 a second.
constexpr double kSeconds[kKinds] = {0.458, 0.458, 1.042, 2.292, 0.625};
// The open tables hold the larger layout the panel grows to first, and the rest tables the
// slightly smaller one it settles into. All are multiplied by s() when used.
constexpr double kOpenX[kKinds] = {14, 56, 98, 140, 184};
constexpr double kOpenSize[kKinds][2] = {{34, 38}, {34, 38}, {34, 38}, {38, 42}, {42, 40}};
constexpr double kRestX[kKinds] = {14, 54, 94, 136, 180};
constexpr double kRestSize[kKinds][2] = {{32, 36}, {32, 36}, {32, 36}, {36, 40}, {40, 38}};

// Serves as the photo header's height and as the scroll distance past which the pinned bar takes
// over, so both follow the same value.
double screenWidth() { return UIScreen::mainScreen()->bounds().size.width; }

// The counter buttons and layoutLike both measure with this, so a button refitted after a like
// follows the same rule as when it was built.
double countWidth(const std::string& count) {
  return Helper::textWidthFromTextString(count, kCountFont, kCountFont);
}

}  // namespace

// ---- Photo header and action bar ----

void PicDetailsViewController::tableViewHeard() {
  // Builds the table's header from the bottom up: the description sits on the lower edge, the
  // voice button goes above it, and a shade lies behind both. Description and voice are optional,
  // and each label or button member is set only when its data is present.
  const double u = s();
  const double width = view()->bounds().size.width;
  const double w = screenWidth();
  auto header = std::make_shared<UIView>(CGRectMake(0, 0, width, w));
  _picImage = std::make_shared<UIImageView>(CGRectMake(0, 0, width, w));
  platform::setImageWithURL(_picImage, Helper::imageUrl(_pic->picUrl),
                            UIImage::imageNamed("morentupian"));
  // Image views ignore touches by default, so without this the double tap would never arrive.
  _picImage->userInteractionEnabled = true;
  auto doubleTap =
      std::make_shared<UITapGestureRecognizer>(weakAction(&PicDetailsViewController::picTapAction));
  doubleTap->numberOfTapsRequired = 2;
  doubleTap->numberOfTouchesRequired = 1;
  _picImage->addGestureRecognizer(doubleTap);
  header->addSubview(_picImage);

  // mark is the line that the voice button hangs from. With u = 1, a width of 375 and text 18
  // high, it starts at 355, the description takes 33 and leaves 322, so the button spans 320 to
  // 340 and ends just above the label's top at 342. Without a description it is 350.
  double mark = std::trunc(width - 20 * u);
  if (!Helper::isBlankString(_pic->picDesc)) {
    const double t = std::trunc(
        Helper::textHeightFromTextString(feed::textOf(_pic->picDesc), width - 40 * u, 15 * u));
    const double height = t + 15 * u;
    _desPicLabel =
        std::make_shared<UILabel>(CGRectMake(20 * u, w - height, width - 40 * u, height));
    _desPicLabel->textColor = UIColor::whiteColor();
    _desPicLabel->font = UIFont::systemFontOfSize(15 * u);
    _desPicLabel->numberOfLines = 0;
    _desPicLabel->setText(feed::textOf(_pic->picDesc));
    mark -= height;
  } else {
    mark -= 5 * u;
  }
  // With a voice caption the shade is widened below to cover the whole strip; with a description
  // alone it matches the label; with neither it stays an empty rectangle.
  CGRect shade = _desPicLabel ? _desPicLabel->frame() : CGRectZero;
  if (!Helper::isBlankString(_pic->voiceUrl)) {
    voiceButton = UIButton::buttonWithType(UIButtonTypeCustom);
    voiceButton->setFrame(CGRectMake(20 * u, mark - 2 * u, 25 * u, 20 * u));
    voiceButton->setImage(UIImage::imageNamed("recording03"), UIControlStateNormal);
    voiceButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    voiceButton->titleLabel()->font = UIFont::systemFontOfSize(14 * u);
    // The controller keeps this button in a member, so a strong capture here would form a cycle
    // and keep both alive.
    std::weak_ptr<PicDetailsViewController> weak = sharedAs<PicDetailsViewController>();
    voiceButton->addTarget(
        [weak](UIControl& sender) {
          if (auto self = weak.lock()) self->voiceClick(static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
    const CGRect button = voiceButton->frame();
    voiceLabel = std::make_shared<UILabel>(
        CGRectMake(CGRectGetMaxX(button) + 5 * u, button.origin.y, 50 * u, button.size.height));
    voiceLabel->textColor = UIColor::whiteColor();
    voiceLabel->textAlignment = NSTextAlignmentLeft;
    // The length is rounded up to whole seconds, so 4.2 shows as 5. The same text is parsed into
    // _totalTime, which keeps the label and the countdown in step.
    const std::string length = platform::StringFormat::stringWithFormat(
        "%.0f", std::ceil(feed::decimalOf(_pic->voiceLen)));
    voiceLabel->setText(length);
    _totalTime = platform::Text::integerValue(length);
    shade = CGRectMake(0, mark - 5 * u, width, w - (mark - 5 * u));
  }
  // The shade has to lie above the photo but below the texts, so it goes in directly over
  // _picImage and the description and voice views are added afterwards.
  header->insertSubviewAbove(std::make_shared<PicShadeView>(shade), _picImage.get());
  if (_desPicLabel) header->addSubview(_desPicLabel);
  if (voiceButton) {
    header->addSubview(voiceButton);
    header->addSubview(voiceLabel);
  }
  _tableView->setTableHeaderView(header);
}

// Builds a fresh action bar: the author's head, name and time on top, and below them a tagged row
// with the like and comment counters, the reaction summary and the menu button. The tags are what
// layoutLike and rebuildSummary later search for, so a view that loses its tag stops being
// updated.
std::shared_ptr<UIView> PicDetailsViewController::createHeaderView() {
  const double u = s();
  const double width = view()->bounds().size.width;
  auto bar = std::make_shared<UIView>(CGRectMake(0, 0, width, kActionBarHeight * u));
  bar->backgroundColor = UIColor::whiteColor();

  auto head = UIButton::buttonWithType(UIButtonTypeCustom);
  head->setFrame(CGRectMake(16 * u, 16 * u, 42 * u, 42 * u));
  head->layer().cornerRadius = 21 * u;
  head->layer().masksToBounds = true;
  platform::setBackgroundImageWithURL(head, Helper::imageUrl(_user->headPic), UIControlStateNormal,
                                      UIImage::imageNamed("morentouxiang"));
  // When isHeadClick is set, the head is still drawn but gets no action, so tapping it does
  // nothing.
  if (!isHeadClick) {
    head->addTarget(weakAction(&PicDetailsViewController::headClickAction1),
                    UIControlEventTouchUpInside);
  }
  bar->addSubview(head);
  auto name = std::make_shared<UILabel>(CGRectMake(70 * u, 16 * u, 200 * u, 20 * u));
  name->font = UIFont::systemFontOfSize(16 * u);
  name->setText(Helper::isBlankString(_user->nickName) ? "" : feed::textOf(_user->nickName));
  bar->addSubview(name);
  auto time = std::make_shared<UILabel>(CGRectMake(70 * u, 43.5 * u, 200 * u, 10 * u));
  time->font = UIFont::systemFontOfSize(11 * u);
  time->textColor = UIColor(0.58, 0.58, 0.59, 1);
  time->setText(feed::textOf(_pic->createTime));
  bar->addSubview(time);
  auto line = std::make_shared<UIView>(CGRectMake(16 * u, 74 * u, width - 32 * u, 1));
  line->backgroundColor = Helper::colorWithHexString(kLineColour, 1);
  bar->addSubview(line);

  auto row = std::make_shared<UIView>(CGRectMake(0, 75 * u, width, 52 * u));
  row->tag = kBarRowTag;
  row->backgroundColor = UIColor::whiteColor();
  auto rowLine = std::make_shared<UIView>(CGRectMake(16 * u, 51 * u, width - 32 * u, 1));
  rowLine->backgroundColor = Helper::colorWithHexString(kLineColour, 1);
  row->addSubview(rowLine);
  bar->addSubview(row);

  // A counting button: its icon and its count label.
  auto counter = [u](int64_t tag, int64_t iconTag, int64_t labelTag, const std::string& icon,
                     const std::string& count, double x) {
    // The button is the count's width plus 32u: 16u of icon, a gap up to 26u where the label
    // starts, and 6u to spare. With u = 1 and a count 14 wide, it is 46 wide and the label ends at
    // 40.
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->tag = tag;
    button->setFrame(CGRectMake(x, 0, countWidth(count) + 32 * u, 52 * u));
    auto image = std::make_shared<UIImageView>(CGRectMake(0, 18 * u, 16 * u, 16 * u));
    image->image = UIImage::imageNamed(icon);
    image->tag = iconTag;
    button->addSubview(image);
    auto label = std::make_shared<UILabel>(CGRectMake(26 * u, 20 * u, countWidth(count), 12 * u));
    label->tag = labelTag;
    label->font = UIFont::systemFontOfSize(kCountFont * u);
    label->textColor = Helper::colorWithHexString(kCountColour, 1);
    label->setText(count);
    button->addSubview(label);
    return std::pair{button, label};
  };
  auto [like, likeLabel] =
      counter(kLikeButtonTag, kLikeIconTag, kLikeCountTag, _isDianZan ? kLikedIcon : kUnlikedIcon,
              feed::textOf(_pic->likeCount), 16 * u);
  like->addTarget(weakAction(&PicDetailsViewController::tap), UIControlEventTouchUpInside);
  // The row holds the button and the button holds its recognizer, so the long press captures the
  // controller weakly like the other actions.
  std::weak_ptr<PicDetailsViewController> weak = sharedAs<PicDetailsViewController>();
  like->addGestureRecognizer(
      std::make_shared<UILongPressGestureRecognizer>([weak](UIGestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->longG(recognizer);
      }));
  row->addSubview(like);
  // Placed from the like button's right edge, so the like button must have its frame by now. The
  // icon gets tag 0 because nothing here looks it up again.
  auto [comment, commentLabel] =
      counter(kCommentButtonTag, 0, kCommentCountTag, "评论", std::to_string(_commentCount),
              CGRectGetMaxX(like->frame()) + 12 * u);
  row->addSubview(comment);
  // The summary starts from the comment button's right edge and copies the count label's font and
  // colour, so both must be finished first.
  createSmallLabelWithView(*row, *commentLabel, *comment);

  auto menu = UIButton::buttonWithType(UIButtonTypeCustom);
  menu->setFrame(CGRectMake(width - 40 * u, 0, 24 * u, 52 * u));
  menu->setImage(UIImage::imageNamed("更多"), UIControlStateNormal);
  menu->addTarget(weakAction(&PicDetailsViewController::juBaoAction), UIControlEventTouchUpInside);
  row->addSubview(menu);
  return bar;
}

// ---- Likes and reactions ----

std::shared_ptr<UIView> PicDetailsViewController::chosenBar() {
  // Picks the bar the user is looking at. Once the list has scrolled by more than the photo's
  // height, the pinned bar is tried first; otherwise, or if it is not there, the table's section
  // header is used, and last a search by tag. With a screen 375 wide, an offset of 400 asks for
  // the pinned bar and 300 for the section header. The result may be null.
  const bool pinned = _tableView && _tableView->contentOffset().y > screenWidth();
  if (pinned) {
    if (auto bar = view()->viewWithTag(kPinnedBarTag)) return bar;
  }
  if (_tableView) {
    if (auto bar = _tableView->headerViewForSection(0)) return bar;
  }
  return view()->viewWithTag(pinned ? kPinnedBarTag : kActionBarTag);
}

// Redraws the like counter in the visible bar from _pic->likeCount and _isDianZan, so callers must
// change those first. labelX is given before scaling: tap and longG pass 26, the double tap 32.
// The button is then refitted to the new count's width.
void PicDetailsViewController::layoutLike(double labelX) {
  auto bar = chosenBar();
  if (!bar) return;
  const double u = s();
  auto label = std::dynamic_pointer_cast<UILabel>(bar->viewWithTag(kLikeCountTag));
  auto icon = std::dynamic_pointer_cast<UIImageView>(bar->viewWithTag(kLikeIconTag));
  auto button = bar->viewWithTag(kLikeButtonTag);
  // All three views are needed; if one is missing, the bar is left as it was rather than half
  // updated.
  if (!label || !icon || !button) return;
  label->setText(feed::textOf(_pic->likeCount));
  icon->image = UIImage::imageNamed(_isDianZan ? kLikedIcon : kUnlikedIcon);
  const double width = countWidth(label->text());
  label->setFrame(CGRectMake(labelX * u, 20 * u, width, 12 * u));
  button->setFrame(CGRectMake(16 * u, 0, width + 32 * u, 52 * u));
}

// Changes the local state only; the caller redraws with layoutLike and posts the request. It adds
// one without looking at _isDianZan, so callers must first make sure the photo is not liked yet.
void PicDetailsViewController::like(bool withHint) {
  _pic->likeCount = feed::integerOf(_pic->likeCount) + 1;
  _isDianZan = true;
  // The stored flag makes the long-press hint a one-time event across launches. It is written
  // before the hint is shown, and only likes made with the like button ask for the hint.
  if (withHint && AppUserDefaults::objectForKey(AppUserDefaults::kLongpress).is_null()) {
    AppUserDefaults::setObject("1", AppUserDefaults::kLongpress);
    AppUserDefaults::synchronize();
    showLongPressHint();
  }
}

// Fades the hint in over half a second, leaves it for two more and then removes it. The delayed
// step holds it weakly, so if the bar has gone by then there is simply nothing left to remove.
void PicDetailsViewController::showLongPressHint() {
  auto bar = chosenBar();
  if (!bar) return;
  const double u = s();
  auto hint = std::make_shared<UILabel>(CGRectMake(16 * u, 64 * u, 60 * u, 20 * u));
  hint->setText(kHint);
  hint->textColor = UIColor::whiteColor();
  hint->font = UIFont::systemFontOfSize(10 * u);
  hint->textAlignment = NSTextAlignmentCenter;
  hint->backgroundColor = Helper::colorWithHexString("00BBFE", 1);
  hint->layer().cornerRadius = 10 * u;
  hint->layer().masksToBounds = true;
  hint->alpha = 0;
  bar->addSubview(hint);
  std::weak_ptr<UILabel> weakHint = hint;
  UIView::animateWithDuration(
      0.5, [hint] { hint->alpha = 1; },
      [weakHint](bool) {
        platform::RunLoop::main().performAfter(std::chrono::seconds(2), [weakHint] {
          if (auto shown = weakHint.lock()) shown->removeFromSuperview();
        });
      });
}

// A double tap can add a like but never takes one away. Without a user id it is ignored, whereas
// tap opens a DengLuViewController in that case.
void PicDetailsViewController::picTapAction() {
  if (feed::integerOf(inquireUserId()) == 0) return;
  // Read before like() runs, because that call sets _isDianZan and the check further down would
  // then always stop the request.
  const bool liked = _isDianZan;
  if (!liked) like(/*withHint=*/false);
  const double w = screenWidth();
  // Centred in the square photo area: with w = 375 its corner is at 150.75, 154.75. It is shown
  // for one second, even if the photo was liked already.
  auto overlay =
      std::make_shared<UIImageView>(CGRectMake((w - 73.5) / 2, (w - 65.5) / 2, 73.5, 65.5));
  overlay->image = UIImage::imageNamed(kDoubleTapOverlay);
  if (_picImage) _picImage->addSubview(overlay);
  std::weak_ptr<UIImageView> weakOverlay = overlay;
  platform::RunLoop::main().performAfter(std::chrono::seconds(1), [weakOverlay] {
    if (auto shown = weakOverlay.lock()) shown->removeFromSuperview();
  });
  // An already liked photo gets the overlay only; its count stays and no request is sent.
  if (liked) return;
  layoutLike(32);
  PostDataRequest::sharedInstance().postDataRequest(
      kLikePath,
      {{"userId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)}, {"pcId", _pic->picId}},
      nullptr, nullptr);
}

// Toggles the like. Taking it back also withdraws the user's reaction, since a reaction here goes
// along with a like: longG likes the photo before it offers the panel.
void PicDetailsViewController::tap() {
  if (feed::integerOf(inquireUserId()) == 0) {
    if (auto navigation = navigationController()) {
      navigation->pushViewController(std::make_shared<DengLuViewController>(), true);
    }
    return;
  }
  if (_isDianZan) {
    _pic->likeCount = feed::integerOf(_pic->likeCount) - 1;
    _isDianZan = false;
    if (_expression != 0) {
      // Maps a kind to its counter: kind 3 gives index 2, which is _expression3. The clamp keeps
      // an unexpected kind inside the array.
      int64_t* counts[] = {&_expression1, &_expression2, &_expression3, &_expression4,
                           &_expression5};
      --*counts[std::clamp<int64_t>(_expression, 1, 5) - 1];
      // Cleared before the summary is rebuilt, so a later reaction counts as a first one and does
      // not subtract the old kind again.
      _expression = 0;
      if (auto bar = chosenBar()) rebuildSummary(*bar);
    }
  } else {
    like(/*withHint=*/true);
  }
  layoutLike(26);
  // Liking and unliking send the same request, with just the user and the photo. Both callbacks
  // are null, so the bar keeps the local count whatever comes back.
  PostDataRequest::sharedInstance().postDataRequest(
      kLikePath,
      {{"userId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)}, {"pcId", _pic->picId}},
      nullptr, nullptr);
}

// Opens the reaction panel over the page. A long press reports several states, and acting on the
// first alone keeps one press from opening the panel again when the finger moves or lifts.
void PicDetailsViewController::longG(UIGestureRecognizer& recognizer) {
  if (recognizer.state() != UIGestureRecognizerStateBegan || feed::integerOf(inquireUserId()) == 0)
    return;
  // Reacting implies liking, so an unliked photo is liked and posted first. An existing like is
  // left alone.
  if (!_isDianZan) {
    like(/*withHint=*/false);
    layoutLike(26);
    PostDataRequest::sharedInstance().postDataRequest(
        kLikePath,
        {{"userId", AppUserDefaults::objectForKey(AppUserDefaults::kUserId)},
         {"pcId", _pic->picId}},
        nullptr, nullptr);
  }
  const double u = s();
  const CGRect screen = UIScreen::mainScreen()->bounds();
  // A panel left from an earlier press is taken down first, because the members are about to be
  // overwritten and its views would otherwise stay on screen.
  if (_expressionBgButton) _expressionBgButton->removeFromSuperview();
  if (_expressionBgView) _expressionBgView->removeFromSuperview();
  // A full-screen button without a picture, added before the panel and so beneath it: a tap
  // anywhere outside the panel lands here and closes it.
  _expressionBgButton = UIButton::buttonWithType(UIButtonTypeCustom);
  _expressionBgButton->setFrame(CGRectMake(0, 0, screen.size.width, screen.size.height));
  _expressionBgButton->addTarget(weakAction(&PicDetailsViewController::removeExpression),
                                 UIControlEventTouchUpInside);
  view()->addSubview(_expressionBgButton);
  _expressionBgView = std::make_shared<UIImageView>();
  _expressionBgView->backgroundColor = Helper::colorWithHexString("FAFAFA", 1);
  // Half of the panel's resting height of 52u, which gives it fully rounded ends.
  _expressionBgView->layer().cornerRadius = 26 * u;
  _expressionBgView->userInteractionEnabled = true;
  _expressionBgView->layer().masksToBounds = true;
  std::weak_ptr<PicDetailsViewController> weak = sharedAs<PicDetailsViewController>();
  std::vector<std::shared_ptr<UIImageView>> faces;
  for (int64_t i = 0; i < kKinds; ++i) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    // The tag carries the kind: expressionButtonClick takes its last digit and adds 1, so
    // kPanelButtonTag has to end in 0 for the first button to mean kind 1.
    button->tag = kPanelButtonTag + i;
    button->setFrame(CGRectMake((16 + 40 * i) * u, 8 * u, 32 * u, 36 * u));
    button->addTarget(
        [weak](UIControl& sender) {
          if (auto self = weak.lock()) self->expressionButtonClick(static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
    _expressionBgView->addSubview(button);
  }
  // The animated faces are separate views laid over the buttons. They take no touches, so a tap
  // passes through to the button below, and they can grow and shrink without changing the touch
  // areas.
  for (int64_t i = 0; i < kKinds; ++i) {
    auto face = std::make_shared<UIImageView>();
    const std::string kind = std::to_string(i + 1);
    face->image = UIImage::imageNamed("表情" + kind + "-1");
    for (int frame = 1; frame <= kFrames[i]; ++frame) {
      face->animationImages.push_back(
          UIImage::imageNamed("表情" + kind + "-" + std::to_string(frame)));
    }
    face->animationDuration = kSeconds[i];
    face->userInteractionEnabled = false;
    face->startAnimating();
    _expressionBgView->addSubview(face);
    faces.push_back(face);
  }
  // Must use the same test as chosenBar, so that the panel opens at the bar that is actually
  // visible.
  const bool pinned = _tableView && _tableView->contentOffset().y > screenWidth();
  const double offset = _tableView ? _tableView->contentOffset().y : 0;
  const double likeX = 16 * u;
  // The bar row's top on screen, where the panel opens from and rests on.
  const double startY =
      pinned ? 52 * u + 10 + kTopHeight : screenWidth() + 74 * u + kTopHeight - offset;
  // openY belongs to the enlarged panel and restY to the settled one. Resting, its lower edge
  // meets startY in both cases: 10 + 52u when pinned, and 22u + 52u = 74u below the photo's top
  // plus its height otherwise.
  const double openY = pinned ? 8 + kTopHeight : screenWidth() + 20 * u + kTopHeight - offset;
  const double restY = pinned ? 10 + kTopHeight : screenWidth() + 22 * u + kTopHeight - offset;
  _expressionBgView->setFrame(CGRectMake(likeX, startY, 0, 0));
  view()->addSubview(_expressionBgView);
  auto panel = _expressionBgView;
  // Grows from a point to 240u by 56u in half a second, then settles to 224u by 52u in a quarter.
  // The blocks hold the panel and faces themselves, so closing the panel midway leaves them valid
  // views.
  UIView::animateWithDuration(
      0.5,
      [panel, faces, openY, u] {
        panel->setFrame(CGRectMake(0, openY, 240 * u, 56 * u));
        for (size_t i = 0; i < faces.size(); ++i) {
          faces[i]->setFrame(
              CGRectMake(kOpenX[i] * u, 8 * u, kOpenSize[i][0] * u, kOpenSize[i][1] * u));
        }
      },
      [panel, faces, restY, u](bool) {
        UIView::animateWithDuration(0.25, [panel, faces, restY, u] {
          panel->setFrame(CGRectMake(8 * u, restY, 224 * u, 52 * u));
          for (size_t i = 0; i < faces.size(); ++i) {
            faces[i]->setFrame(
                CGRectMake(kRestX[i] * u, 8 * u, kRestSize[i][0] * u, kRestSize[i][1] * u));
          }
        });
      });
  // Kept so that removeExpression can shrink the panel back to the point it opened from.
  panelStartY_ = startY;
}

// Moves the user's reaction to the tapped kind. The new counter goes up and the old one down, so
// choosing the same kind twice leaves the counts unchanged.
void PicDetailsViewController::expressionButtonClick(UIButton& sender) {
  const int64_t kind = sender.tag % 10 + 1;
  int64_t* counts[] = {&_expression1, &_expression2, &_expression3, &_expression4, &_expression5};
  ++*counts[std::clamp<int64_t>(kind, 1, 5) - 1];
  // Needs the previous kind, so it must run before _expression is overwritten below. Zero means
  // there was no reaction and nothing to subtract.
  if (_expression != 0) --*counts[std::clamp<int64_t>(_expression, 1, 5) - 1];
  PostDataRequest::sharedInstance().postDataRequest(
      kReactionPath, {{"userId", inquireUserId()}, {"pcId", picId}, {"likeState", kind}}, nullptr,
      nullptr);
  _expression = kind;
  if (auto bar = chosenBar()) rebuildSummary(*bar);
  removeExpression();
}

// Closes the panel by shrinking it to its starting point. The members are cleared at once, so a
// second call during the animation returns early, while the completion block keeps both views
// alive until they are taken off the screen.
void PicDetailsViewController::removeExpression() {
  auto panel = _expressionBgView;
  auto dismiss = _expressionBgButton;
  _expressionBgView.reset();
  _expressionBgButton.reset();
  if (!panel) return;
  const double x = 16 * s();
  const double y = panelStartY_;
  UIView::animateWithDuration(
      0.25, [panel, x, y] { panel->setFrame(CGRectMake(x, y, 0, 0)); },
      [panel, dismiss](bool) {
        panel->removeFromSuperview();
        if (dismiss) dismiss->removeFromSuperview();
      });
}

// Throws away the summary's icons and labels and builds them anew from the current counts. The old
// ones must go first, or the tags would occur twice and the next search could find a stale view.
void PicDetailsViewController::rebuildSummary(UIView& bar) {
  for (int64_t slot = 0; slot < 3; ++slot) {
    if (auto icon = bar.viewWithTag(kSummaryIconTag + slot)) icon->removeFromSuperview();
    if (auto label = bar.viewWithTag(kSummaryLabelTag + slot)) label->removeFromSuperview();
  }
  auto row = bar.viewWithTag(kBarRowTag);
  auto label =
      row ? std::dynamic_pointer_cast<UILabel>(row->viewWithTag(kCommentCountTag)) : nullptr;
  auto button =
      row ? std::dynamic_pointer_cast<UIButton>(row->viewWithTag(kCommentButtonTag)) : nullptr;
  if (row && label && button) createSmallLabelWithView(*row, *label, *button);
}

// Draws the reaction summary to the right of the comment button in one of two forms, chosen by
// isSmall: up to three icons each with its own count, or three overlapping icons followed by one
// total. All six views are created either way, which gives rebuildSummary a fixed set of tags to
// clear.
void PicDetailsViewController::createSmallLabelWithView(UIView& row, UILabel& countLabel,
                                                        UIButton& commentButton) {
  const double u = s();
  std::shared_ptr<UIImageView> icons[3];
  std::shared_ptr<UILabel> labels[3];
  for (int slot = 0; slot < 3; ++slot) {
    icons[slot] = std::make_shared<UIImageView>();
    icons[slot]->tag = kSummaryIconTag + slot;
    labels[slot] = std::make_shared<UILabel>();
    labels[slot]->tag = kSummaryLabelTag + slot;
    labels[slot]->font = countLabel.font;
    labels[slot]->textColor = countLabel.textColor;
    row.addSubview(icons[slot]);
    row.addSubview(labels[slot]);
  }
  const auto counts = expressionCounts();
  double x = CGRectGetMaxX(commentButton.frame()) + 16 * u;
  const double y = 18 * u;
  const double side = 16 * u;
  if (isSmall(counts)) {
    const auto pairs = returnSmallExpressiontypeRank(counts);
    for (size_t slot = 0; slot < 3; ++slot) {
      // With fewer than three pairs, the spare views stay in the row but hidden.
      if (slot >= pairs.size()) {
        icons[slot]->hidden = true;
        labels[slot]->hidden = true;
        continue;
      }
      const std::string shown = returnExpressionNumber(pairs[slot].second);
      icons[slot]->image = UIImage::imageNamed("小表情" + pairs[slot].first);
      icons[slot]->setFrame(CGRectMake(x, y, side, side));
      labels[slot]->setText(shown);
      const double width = Helper::textWidthFromTextString(shown, 16 * u, kCountFont * u);
      labels[slot]->setFrame(CGRectMake(x + 24 * u, y, width, 16 * u));
      // Moves past the icon, its count and a 16u gap. With u = 1, an icon at 116 puts its count at
      // 140, and a count 10 wide puts the next icon at 166.
      x = x + 24 * u + width + 16 * u;
    }
    return;
  }
  // This form reads three entries of the ranking, so it must hold at least that many.
  const auto rank = returnSmallExpressionrank(counts);
  for (size_t slot = 0; slot < 3; ++slot) {
    icons[slot]->image = UIImage::imageNamed("小表情" + rank[slot]);
    icons[slot]->setFrame(CGRectMake(x, y, side, side));
    // Each icon covers 4u of the one before. x stops at the third icon, since the total is placed
    // 24u from there: with u = 1, icons at 116, 128 and 140 put it at 164.
    if (slot < 2) x = x + side - 4 * u;
  }
  int64_t total = 0;
  for (int64_t count : counts) {
    // The builtin stores the wrapped sum on overflow, so it is replaced by the largest value and
    // the total of large counts never turns negative.
    if (__builtin_add_overflow(total, count, &total)) total = INT64_MAX;
  }
  const std::string shown = std::to_string(total);
  labels[0]->setText(shown);
  labels[0]->setFrame(CGRectMake(
      x + 24 * u, y, Helper::textWidthFromTextString(shown, 16 * u, kCountFont * u), 16 * u));
  labels[1]->hidden = true;
  labels[2]->hidden = true;
}

// ---- Voice caption ----

void PicDetailsViewController::voiceClick(UIButton& /*sender*/) {
  if (downloading_ || timer) return;  // one download and one countdown at a time
  const std::optional<std::string> url = Helper::imageUrl(_pic->voiceUrl);
  if (!url) return;
  downloading_ = true;
  std::weak_ptr<PicDetailsViewController> weak = sharedAs<PicDetailsViewController>();
  downLoadRerod(
      [weak](std::optional<std::string> file) {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the result is checked, so a failed download leaves the button ready for
        // another try.
        self->downloading_ = false;
        if (!file) return;
        self->playerItem = platform::AVPlayerItem::playerItemWithURL(*file);
        self->player = platform::AVPlayer::playerWithPlayerItem(self->playerItem);
        self->player->play();
        // Stays disabled during playback, which also makes the button show the disabled-state
        // pictures that timerChange sets. moviePlayDidEnd enables it again.
        if (self->voiceButton) self->voiceButton->setEnabled(false);
        // Set only once playback has started; while it is set, voiceClick does nothing. The timer
        // repeats, so it holds the controller weakly.
        self->timer = platform::Timer::scheduledTimerWithTimeInterval(
            std::chrono::seconds(1),
            [weak](platform::Timer&) {
              if (auto screen = weak.lock()) screen->timerChange();
            },
            /*repeats=*/true);
      },
      *url);
}

// The client is created on the first download and kept for later ones. done receives the local
// path, or no value on failure.
void PicDetailsViewController::downLoadRerod(std::function<void(std::optional<std::string>)> done,
                                             const std::string& url) {
  if (!downloader_) {
    downloader_ = std::make_shared<platform::HTTPClient>();
  }
  downloadVoiceCaption(*downloader_, url, feed::textOf(picId), std::move(done));
}

void PicDetailsViewController::downloadVoiceCaption(
    platform::HTTPClient& client, const std::string& url, std::string_view picId,
    std::function<void(std::optional<std::string>)> done) {
  // The file's name comes from the photo, never from the reply: one file per photo, replaced by
  // each download.
  const std::filesystem::path folder = platform::Folders::documents();
  const std::filesystem::path destination = folder / voiceCaptionFileName(picId);
  // The result is not looked at, since the folder usually exists already.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  client.download(
      url, [destination](const std::string& /*suggestedFilename*/) { return destination; },
      [done](const std::filesystem::path& location) {
        // Passing an error code keeps file_size from throwing. A file that cannot be measured or
        // is empty counts as a failed download, so the player is never handed one.
        std::error_code error;
        const auto size = std::filesystem::file_size(location, error);
        done(error || size == 0 ? std::nullopt : std::optional<std::string>(location.string()));
      },
      [done](const platform::HTTPError&) { done(std::nullopt); });
}

// Runs once a second, counting down and cycling three pictures. From 5 the ticks show pictures 2,
// 1, 3, 2, 1. At zero it stays at zero with picture 1, and the timer runs on until moviePlayDidEnd
// stops it.
void PicDetailsViewController::timerChange() {
  const int64_t a = _totalTime;
  _totalTime = a >= 1 ? a - 1 : 0;
  const int64_t frame = a >= 1 ? (a - 1) % 3 + 1 : 1;
  if (voiceButton) {
    voiceButton->setImage(UIImage::imageNamed("recording0" + std::to_string(frame)),
                          UIControlStateDisabled);
  }
}

// Puts the caption back to its state before playing. Dropping the timer matters as much as
// stopping it, because voiceClick refuses to start while the pointer is set; _totalTime is
// refilled because the ticks used it up.
void PicDetailsViewController::moviePlayDidEnd(const platform::Notification& /*notification*/) {
  if (timer) timer->invalidate();
  timer.reset();
  const std::string length =
      platform::StringFormat::stringWithFormat("%.0f", std::ceil(feed::decimalOf(_pic->voiceLen)));
  _totalTime = platform::Text::integerValue(length);
  if (voiceLabel) voiceLabel->setText(length);
  if (voiceButton) voiceButton->setEnabled(true);
}

// ---- Photo menu ----

void PicDetailsViewController::juBaoAction() {
  auto menu =
      UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyleActionSheet);
  std::weak_ptr<PicDetailsViewController> weak = sharedAs<PicDetailsViewController>();
  // Copied when the menu opens, so the report action keeps this id and does not read _user later.
  const nlohmann::json author = _user->userId;
  menu->addAction(UIAlertAction::actionWithTitle(
      "举报", UIAlertActionStyleDefault, [weak, author](UIAlertAction&) {
        auto self = weak.lock();
        auto report = AppScreens::reportViewController(author);
        if (self && report && self->navigationController()) {
          self->navigationController()->pushViewController(report, true);
        }
      }));
  menu->addAction(
      UIAlertAction::actionWithTitle("屏蔽", UIAlertActionStyleDefault, [weak](UIAlertAction&) {
        if (auto self = weak.lock()) self->blockAuthor();
      }));
  const int64_t me = feed::integerOf(inquireUserId());
  // Deleting is offered only to the photo's author. The test for zero keeps a missing user id from
  // matching an author id that also reads as 0.
  if (me != 0 && me == feed::integerOf(_user->userId)) {
    menu->addAction(
        UIAlertAction::actionWithTitle("删除", UIAlertActionStyleDefault, [weak](UIAlertAction&) {
          if (auto self = weak.lock()) self->deletePhoto();
        }));
  }
  menu->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyleDefault, nullptr));
  presentViewController(menu, true);
}

// The local pointer keeps the navigation controller alive while its raw pointer is in use; that
// pointer is null when the page has no navigation controller.
void PicDetailsViewController::blockAuthor() {
  auto navigation = navigationController();
  BlockedUsers::blockAndReturn(_user->userId, _user->nickName, _user->headPic, navigation.get());
}

// The page closes only after the server confirms; on any other reply it stays open. block1 runs
// before the pop, and the locked self keeps the controller alive through both.
void PicDetailsViewController::deletePhoto() {
  std::weak_ptr<PicDetailsViewController> weak = sharedAs<PicDetailsViewController>();
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kDeletePhotoPath, {{"picId", picId}},
      [weak](const PostDataReply& reply) {
        auto self = weak.lock();
        if (!self || !reply.success) return;
        if (self->block1) self->block1();
        if (auto navigation = self->navigationController()) {
          navigation->popViewControllerAnimated(true);
        }
      },
      nullptr);
}

// ---- The author ----

void PicDetailsViewController::headClickAction1() {
  // Authors for whom isAmericauserWith accepts the mobile value open a full page instead of the
  // card. If no page or navigation controller is available, nothing happens; the card is not used
  // as a fallback.
  if (Helper::isAmericauserWith(_user->mobile)) {
    auto page = AppScreens::hostPage(_user->userId);
    if (auto navigation = navigationController(); page && navigation) {
      navigation->pushViewController(page, true);
    }
    return;
  }
  openUserCard(_user);
}

// Asks the server for a person's details and then shows the card, or an alert if the reply reports
// failure. The id is copied up front, so the card is built for the person who was tapped even if
// the object changes while the request runs.
void PicDetailsViewController::openUserCard(const std::shared_ptr<UserInformation>& person) {
  std::weak_ptr<PicDetailsViewController> weak = sharedAs<PicDetailsViewController>();
  const nlohmann::json userId = person->userId;
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kUserCardPath, {{"userId", inquireUserId()}, {"lookUId", userId}},
      [weak, userId](const PostDataReply& reply) {
        auto self = weak.lock();
        if (!self) return;
        if (reply.success) {
          self->createSmallCardWithUserInfo(reply.rows, feed::textOf(userId));
          return;
        }
        Helper::alertViewWithTitle("提示", "获取信息失败",
                                   [weak](std::shared_ptr<UIAlertController> alert) {
                                     if (auto screen = weak.lock()) {
                                       screen->presentViewController(alert, true);
                                     }
                                   });
      },
      nullptr);
}
