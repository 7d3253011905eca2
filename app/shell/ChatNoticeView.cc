/*
 * Builds and shows the booked-chat popup in code, with one layout routine for both kinds. A table
 * per kind supplies texts, gaps and sizes, and each element is placed below the bottom edge of the
 * one before it, scaled to the screen's width. A notice is created by the factory, put over the
 * top-most screen with its dimming view by show, and taken down with it by dismissAlert. Both
 * button actions end in the same routine, which runs the optional block and then closes the popup.
 */
#include "app/shell/ChatNoticeView.h"

#include "platform/foundation/StringFormat.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr double kDesignWidth = 375;
constexpr double kBoxCornerRadius = 6;
constexpr double kButtonCornerRadius = 5;
const UIColor kTitleColor(0.29, 0.76, 0.98, 1);
const UIColor kWarningColor(0.61, 0.62, 0.62, 1);
const UIColor kCountdownColor(0.24, 0.25, 0.26, 1);

// The sizes of one kind, in points of a 375-point-wide screen.
struct KindLayout {
  const char* picture;
  const char* title;
  int64_t titleLines;
  double titleGap, titleHeight;
  double lineGap, lineHeight, lineFontSize;
  const UIColor* lineColor;
  const char* buttonTitle;
  double buttonGap;
};

// The title holds a line break, so it takes 0 lines, which a UILabel reads as no limit, and 48
// points of height against 17 for the one-line title below.
const KindLayout kChatKind = {"prompt_pic02",
                              "时间到啦\n可以和老美聊天啦",
                              0,
                              4,
                              48,
                              3,
                              11,
                              14,
                              &kWarningColor,
                              "进入聊天室",
                              13.5};
const KindLayout kCountdownKind = {"prompt_pic01",   "温馨提示", 1, 7, 17, 11, 15, 17,
                                   &kCountdownColor, "知道啦",   28};

constexpr const char* kWarningText = "进入聊天后不能随意退出哦";

// Read from the screen at each call: 1 on a 375-point-wide screen, about 0.853 on one of 320.
double scale() { return UIScreen::mainScreen()->bounds().size.width / kDesignWidth; }

}  // namespace

std::shared_ptr<ChatNoticeView> ChatNoticeView::initWithAlert(
    bool isChatKind, const std::optional<std::string>& times) {
  // build takes a shared pointer to the notice for the button's action, so it can run only once
  // make_shared has finished, not in a constructor.
  auto notice = std::make_shared<ChatNoticeView>();
  notice->build(isChatKind, times);
  return notice;
}

