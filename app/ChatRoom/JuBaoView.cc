/*
 * Builds a popup with a title, an editable text and one or two buttons, and shows it over the
 * topmost view controller with a dimmed backdrop. create does the whole layout from the main
 * screen's size; show then adds the popup, which triggers willMoveToSuperview, where the backdrop
 * is added and the popup is positioned. Every button leads to sureBtnClick, which may run the
 * callback and then dismisses the popup. Instances should come from create, because the
 * constructor adds no content.
 */
#include "app/ChatRoom/JuBaoView.h"

#include "platform/uikit/CALayer.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

const UIColor kLineColor = UIColor::colorWithRed(215 / 255.0, 215 / 255.0, 215 / 255.0, 1);
const UIColor kBlue = UIColor::colorWithRed(0, 187 / 255.0, 254 / 255.0, 1);
constexpr double kTitleFontSize = 16;

struct Sizes {
  double W, H, P, B;
};

// P is the popup's height and B the button row's, both in proportion to the screen height: a
// height of 667 gives about 200 and 45.
Sizes sizes() {
  CGSize screen = UIScreen::mainScreen()->bounds().size;
  return {screen.width, screen.height, screen.height * 400 / 1333, screen.height * 90 / 1333};
}

}  // namespace

JuBaoView::JuBaoView() = default;

// The layout runs after make_shared rather than in the constructor, because build calls sharedAs,
// which needs an owning shared_ptr to exist already.
std::shared_ptr<JuBaoView> JuBaoView::create(const std::string& title,
                                             const std::string& /*message*/,
                                             const std::string& cancelTitle,
                                             const std::string& sureTitle, bool /*canWrite*/) {
  auto popup = std::make_shared<JuBaoView>();
  popup->build(title, cancelTitle, sureTitle);
  return popup;
}

void JuBaoView::build(const std::string& title, const std::string& cancelTitle,
                      const std::string& sureTitle) {
  const Sizes s = sizes();
  const double width = s.W - 40;
  setFrame(CGRectMake(0, 0, width, s.P));
  backgroundColor = UIColor::clearColor();

  // Subviews added later are drawn on top, so the shadow must go in before the panel, and the
  // panel before the title, text and buttons.
  auto shadow = std::make_shared<UIView>(CGRectMake(5, 5, width, s.P));
  shadow->backgroundColor = UIColor::colorWithRed(0.2, 0.2, 0.2, 1);
  shadow->layer().cornerRadius = 10;
  shadow->layer().shadowOffset = CGSizeMake(5, 5);
  shadow->layer().shadowColor = UIColor::colorWithRed(0.2, 0.2, 0.2, 1);
  shadow->layer().shadowOpacity = 1;
  shadow->layer().shadowRadius = 10;
  addSubview(shadow);

  auto panel = std::make_shared<UIView>(CGRectMake(0, 0, width, s.P));
  panel->backgroundColor = UIColor::colorWithRed(242 / 255.0, 242 / 255.0, 242 / 255.0, 1);
  panel->layer().cornerRadius = 10;
  addSubview(panel);

  NSTextAttributes font;
  font.font = UIFont::systemFontOfSize(kTitleFontSize);
  // The height of 1e7 leaves the title practically unbounded, so the result covers all its lines.
  // It is measured 30 narrower than the label, so the label should not need more lines than were
  // measured.
  double titleHeight = NSStringDrawing::boundingRectWithSize(
                           title, CGSizeMake(s.W - 70, 1e7),
                           NSStringDrawing::NSStringDrawingUsesLineFragmentOrigin, font)
                           .size.height;
  auto titleLabel = std::make_shared<UILabel>(CGRectMake(0, 10, width, titleHeight));
  titleLabel->setText(title);
  titleLabel->font = *font.font;
  titleLabel->textColor = UIColor::blackColor();
  titleLabel->textAlignment = NSTextAlignmentCenter;
  titleLabel->numberOfLines = 0;
  addSubview(titleLabel);

  // The text ends at P - B - 20, which is 20 above a button row starting at P - B, or 10 above the
  // single-button layouts that start at P - B - 10.
  textView =
      std::make_shared<UITextView>(CGRectMake(15, s.P / 3 - 20, s.W - 70, 2 * s.P / 3 - s.B));
  textView->backgroundColor = UIColor::clearColor();
  textView->setFont(UIFont::systemFontOfSize(16));
  // The placeholder is ordinary text in the view, so reportText and textViewDidBeginEditing both
  // have to compare against it.
  textView->setText(kPlaceholder);
  textView->setDelegate(std::static_pointer_cast<UITextViewDelegate>(sharedAs<JuBaoView>()));
  addSubview(textView);

  auto button = [this](CGRect frame, const std::string& text, const UIColor& color, int64_t tag) {
    auto b = std::make_shared<UIButton>(frame);
    b->setTitle(text, UIControlStateNormal);
    b->setTitleColor(color, UIControlStateNormal);
    b->tag = tag;
    UIButton* raw = b.get();
    // Plain pointers are captured because the popup holds the button and the button holds this
    // closure; shared pointers here would form a cycle that keeps them all alive.
    b->addTarget([this, raw] { sureBtnClick(*raw); }, UIControlEventTouchUpInside);
    addSubview(b);
    return b;
  };
  if (cancelTitle.empty()) {
    auto single = button(CGRectMake(10, s.P - s.B - 10, s.W - 60, s.B), sureTitle,
                         UIColor::whiteColor(), kSingleButtonTag);
    single->backgroundColor = kBlue;
    single->layer().cornerRadius = 10;
    single->setClipsToBounds(true);
  } else if (!sureTitle.empty()) {
    auto line = std::make_shared<UIView>(CGRectMake(0, s.P - s.B - 1, width, 1));
    line->backgroundColor = kLineColor;
    addSubview(line);
    // The popup is W - 40 wide and the divider takes 1, so each half is (W - 41) / 2: for W = 375
    // that is 167, and 167 + 1 + 167 = 335.
    const double half = (s.W - 41) / 2;
    auto left = button(CGRectMake(0, s.P - s.B, half, s.B), sureTitle, kBlue, kConfirmButtonTag);
    left->backgroundColor = UIColor::clearColor();
    auto divider = std::make_shared<UIView>(CGRectMake(half, s.P - s.B, 1, s.B));
    divider->backgroundColor = kLineColor;
    addSubview(divider);
    auto right = button(CGRectMake(half + 1, s.P - s.B, half, s.B), cancelTitle,
                        UIColor::blackColor(), kCancelButtonTag);
    right->backgroundColor = UIColor::clearColor();
  }
  // A cancel title without a confirm title: the cancel button alone, so the popup can close.
  else {
    button(CGRectMake(10, s.P - s.B - 10, s.W - 60, s.B), cancelTitle, UIColor::blackColor(),
           kCancelButtonTag);
  }
  autoresizingMask = UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                     UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin;
}

