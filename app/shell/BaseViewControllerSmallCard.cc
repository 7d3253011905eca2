// The user small card and the filter panel of BaseViewController.
#include <string>

#include "app/shell/BaseViewController.h"
#include "app/shell/CommentView.h"
#include "app/shell/Helper.h"
#include "app/shell/PostDataReply.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/PraiseView.h"
#include "app/shell/SmallCardView.h"
#include "app/shell/likedView.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/StringFormat.h"
#include "platform/net/HTTPClient.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

using platform::JSON;

// The step is the number of counts in one level: count / step is the level shown, and count % step
// fills the gauge.
struct Column {
  int64_t step;
  const char* picture;
  const char* title;
};
// Likes given, likes received, comments written.
constexpr Column kColumns[] = {
    {100, "红赞", "赞"},
    {BaseViewController::kReceivedLikeStep, "黄被赞", "被赞"},
    {100, "蓝评论", "评论"},
};
// Length of the run of tags from kNickNameTag that bgViewColorAndTextColor recolours.
// addCardColumns gives out offsets 3 to 11, so a label tagged beyond that needs a higher number
// here.
constexpr int kLabelCount = 12;
constexpr const char* kLiked = "取消赞";
constexpr const char* kNotLiked = "赞";
constexpr const char* kPlainText = "666666";
// The top card's gradient, red, green and blue out of 255.
constexpr double kTopStart[3] = {255, 237, 151};
constexpr double kTopEnd[3] = {253, 152, 122};
constexpr double kWhite = 255;

// Gives null both for a record that is not an object and for a missing key, so callers can pass
// the result straight on.
nlohmann::json field(const nlohmann::json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  return it == record.end() ? nlohmann::json(nullptr) : *it;
}

// The part of the current level already filled, from 0 up to but not including 1 for counts that
// are not negative. With a step of 100, 250 gives 0.5, and 200 gives 0 because a new level has
// just begun.
double gaugeValue(int64_t count, int64_t step) {
  return static_cast<double>(count % step) / static_cast<double>(step);
}

std::shared_ptr<UILabel> cardLabel(CGRect frame, double fontSize, const std::string& text,
                                   int64_t tag) {
  auto label = std::make_shared<UILabel>(frame);
  label->font = UIFont::systemFontOfSize(fontSize);
  label->setText(text);
  label->tag = tag;
  return label;
}

}  // namespace

bool BaseViewController::isTopCard() const {
  // All three have to be reached together: at least 200 likes given, 132 received and 200
  // comments.
  return _zanNumber > 199 && _praiseNumber > 131 && _commentNumber > 199;
}

void BaseViewController::stopGauges() {
  // The gauges have different types, so they are cast to their common base to share one loop. They
  // are null until a card has been built.
  for (WaveGaugeView* gauge :
       {static_cast<WaveGaugeView*>(_praise.get()), static_cast<WaveGaugeView*>(_liked.get()),
        static_cast<WaveGaugeView*>(_comment.get())}) {
    if (gauge != nullptr) gauge->stopTimer();
  }
}

void BaseViewController::removeCardViews() {
  if (_smallCardBGView) _smallCardBGView->removeFromSuperview();
  if (_smallCardView) _smallCardView->removeFromSuperview();
  if (closeButton_) closeButton_->removeFromSuperview();
  // Only the close button's pointer is dropped. The background and the card are merely taken off
  // the window, and their pointers stay until the next ones replace them.
  closeButton_.reset();
}

