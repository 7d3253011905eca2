/*
 * Builds a modal alert from plain views sized by the main screen and shows it over the top-most
 * view controller. The constructor creates the panel and its buttons but leaves the alert
 * unplaced. `show` only adds it to a view; `willMoveToSuperview` then adds the dimming view and
 * sets the final frame, and `didMoveToSuperview` puts the two in order. Every button ends in
 * `dismissAlert`, whose removal runs the first hook again with a null superview and so clears the
 * dimming view.
 */
#include "app/shell/MyAlertView.h"

#include "platform/uikit/CALayer.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Both ratios apply to the screen height: at 667 points the panel is about 200 high and a button
// about 45.
constexpr double kPanelHeightRatio = 400.0 / 1333;
constexpr double kButtonHeightRatio = 90.0 / 1333;
constexpr CGFloat kSideMargin = 40;  // the alert is the screen width less this
constexpr CGFloat kTextMargin = 70;  // texts are measured at the screen width less this
constexpr CGFloat kCornerRadius = 10;
constexpr CGFloat kShadowInset = 5;
constexpr CGFloat kShadowGrey = 0.2;
constexpr CGFloat kPanelGrey = 242 / 255.0;
constexpr CGFloat kLineGrey = 215 / 255.0;
constexpr CGFloat kTitleTop = 20;
constexpr CGFloat kTitleFontSize = 19;
constexpr CGFloat kMessageLeft = 15;
constexpr CGFloat kDimmingAlpha = 0.6;
const UIColor kBlue(0, 187 / 255.0, 254 / 255.0, 1);

CGSize screenSize() { return UIScreen::mainScreen()->bounds().size; }
CGFloat alertWidth() { return screenSize().width - kSideMargin; }
CGFloat panelHeight() { return screenSize().height * kPanelHeightRatio; }
CGFloat buttonHeight() { return screenSize().height * kButtonHeightRatio; }

CGFloat measuredHeight(const std::string& text, int options) {
  NSTextAttributes attributes;
  attributes.font = UIFont::systemFontOfSize(MyAlertView::titleFont);
  // The height limit is the largest float, so in effect only the width restricts the text: 305
  // points on a screen 375 wide.
  CGSize limit = CGSizeMake(screenSize().width - kTextMargin, 3.40282347e+38);
  return NSStringDrawing::boundingRectWithSize(text, limit, options, attributes).size.height;
}

// The top-most screen: the key window's root followed through what it presents.
std::shared_ptr<UIViewController> topViewController() {
  UIWindow* window = UIWindow::keyWindow();
  return window ? window->topViewController() : nullptr;
}

}  // namespace

// Builds no panel, so `panel_` stays null. The other constructor delegates here, which sets
// `lineColor` before `buildButtons` reads it for the separators.
MyAlertView::MyAlertView(CGRect frame)
    : UIView(frame), lineColor(UIColor::colorWithWhite(kLineGrey, 1)) {}