// Follows the chain of presented controllers to its end, so the popup lands above a modal screen.
// Gives null without a key window or root controller.
std::shared_ptr<UIViewController> JuBaoView::appRootViewController() {
  UIWindow* window = UIWindow::keyWindow();
  std::shared_ptr<UIViewController> top = window ? window->rootViewController() : nullptr;
  while (top && top->presentedViewController()) top = top->presentedViewController();
  return top;
}

void JuBaoView::show() {
  auto top = appRootViewController();
  if (!top) return;
  top->view()->addSubview(sharedAs<JuBaoView>());
  // The backdrop joined the view while the popup was being added: the popup goes above it.
  top->view()->bringSubviewToFront(this);
}

// Also runs on removal, with a null newSuperview, and then only the base class acts. On adding,
// the popup is centred horizontally and 36% of the free height is left above it: with a host 667
// high and P about 200, the top is at about 168.
void JuBaoView::willMoveToSuperview(UIView* newSuperview) {
  auto top = appRootViewController();
  if (newSuperview && top) {
    std::shared_ptr<UIView> host = top->view();
    if (!backImageView) {
      backImageView = std::make_shared<UIView>(host->bounds());
      backImageView->backgroundColor = UIColor::blackColor();
      backImageView->alpha = 0.6;
      backImageView->autoresizingMask =
          UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
    }
    host->addSubview(backImageView);
    const Sizes s = sizes();
    CGSize hostSize = host->bounds().size;
    setFrame(CGRectMake((hostSize.width - (s.W - 40)) / 2, (hostSize.height - s.P) * 0.36, s.W - 40,
                        s.P));
  }
  UIView::willMoveToSuperview(newSuperview);
}

// Any tag but the cancel one counts as a confirmation. The callback runs before the dismissal, so
// it can still read reportText while the popup is on screen.
void JuBaoView::sureBtnClick(UIButton& button) {
  if (button.tag != kCancelButtonTag && btnClickCallBack) btnClickCallBack();
  dismissAlert();
}

void JuBaoView::dismissAlert() {
  if (backImageView) {
    backImageView->removeFromSuperview();
    // Dropping the backdrop lets a later show build a new one with the host's bounds at that time.
    backImageView.reset();
  }
  if (auto top = appRootViewController()) {
    CGRect frame = this->frame();
    frame.origin.y = top->view()->bounds().size.height;
    setFrame(frame);
  }
  // This comes last because the superview may hold the last reference to the popup, so no member
  // should be touched after it.
  removeFromSuperview();
}

// An untouched placeholder counts as no text, and so does typed text that happens to equal it.
std::string JuBaoView::reportText() const {
  return textView->text() == kPlaceholder ? std::string() : textView->text();
}

// Clears only the placeholder, so text already typed survives when the user returns to the field.
void JuBaoView::textViewDidBeginEditing(UITextView& view) {
  if (view.text() == kPlaceholder) view.setText("");
}