void BaseViewController::createSmallCardWithUserInfo(const nlohmann::json& userInfo,
                                                     const std::string& userId) {
  UIWindow* window = appWindow();
  if (window == nullptr) return;
  // The previous card's gauges and close button go with it.
  if (_isSmallCard) stopGauges();
  removeCardViews();
  _isSmallCard = true;
  // A like request of the previous card may still be running. The new number makes its answer be
  // ignored, and since that answer will then not clear the running flag, the flag is cleared here.
  ++cardGeneration_;
  likeRequestRunning_ = false;

  const CGSize viewSize = view()->bounds().size;
  _smallCardBGView = std::make_shared<UIView>(CGRectMake(0, 0, viewSize.width, viewSize.height));
  _smallCardBGView->backgroundColor = UIColor::blackColor();
  _smallCardBGView->alpha = 0.5;
  window->addSubview(_smallCardBGView);

  // Read before the contents are built, because the columns, the like button and the colours all
  // work from these three members.
  _zanNumber = JSON::integerValue(field(userInfo, "dzCount"));
  _praiseNumber = JSON::integerValue(field(userInfo, "bdzCount"));
  _commentNumber = JSON::integerValue(field(userInfo, "commentCount"));

  // Created without a frame, since the height is known only after the contents have settled e.
  _smallCardView = std::make_shared<SmallCardView>();
  _smallCardView->layer().cornerRadius = 5 * s();
  _smallCardView->setClipsToBounds(true);
  window->addSubview(_smallCardView);

  // Added first so that it lies beneath everything else on the card.
  auto badge = std::make_shared<UIImageView>(CGRectMake(0, 0, 186 * s(), 258 * s()));
  badge->image = UIImage::imageNamed("lv2");
  badge->tag = kBadgeTag;
  _smallCardView->addSubview(badge);

  // e is how far the card differs from its base height of 394: the introduction's text height, or
  // -24 without one, and a further -68 without a like button. At scale 1 a card with neither is
  // 394 - 24 - 68 = 302 high. The columns are placed before the like button step, so that last cut
  // only shortens the bottom.
  double e = 0;
  addCardHeader(userInfo, e);
  addCardColumns(e);
  addLikeButton(userInfo, userId, e);

  // Centres the card vertically. With a view 667 high, a scale of 1 and e of 34, the card is 428
  // high and starts at 119.5.
  const CGRect card =
      CGRectMake(48 * s(), (viewSize.height - 394 * s() - e) / 2, 279 * s(), e + 394 * s());
  _smallCardView->setFrame(card);
  badge->setCenter(CGPointMake(card.size.width / 2, card.size.height / 2));
  // Needs all the labels in place, as it finds them by tag.
  bgViewColorAndTextColor();

  closeButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  closeButton_->setImage(UIImage::imageNamed("关闭icon"), UIControlStateNormal);
  const double closeWidth = 57 * s();
  // Sits directly under the card, so it has to follow the card's final frame.
  closeButton_->setFrame(CGRectMake((UIScreen::mainScreen()->bounds().size.width - closeWidth) / 2,
                                    CGRectGetMaxY(card), closeWidth, 56 * s()));
  std::weak_ptr<BaseViewController> weak = sharedAs<BaseViewController>();
  closeButton_->addTarget(
      [weak](UIControl& sender) {
        if (auto self = weak.lock()) self->cancelSmallCardView(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  window->addSubview(closeButton_);
}

void BaseViewController::addCardHeader(const nlohmann::json& userInfo, double& e) {
  auto head = std::make_shared<UIImageView>(CGRectMake(109.5 * s(), 32 * s(), 60 * s(), 60 * s()));
  head->layer().cornerRadius = 30 * s();
  head->setClipsToBounds(true);
  platform::setImageWithURL(head, Helper::imageUrl(field(userInfo, "headPic")),
                            UIImage::imageNamed("morentouxiang"));
  _smallCardView->addSubview(head);

  const nlohmann::json nick = field(userInfo, "nickName");
  // A blank name, or one that is not a string, becomes a single space so that the row can still be
  // measured and laid out.
  const std::string nickName =
      Helper::isBlankString(nick) || !nick.is_string() ? " " : nick.get<std::string>();
  const int64_t sexValue = JSON::integerValue(field(userInfo, "sex"));
  const std::string sex = sexValue == 0 ? "女生" : sexValue == 1 ? "男生" : "保密";
  const double rowY = 115 * s();
  const double rowHeight = 16 * s();
  const double nameWidth = Helper::textWidthFromTextString(nickName, rowHeight, 14 * s());
  const double sexWidth = Helper::textWidthFromTextString(sex, rowHeight, 14 * s());
  const double dotWidth = 18 * s();
  // Name, dot and sex are centred as one group on a card 279 wide; 261 is 279 less the dot's 18.
  // With widths of 40 and 28 the group starts at 96.5 and is 86 wide, leaving 96.5 on the right as
  // well.
  const double nameX = (261 * s() - nameWidth - sexWidth) / 2;
  _smallCardView->addSubview(
      cardLabel(CGRectMake(nameX, rowY, nameWidth, rowHeight), 14 * s(), nickName, kNickNameTag));
  auto dot =
      std::make_shared<UIImageView>(CGRectMake(nameX + nameWidth, rowY, dotWidth, rowHeight));
  dot->image = UIImage::imageNamed("dian");
  _smallCardView->addSubview(dot);
  _smallCardView->addSubview(cardLabel(
      CGRectMake(nameX + nameWidth + dotWidth, rowY, sexWidth, rowHeight), 14 * s(), sex, kSexTag));

  const nlohmann::json introduction = field(userInfo, "introduction");
  if (Helper::isBlankString(introduction) || !introduction.is_string()) {
    // Negative, so the columns move up into the space the text would have taken: they start at 146
    // instead of 170 plus the text's height.
    e = -24 * s();
    return;
  }
  const std::string text = introduction.get<std::string>();
  // Measured with the same width and font size as the label below; if only one of them changes,
  // the text no longer fits its frame.
  e = Helper::textHeightFromTextString(text, 183 * s(), 14 * s());
  auto label =
      cardLabel(CGRectMake(48 * s(), 145 * s(), 183 * s(), e), 14 * s(), text, kIntroductionTag);
  label->textAlignment = NSTextAlignmentCenter;
  // Zero lifts the limit on lines, so the text can fill the measured height.
  label->numberOfLines = 0;
  _smallCardView->addSubview(label);
}

// Builds the three columns from the counts read earlier, top to bottom: level, picture with its
// gauge, title and count. Everything hangs from e, so the columns follow the length of the
// introduction.
void BaseViewController::addCardColumns(double e) {
  const int64_t counts[] = {_zanNumber, _praiseNumber, _commentNumber};
  for (int i = 0; i < 3; ++i) {
    const Column& column = kColumns[i];
    const double x = 40 * s() + i * 72 * s();
    const double width = 60 * s();
    const double labelHeight = 12 * s();
    auto centred = [&](double y, const std::string& text, int64_t tag) {
      auto label = cardLabel(CGRectMake(x, y, width, labelHeight), 12 * s(), text, tag);
      label->textAlignment = NSTextAlignmentCenter;
      _smallCardView->addSubview(label);
    };
    const double levelY = e + 170 * s();
    // Integer division gives the level: 250 with a step of 100 shows lv2, while the gauge shows
    // the remaining half. applyLike later finds the received-likes labels again by tag.
    centred(levelY, platform::StringFormat::stringWithFormat("lv%ld", counts[i] / column.step),
            kNickNameTag + 3 + i);

    const double pictureY = levelY + 20 * s();
    auto picture = std::make_shared<UIImageView>(CGRectMake(x, pictureY, width, 65 * s()));
    picture->image = UIImage::imageNamed(column.picture);
    _smallCardView->addSubview(picture);

    // Covers the picture's upper 60 of 65 and is added after it, so the gauge draws on top.
    const CGRect gaugeFrame = CGRectMake(x, pictureY, width, width);
    std::shared_ptr<WaveGaugeView> gauge;
    // Each gauge is also kept in its member, through which stopGauges can reach it and applyLike
    // can refill the one for received likes.
    if (i == 0) gauge = _praise = std::make_shared<PraiseView>(gaugeFrame);
    if (i == 1) gauge = _liked = std::make_shared<likedView>(gaugeFrame);
    if (i == 2) gauge = _comment = std::make_shared<CommentView>(gaugeFrame);
    gauge->backgroundColor = UIColor::clearColor();
    gauge->value = gaugeValue(counts[i], column.step);
    _smallCardView->addSubview(gauge);

    const double titleY = pictureY + 65 * s() + 16 * s();
    centred(titleY, column.title, kNickNameTag + 6 + i);
    centred(titleY + labelHeight + 8 * s(),
            platform::StringFormat::stringWithFormat("%@", counts[i]), kNickNameTag + 9 + i);
  }
}

void BaseViewController::addLikeButton(const nlohmann::json& userInfo, const std::string& userId,
                                       double& e) {
  _isZan = JSON::integerValue(field(userInfo, "isZan")) != 0;
  // When the user's own id reads as 0 there is no one to like as, so the button is left out and
  // the card gets shorter by its space.
  if (JSON::integerValue(inquireUserId()) == 0) {
    e -= 68 * s();
    return;
  }
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  // The button ends at e + 362, which leaves 32 below it on a card e + 394 high.
  button->setFrame(CGRectMake(83.5 * s(), e + 318 * s(), 122 * s(), 44 * s()));
  button->layer().cornerRadius = 22 * s();
  button->setClipsToBounds(true);
  button->titleLabel()->font = UIFont::systemFontOfSize(16 * s());
  // The tag carries the id of the person on the card; sendLike reads it back as likeUserId.
  button->tag = JSON::integerValue(nlohmann::json(userId));
  button->setTitle(_isZan ? kLiked : kNotLiked, UIControlStateNormal);
  std::weak_ptr<BaseViewController> weak = sharedAs<BaseViewController>();
  button->addTarget(
      [weak](UIControl& sender) {
        if (auto self = weak.lock()) self->praiseButtonClick(static_cast<UIButton&>(sender));
      },
      UIControlEventTouchUpInside);
  _smallCardView->addSubview(button);
  // Depends on _isZan and the three counts, which are already set at this point.
  cancelButtonBGColorAndTextColorWith(*button);
}

void BaseViewController::bgViewColorAndTextColor() {
  if (!_smallCardView) return;
  const bool top = isTopCard();
  smallCardViewColorWith(top ? 2 : 1);
  const UIColor text = top ? UIColor::whiteColor() : Helper::colorWithHexString(kPlainText, 1);
  // Tags without a label, such as that of an introduction that was not added, are simply passed
  // over.
  for (int64_t tag = kNickNameTag; tag < kNickNameTag + kLabelCount; ++tag) {
    if (auto label = std::dynamic_pointer_cast<UILabel>(_smallCardView->viewWithTag(tag))) {
      label->textColor = text;
    }
  }
}

// A style above 1 gives the gradient and shows the badge. Otherwise both ends of the gradient are
// white, which makes a plain card.
void BaseViewController::smallCardViewColorWith(int64_t style) {
  if (!_smallCardView) return;
  const bool top = style > 1;
  _smallCardView->float1 = top ? kTopStart[0] : kWhite;
  _smallCardView->float2 = top ? kTopStart[1] : kWhite;
  _smallCardView->float3 = top ? kTopStart[2] : kWhite;
  _smallCardView->float4 = top ? kTopEnd[0] : kWhite;
  _smallCardView->float5 = top ? kTopEnd[1] : kWhite;
  _smallCardView->float6 = top ? kTopEnd[2] : kWhite;
  if (auto badge = _smallCardView->viewWithTag(kBadgeTag)) badge->hidden = !top;
  // The colours are plain fields, so the card has to be told to draw itself again.
  _smallCardView->setNeedsDisplay();
}

// The colours depend on two things, whether the card is a top card and whether it is liked, so
// this must run again whenever _isZan changes.
void BaseViewController::cancelButtonBGColorAndTextColorWith(UIButton& sender) {
  const UIColor white = UIColor::whiteColor();
  if (isTopCard()) {
    sender.backgroundColor = _isZan ? Helper::colorWithHexString("F4A17A", 1) : white;
    sender.setTitleColor(_isZan ? white : Helper::colorWithHexString("FD9D7C", 1),
                         UIControlStateNormal);
    return;
  }
  sender.backgroundColor = _isZan ? UIColor(58 / 255.0, 172 / 255.0, 250 / 255.0, 1)
                                  : Helper::colorWithHexString("dce4ef", 1);
  sender.setTitleColor(white, UIControlStateNormal);
}

// Changes the card on screen only and sends nothing. The liked state comes from the sign of
// change, so calling it again with the opposite sign puts back both the state and the count.
void BaseViewController::applyLike(UIButton& button, int64_t change) {
  _isZan = change > 0;
  button.setTitle(_isZan ? kLiked : kNotLiked, UIControlStateNormal);
  // The server's count may already sit at an end of the 64-bit range; it stays there.
  int64_t changed = 0;
  if (!__builtin_add_overflow(_praiseNumber, change, &changed)) _praiseNumber = changed;
  if (_liked) {
    _liked->value = gaugeValue(_praiseNumber, kReceivedLikeStep);
    _liked->setNeedsDisplay();
  }
  cancelButtonBGColorAndTextColorWith(button);
  if (!_smallCardView) return;
  if (auto count =
          std::dynamic_pointer_cast<UILabel>(_smallCardView->viewWithTag(kPraiseCountTag))) {
    count->setText(platform::StringFormat::stringWithFormat("%ld", _praiseNumber));
  }
  if (auto level =
          std::dynamic_pointer_cast<UILabel>(_smallCardView->viewWithTag(kPraiseLevelTag))) {
    level->setText(
        platform::StringFormat::stringWithFormat("lv%ld", _praiseNumber / kReceivedLikeStep));
  }
}

void BaseViewController::praiseButtonClick(UIButton& sender) {
  // The server toggles on each request: a second tap before the answer could not be undone
  // reliably, so it waits.
  if (likeRequestRunning_) return;
  // Has to be worked out before applyLike, which flips _isZan.
  const int64_t change = _isZan ? -1 : 1;
  // The card shows the new state at once, without waiting for the server; sendLike takes it back
  // if the request fails.
  applyLike(sender, change);
  if (_praiseNumber % kReceivedLikeStep == 0) bgViewColorAndTextColor();
  sendLike(sender.sharedAs<UIButton>(), change);
}

void BaseViewController::sendLike(const std::shared_ptr<UIButton>& button, int64_t change) {
  likeRequestRunning_ = true;
  // Remembered so that the answer can tell whether its card is still the current one.
  const uint64_t generation = cardGeneration_;
  std::weak_ptr<BaseViewController> weak = sharedAs<BaseViewController>();
  std::weak_ptr<UIButton> weakButton = button;
  // Puts the card back when the server did not take the toggle.
  auto settle = [weak, weakButton, generation, change](bool accepted) {
    auto self = weak.lock();
    // An answer for a replaced card must touch neither the new card's counts nor its running flag.
    if (!self || self->cardGeneration_ != generation) return;
    self->likeRequestRunning_ = false;
    auto liked = weakButton.lock();
    if (accepted || !liked) return;
    // For example, a like that took the count from 41 to 42 is undone with -1, back to 41 and not
    // liked.
    self->applyLike(*liked, -change);
    self->bgViewColorAndTextColor();
  };
  nlohmann::json parameter = {{"userId", inquireUserId()},
                              {"likeUserId", button ? button->tag : 0}};
  // Refusal, success and transport failure all end in settle, so the running flag is cleared in
  // each case and the button can be used again.
  PostDataRequest::sharedInstance().postDataRequestForReply(
      kLikePath, parameter, [settle](const PostDataReply& reply) { settle(reply.success); },
      [settle](const platform::HTTPError&) { settle(false); });
}

void BaseViewController::cancelSmallCardView(UIButton& sender) {
  // Holds the button to the end of the method. Taking it off the window and resetting closeButton_
  // may drop its last owners, and sender is still used in between.
  std::shared_ptr<UIButton> keep = sender.sharedAs<UIButton>();
  // The filter panel closes through here too, and it has no gauges to stop.
  if (_isSmallCard) stopGauges();
  if (_smallCardBGView) _smallCardBGView->removeFromSuperview();
  sender.removeFromSuperview();
  if (_smallCardView) _smallCardView->removeFromSuperview();
  // The pointer is dropped only if it is the button that was tapped. The card's generation does
  // not change, so a like answer that comes after closing still settles the running flag.
  if (closeButton_.get() == &sender) closeButton_.reset();
}