MyAlertView::MyAlertView(const std::string& title, const std::string& message,
                         const std::optional<std::string>& cancelBtn, const std::string& sureBtn)
    : MyAlertView(CGRectZero) {
  const CGFloat w = alertWidth();
  const CGFloat p = panelHeight();
  backgroundColor = UIColor::clearColor();
  // With all four margins flexible and a fixed size, the alert keeps its place in the middle when
  // its parent is resized.
  autoresizingMask = UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                     UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin;

  // The shadow is a view of its own, as large as the panel but 5 points further right and down. It
  // has to be added before the panel to lie behind it.
  auto shadow = std::make_shared<UIView>(CGRectMake(kShadowInset, kShadowInset, w, p));
  shadow->backgroundColor = UIColor::colorWithWhite(kShadowGrey, 1);
  shadow->layer().cornerRadius = kCornerRadius;
  shadow->layer().shadowOffset = CGSizeMake(kShadowInset, kShadowInset);
  shadow->layer().shadowColor = UIColor::colorWithWhite(kShadowGrey, 1);
  shadow->layer().shadowOpacity = 1;
  shadow->layer().shadowRadius = kCornerRadius;
  addSubview(shadow);

  panel_ = std::make_shared<UIView>(CGRectMake(0, 0, w, p));
  panel_->backgroundColor = UIColor::colorWithWhite(kPanelGrey, 1);
  panel_->layer().cornerRadius = kCornerRadius;
  addSubview(panel_);

  auto titleLabel = std::make_shared<UILabel>(
      CGRectMake(0, kTitleTop, w,
                 measuredHeight(title, NSStringDrawing::NSStringDrawingUsesLineFragmentOrigin)));
  titleLabel->font = UIFont::systemFontOfSize(kTitleFontSize);
  titleLabel->textColor = UIColor::blackColor();
  titleLabel->textAlignment = NSTextAlignmentCenter;
  titleLabel->setText(title);
  panel_->addSubview(titleLabel);

  constexpr int kMessageOptions = NSStringDrawing::NSStringDrawingUsesLineFragmentOrigin |
                                  NSStringDrawing::NSStringDrawingUsesFontLeading |
                                  NSStringDrawing::NSStringDrawingTruncatesLastVisibleLine;
  // The label is as wide as the limit used for measuring, so the text wraps as it was measured.
  // With a left edge of 15 it also leaves 15 on the right: on a 375-point screen the panel is 335
  // wide and the label ends at 15 + 305 = 320.
  auto messageLabel = std::make_shared<UILabel>(
      CGRectMake(kMessageLeft, p / 3 - 10, screenSize().width - kTextMargin,
                 measuredHeight(message, kMessageOptions)));
  messageLabel->font = UIFont::systemFontOfSize(titleFont);
  messageLabel->textColor = UIColor::blackColor();
  messageLabel->textAlignment = NSTextAlignmentCenter;
  messageLabel->numberOfLines = 0;
  messageLabel->setText(message);
  panel_->addSubview(messageLabel);

  buildButtons(cancelBtn, sureBtn);
}

void MyAlertView::buildButtons(const std::optional<std::string>& cancelBtn,
                               const std::string& sureBtn) {
  const CGFloat w = alertWidth();
  const CGFloat p = panelHeight();
  const CGFloat b = buttonHeight();
  // Captures a plain `this`: the alert owns the panel, the panel its buttons and the buttons this
  // action, so a shared pointer here would close an ownership cycle. The cast holds because the
  // action is added to UIButtons only.
  auto action = [this](UIControl& sender) { sureBtnClick(static_cast<UIButton&>(sender)); };

  if (!cancelBtn || cancelBtn->empty()) {
    auto sure = UIButton::buttonWithType(UIButtonTypeCustom);
    sure->setFrame(CGRectMake(10, p - b - 10, w - 20, b));
    sure->tag = kSingleButtonTag;
    sure->setTitle(sureBtn, UIControlStateNormal);
    sure->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    sure->backgroundColor = kBlue;
    sure->layer().cornerRadius = kCornerRadius;
    sure->setClipsToBounds(true);
    sure->addTarget(action, UIControlEventTouchUpInside);
    panel_->addSubview(sure);
    return;
  }

  auto horizontal = std::make_shared<UIView>(CGRectMake(0, p - b - 1, w, 1));
  horizontal->backgroundColor = lineColor;
  panel_->addSubview(horizontal);

  // The two halves share the width less the 1-point separator between them.
  const CGFloat half = (screenSize().width - 41) / 2;
  auto sure = UIButton::buttonWithType(UIButtonTypeCustom);
  sure->setFrame(CGRectMake(0, p - b, half, b));
  sure->tag = kSureButtonTag;
  sure->setTitle(sureBtn, UIControlStateNormal);
  sure->setTitleColor(kBlue, UIControlStateNormal);
  sure->backgroundColor = UIColor::clearColor();
  sure->addTarget(action, UIControlEventTouchUpInside);
  panel_->addSubview(sure);

  auto vertical = std::make_shared<UIView>(CGRectMake(CGRectGetMaxX(sure->frame()), p - b, 1, b));
  vertical->backgroundColor = lineColor;
  panel_->addSubview(vertical);

  auto cancel = UIButton::buttonWithType(UIButtonTypeCustom);
  // On a 375-point screen each half is (375 - 41) / 2 = 167, the separator takes 167 to 168, and
  // this button ends at 335, the alert's right edge. The 41 is `kSideMargin` plus the separator's
  // 1 point, so the two must change together.
  cancel->setFrame(CGRectMake(CGRectGetMaxX(sure->frame()) + 1, p - b, half, b));
  cancel->tag = kCancelButtonTag;
  // The optional has a value here, since the single-button branch has returned for a missing or
  // empty title.
  cancel->setTitle(*cancelBtn, UIControlStateNormal);
  cancel->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
  cancel->backgroundColor = UIColor::clearColor();
  cancel->addTarget(action, UIControlEventTouchUpInside);
  panel_->addSubview(cancel);
}

