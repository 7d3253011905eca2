/*
 * Builds the views of the account screens one piece at a time: each function makes a view, works
 * out its frame, adds it to the parent it is given and, where a caller may need the view, returns
 * it. Positions flow downwards: the title's frame places the card, the card's bounds size its
 * rows, and a row's bounds size the labels and fields in it, so a parent needs its final size
 * before its children are added. Units differ: addBackButton() and addTitle() scale their
 * positions themselves, while `top`, `x` and `lineTop` of the row, separator, field and bottom
 * button functions must already be multiplied by s().
 */
#include "app/shell/AccountForm.h"

#include <utility>

#include "app/shell/SmsCodeCountdown.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIView.h"

namespace AccountForm {
namespace {

constexpr double kDesignWidth = 375;
constexpr double kTitleHeight = 20;
constexpr double kTitleFontSize = 20;
constexpr double kCardGap = 20;
constexpr double kRowTop = 10;
constexpr double kRowLabelLeft = 10;
constexpr double kLineGrey = 0.85;
constexpr const char* kBoldFont = "TrebuchetMS-Bold";
constexpr double kAreaWidth = 38;
constexpr double kCodeLabelWidth = 93;
constexpr double kFieldGap = 8;

}  // namespace

// Read from the main screen on each call. A 414-point-wide screen gives 414 / 375 = 1.104, so a
// row 50 high becomes 55.2.
double s() { return UIScreen::mainScreen()->bounds().size.width / kDesignWidth; }

void addBackground(UIView& root) {
  // Sized from the screen, not from `root`, so it covers the screen even if `root` has no final
  // size yet.
  auto background = std::make_shared<UIImageView>(UIScreen::mainScreen()->bounds());
  background->image = UIImage::imageNamed("blue_bg");
  // Index 0 puts the image behind the subviews `root` already has, so the call may come before or
  // after the other pieces are added.
  root.insertSubview(background, 0);
}

std::shared_ptr<UIButton> addBackButton(UIView& root, const std::string& image, bool asBackground,
                                        double x, double y, double side,
                                        std::function<void()> action) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  // `x`, `y` and `side` are design points, scaled here; a caller that scales them as well would
  // apply s() twice.
  button->setFrame(CGRectMake(x * s(), y * s(), side * s(), side * s()));
  // A background image is stretched over the whole button, while a plain image is drawn as content
  // on top of it.
  if (asBackground) {
    button->setBackgroundImage(UIImage::imageNamed(image), UIControlStateNormal);
  } else {
    button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
  }
  button->addTarget(std::move(action), UIControlEventTouchUpInside);
  root.addSubview(button);
  return button;
}

std::shared_ptr<UILabel> addTitle(UIView& root, const std::string& text, double top) {
  // `top` is scaled here, but the width is the root's own and is taken as it is. The label spans
  // the root from x = 0, so centring its text also centres it on the screen.
  auto title = std::make_shared<UILabel>(
      CGRectMake(0, top * s(), root.bounds().size.width, kTitleHeight * s()));
  title->setText(text);
  title->textColor = UIColor::whiteColor();
  title->font = UIFont::fontWithName(kBoldFont, kTitleFontSize * s());
  title->textAlignment = NSTextAlignmentCenter;
  root.addSubview(title);
  return title;
}

std::shared_ptr<UIView> addCard(UIView& root, const UILabel& title) {
  const double width = kCardWidth * s();
  // The title's frame counts as root coordinates, so `title` must be a direct subview of `root`.
  // On a 375-point screen a title at 40 ends at 60 and the card starts at 80, with (375 - 328) / 2
  // = 23.5 on each side.
  auto card = std::make_shared<UIView>(CGRectMake((root.bounds().size.width - width) / 2,
                                                  CGRectGetMaxY(title.frame()) + kCardGap * s(),
                                                  width, kCardHeight * s()));
  card->backgroundColor = UIColor::whiteColor();
  // The radius is left unscaled, as are the one-point lines and borders.
  card->layer().cornerRadius = kCardCornerRadius;
  // Without clipping, the bottom button and its line, which run the card's full width, would show
  // square corners past the rounded ones.
  card->setClipsToBounds(true);
  root.addSubview(card);
  return card;
}

std::shared_ptr<UIView> addRow(UIView& card, double top) {
  // `top` is in scaled points of the card. At scale 1 a row is 328 - 2 * 12 = 304 wide; a row at
  // 10 ends at 60, and with kRowGap the next one starts at 80.
  auto row = std::make_shared<UIView>(CGRectMake(
      kRowInset * s(), top, card.bounds().size.width - 2 * kRowInset * s(), kRowHeight * s()));
  row->layer().borderWidth = 1;
  row->layer().borderColor = kRowBorder;
  row->layer().cornerRadius = kCardCornerRadius;
  card.addSubview(row);
  return row;
}