void ChatNoticeView::build(bool isChatKind, const std::optional<std::string>& times) {
  const KindLayout& kind = isChatKind ? kChatKind : kCountdownKind;
  const double s = scale();
  const double w = UIScreen::mainScreen()->bounds().size.width;
  const double boxWidth = w - 104 * s;
  backgroundColor = UIColor::clearColor();

  // At scale 1 the box is 271 wide and 202 high. The picture ends at -85 + 153 = 68 inside it. The
  // started-chat kind then has its title at 72 to 120, its line at 123 to 134 and its button at
  // 147.5 to 194.5; the countdown kind has 75 to 92, 103 to 118 and 146 to 193. A changed gap or
  // height moves everything below it, and the button must still end above 202.
  auto box = std::make_shared<UIView>(CGRectMake(52 * s, 232 * s, boxWidth, 202 * s));
  box->backgroundColor = UIColor::whiteColor();
  box->layer().cornerRadius = kBoxCornerRadius;
  box->tag = kContentTag;
  addSubview(box);

  // The picture stands out above the box, which does not clip.
  auto picture =
      std::make_shared<UIImageView>(CGRectMake(55 * s, -85 * s, boxWidth - 110 * s, 153 * s));
  picture->image = UIImage::imageNamed(kind.picture);
  box->addSubview(picture);

  auto title = std::make_shared<UILabel>(CGRectMake(
      0, CGRectGetMaxY(picture->frame()) + kind.titleGap * s, boxWidth, kind.titleHeight * s));
  title->textAlignment = NSTextAlignmentCenter;
  title->font = UIFont::fontWithName("TrebuchetMS-Bold", 20 * s);
  title->textColor = kTitleColor;
  title->numberOfLines = kind.titleLines;
  title->setText(kind.title);
  box->addSubview(title);

  timeChatLabel = std::make_shared<UILabel>(CGRectMake(
      0, CGRectGetMaxY(title->frame()) + kind.lineGap * s, boxWidth, kind.lineHeight * s));
  timeChatLabel->textAlignment = NSTextAlignmentCenter;
  timeChatLabel->font = UIFont::systemFontOfSize(kind.lineFontSize * s);
  timeChatLabel->textColor = *kind.lineColor;
  // `times` matters to the countdown kind alone; without it the line ends after the fixed words.
  timeChatLabel->setText(
      isChatKind ? std::string(kWarningText)
                 : platform::StringFormat::stringWithFormat(kCountdownFormat, times.value_or("")));
  box->addSubview(timeChatLabel);

  button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(CGRectMake(11 * s, CGRectGetMaxY(timeChatLabel->frame()) + kind.buttonGap * s,
                              boxWidth - 22 * s, 47 * s));
  button->setBackgroundImage(UIImage::imageNamed("blue_bg"), UIControlStateNormal);
  button->layer().cornerRadius = kButtonCornerRadius;
  button->setClipsToBounds(true);
  button->setTitle(std::string(kind.buttonTitle), UIControlStateNormal);
  button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  button->titleLabel()->font = UIFont::systemFontOfSize(16 * s);
  // The notice owns the button and the button owns this action, so a strong pointer here would
  // keep the notice alive for good.
  std::weak_ptr<ChatNoticeView> weak = sharedAs<ChatNoticeView>();
  button->addTarget(
      [weak, isChatKind] {
        auto self = weak.lock();
        if (!self) return;
        if (isChatKind) {
          self->letChaRightNow();
        } else {
          self->quite();
        }
      },
      UIControlEventTouchUpInside);
  box->addSubview(button);
}

std::shared_ptr<UIViewController> ChatNoticeView::appRootViewController() {
  UIWindow* window = UIWindow::keyWindow();
  return window ? window->topViewController() : nullptr;
}

void ChatNoticeView::show() {
  std::shared_ptr<UIViewController> top = appRootViewController();
  // With no key window or no screen in it there is nothing to lie over, and the notice stays
  // unshown.
  if (!top) return;
  std::shared_ptr<UIView> topView = top->view();
  // Added before the popup so that it lies beneath it. A second show without a dismissal reuses
  // this view instead of darkening the screen twice.
  if (!backView) {
    backView = std::make_shared<UIView>(topView->bounds());
    backView->backgroundColor = UIColor::blackColor();
    backView->alpha = kDimmingAlpha;
    topView->addSubview(backView);
  }
  // The box is placed in screen coordinates, so the popup has to span the whole screen.
  setFrame(UIScreen::mainScreen()->bounds());
  topView->addSubview(sharedAs<ChatNoticeView>());
}

void ChatNoticeView::dismissAlert() {
  if (backView) {
    backView->removeFromSuperview();
    // Forgotten as well as removed, so that a later show makes a new one in whichever screen is on
    // top by then.
    backView.reset();
  }
  removeFromSuperview();
}

void ChatNoticeView::letChaRightNow() {
  // Leaving the superview, or the block itself, may drop the last other reference to the notice;
  // this one keeps it alive until the method returns. The block runs first, while the popup is
  // still in place.
  std::shared_ptr<ChatNoticeView> keep = sharedAs<ChatNoticeView>();
  if (btnQuiteBlock) btnQuiteBlock();
  dismissAlert();
}

// Without a block, as a plain countdown notice may be, this just closes the popup.
void ChatNoticeView::quite() { letChaRightNow(); }