void MyAlertView::showPrompt(const std::string& message) {
  // The shared pointer made here lives only to the end of the statement; after that the superview
  // keeps the alert alive. With no screen to show it on, the alert is destroyed unseen.
  std::make_shared<MyAlertView>("提示", message, std::nullopt, "确定")->show();
}

void MyAlertView::show() {
  std::shared_ptr<UIViewController> top = topViewController();
  std::shared_ptr<MyAlertView> self = sharedAs<MyAlertView>();
  if (!top || !self) return;
  top->view()->addSubview(self);
}

void MyAlertView::sureBtnClick(UIButton& sender) {
  // The alert may be the block's last owner.
  std::shared_ptr<MyAlertView> keep = sharedAs<MyAlertView>();
  // Tags 1001 and 1002 both run the callback. It runs before the dismissal, so the alert and its
  // dimming view are still in place while it does.
  if (sender.tag != kCancelButtonTag && btnClickCallBack) btnClickCallBack();
  dismissAlert();
}

void MyAlertView::dismissAlert() { removeFromSuperview(); }

void MyAlertView::willMoveToSuperview(UIView* newSuperview) {
  UIView::willMoveToSuperview(newSuperview);
  std::shared_ptr<UIViewController> top = topViewController();
  std::shared_ptr<UIView> root = top ? top->view() : nullptr;
  if (newSuperview == nullptr) {
    // Dropping the dimming view as well as removing it makes the next showing create a new one
    // from the bounds of that moment.
    if (backImageView) backImageView->removeFromSuperview();
    backImageView.reset();
    CGRect f = frame();
    // Places the alert just under the bottom edge of the top-most view, or of the screen when
    // there is no such view.
    f.origin.y = root ? root->bounds().size.height : screenSize().height;
    setFrame(f);
    return;
  }
  if (!root) return;
  // An alert moved to another superview without being removed first still has its dimming view,
  // which is used again instead of adding a second.
  if (!backImageView) {
    backImageView = std::make_shared<UIView>(root->bounds());
    backImageView->backgroundColor = UIColor::blackColor();
    backImageView->alpha = kDimmingAlpha;
    backImageView->autoresizingMask =
        UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
  }
  root->addSubview(backImageView);
  const CGSize rootSize = root->bounds().size;
  // The position comes from the top-most view and the size from the screen. In a view of 375 by
  // 667 on a screen of that size, the origin is x = (375 - 335) / 2 = 20 and y about 233.
  setFrame(CGRectMake((rootSize.width - alertWidth()) / 2, (rootSize.height - panelHeight()) / 2,
                      alertWidth(), panelHeight()));
}

void MyAlertView::didMoveToSuperview() {
  UIView::didMoveToSuperview();
  // The dimming view went in first; keep it right under the alert.
  std::shared_ptr<UIView> parent = superview();
  // On removal the parent is null and nothing happens. The check also skips an alert added to some
  // view other than the top-most screen's, because the dimming view is then no sibling of it and
  // cannot be ordered against it.
  if (parent && backImageView && backImageView->superview() == parent) {
    parent->insertSubviewBelow(backImageView, this);
  }
}