std::shared_ptr<UIView> addCountryRow(UIView& card) {
  auto row = addRow(card, kRowTop * s());
  // Runs from the left inset to the row's right edge: 304 - 10 = 294 wide at scale 1.
  auto label = std::make_shared<UILabel>(CGRectMake(kRowLabelLeft * s(), 0,
                                                    row->bounds().size.width - kRowLabelLeft * s(),
                                                    row->bounds().size.height));
  label->setText("中国");
  label->textColor = kGreyText;
  label->font = UIFont::systemFontOfSize(kFontSize * s());
  row->addSubview(label);
  return row;
}

std::shared_ptr<UILabel> addRowLabel(UIView& row, const std::string& text, double width) {
  // `width` is in design points and is scaled here, unlike the `x` of addSeparator() and
  // addField(); those take the label's finished frame edge.
  auto label = std::make_shared<UILabel>(
      CGRectMake(kRowLabelLeft * s(), 0, width * s(), row.bounds().size.height));
  label->setText(text);
  label->textColor = kAccent;
  label->font = UIFont::systemFontOfSize(kFontSize * s());
  row.addSubview(label);
  return label;
}

void addSeparator(UIView& row, double x) {
  // One point wide on every screen, matching the row's border in width and colour.
  auto separator = std::make_shared<UIView>(CGRectMake(x, 0, 1, row.bounds().size.height));
  separator->backgroundColor = kRowBorder;
  row.addSubview(separator);
}

std::shared_ptr<UITextField> addField(UIView& row, double x, int64_t tag,
                                      const std::string& placeholder, UIKeyboardType keyboard) {
  // The field ends 10 scaled points before the row's right edge. At scale 1 a phone row's label
  // ends at 10 + 38 = 48, so its field starts at 56 and is 304 - 56 - 10 = 238 wide.
  auto field = std::make_shared<UITextField>(CGRectMake(
      x, 0, row.bounds().size.width - x - kRowLabelLeft * s(), row.bounds().size.height));
  field->tag = tag;
  field->placeholder = placeholder;
  field->keyboardType = keyboard;
  field->font = UIFont::systemFontOfSize(kFontSize * s());
  row.addSubview(field);
  return field;
}

std::shared_ptr<UIView> addPhoneRow(UIView& card, double top, int64_t tag,
                                    const std::string& placeholder,
                                    std::shared_ptr<UILabel>& areaLabel,
                                    std::shared_ptr<UITextField>* field) {
  auto row = addRow(card, top);
  // The label comes first because the separator and the field take their x from its right edge.
  // `areaLabel` is an output: whatever it pointed to before is replaced.
  areaLabel = addRowLabel(*row, "+86", kAreaWidth);
  addSeparator(*row, CGRectGetMaxX(areaLabel->frame()));
  auto number = addField(*row, CGRectGetMaxX(areaLabel->frame()) + kFieldGap * s(), tag,
                         placeholder, UIKeyboardTypeNumberPad);
  // `field` may be null when the caller has no use for the pointer; the row holds the field either
  // way.
  if (field) *field = number;
  return row;
}

std::shared_ptr<UIView> addCodeRow(UIView& card, double top, int64_t tag, std::function<void()> tap,
                                   std::shared_ptr<UILabel>& codeLabel) {
  auto row = addRow(card, top);
  // The same idle text the countdown uses, so that the label reads alike before the first code is
  // requested.
  codeLabel = addRowLabel(*row, SmsCodeCountdown::kIdleText, kCodeLabelWidth);
  // A label ignores touches by default; without this the recognizer below would never run `tap`.
  codeLabel->userInteractionEnabled = true;
  codeLabel->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(std::move(tap)));
  addSeparator(*row, CGRectGetMaxX(codeLabel->frame()));
  // The field is not handed back: a caller reaches it through the returned row by its `tag`. At
  // scale 1 it starts at 10 + 93 + 8 = 111.
  addField(*row, CGRectGetMaxX(codeLabel->frame()) + kFieldGap * s(), tag, "短信验证码",
           UIKeyboardTypeNumberPad);
  return row;
}

std::shared_ptr<UIButton> addBottomButton(UIView& card, double lineTop, const std::string& title,
                                          std::function<void()> action) {
  auto line = std::make_shared<UIView>(CGRectMake(0, lineTop, card.bounds().size.width, 1));
  line->backgroundColor = UIColor::colorWithWhite(kLineGrey, 1);
  card.addSubview(line);
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  // Takes what the line leaves of the card: at scale 1 a `lineTop` of 220 puts the button at 221,
  // 270 - 221 = 49 high. `lineTop` must stay more than one point above the card's bottom, or no
  // height remains.
  button->setFrame(CGRectMake(0, lineTop + 1, card.bounds().size.width,
                              card.bounds().size.height - lineTop - 1));
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(kAccent, UIControlStateNormal);
  button->titleLabel()->font = UIFont::fontWithName(kBoldFont, kFontSize * s());
  button->addTarget(std::move(action), UIControlEventTouchUpInside);
  card.addSubview(button);
  return button;
}

}  // namespace AccountForm
