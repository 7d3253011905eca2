/*
 * Builds the panel from top to bottom, with a running y that each label, field and button row
 * pushes down. The final y is the panel's height, so the panel gets its frame and joins the
 * overlay only at the end. For example, an alert with a title 20 high, a message 16 high and two
 * buttons goes 16, 40, 60, 72, 116, and in a window 480 high its top is at 182.
 */
#include "platform/uikit/internal/AlertPanel.h"

#include <algorithm>

#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"

namespace platform::uikit {
namespace {

constexpr CGFloat kAlertWidth = 270;
constexpr CGFloat kSheetMargin = 8;
constexpr CGFloat kPadding = 16;
constexpr CGFloat kButtonHeight = 44;
constexpr CGFloat kFieldHeight = 26;
constexpr CGFloat kCornerRadius = 12;
const UIColor kDim(0, 0, 0, 0.4);
const UIColor kPanel(0.97, 0.97, 0.97, 1);
const UIColor kLine(0.8, 0.8, 0.8, 1);
const UIColor kTint(0, 122 / 255.0, 1, 1);
const UIColor kDestructive(1, 0.23, 0.19, 1);

std::shared_ptr<UILabel> makeLabel(const std::string& text, const UIFont& font, CGFloat width) {
  auto label = std::make_shared<UILabel>();
  label->setText(text);
  label->font = font;
  label->numberOfLines = 0;
  label->textAlignment = NSTextAlignmentCenter;
  // Only the height is taken from the measurement; the label keeps the full width so that its text
  // centres in the column. The caller sets the position.
  CGSize size = label->sizeThatFits(CGSizeMake(width, 0));
  label->setFrame(CGRectMake(0, 0, width, size.height));
  return label;
}

std::shared_ptr<UIButton> makeButton(const AlertButton& spec, CGRect frame) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(frame);
  button->setTitle(spec.title, UIControlStateNormal);
  button->setTitleColor(spec.kind == AlertButton::Kind::kDestructive ? kDestructive : kTint,
                        UIControlStateNormal);
  button->titleLabel()->font = spec.kind == AlertButton::Kind::kCancel
                                   ? UIFont::boldSystemFontOfSize(17)
                                   : UIFont::systemFontOfSize(17);
  button->setEnabled(spec.enabled);
  // An empty action is not registered, as calling an empty std::function throws.
  if (spec.action) button->addTarget(spec.action, UIControlEventTouchUpInside);
  return button;
}

std::shared_ptr<UIView> line(CGRect frame) {
  auto view = std::make_shared<UIView>(frame);
  view->backgroundColor = kLine;
  // Separators overlap the button frames, so they must not take touches.
  view->userInteractionEnabled = false;
  return view;
}

}  // namespace

std::vector<std::shared_ptr<UIButton>> buildAlert(
    UIView& overlay, const std::string& title, const std::string& message,
    const std::vector<std::shared_ptr<UITextField>>& textFields,
    const std::vector<AlertButton>& buttons, bool sheet) {
  overlay.backgroundColor = kDim;
  CGRect window = overlay.bounds();
  // In a window 320 wide a sheet is 304 wide with 272 for its text; an alert has 238 for its text
  // whatever the window.
  CGFloat width = sheet ? window.size.width - 2 * kSheetMargin : kAlertWidth;
  CGFloat inner = width - 2 * kPadding;
  auto panel = std::make_shared<UIView>();
  panel->backgroundColor = kPanel;
  panel->layer().cornerRadius = kCornerRadius;
  panel->setClipsToBounds(true);

  CGFloat y = kPadding;
  if (!title.empty()) {
    auto label = makeLabel(title, sheet ? UIFont::systemFontOfSize(13)
                                        : UIFont::boldSystemFontOfSize(17), inner);
    label->setFrame(CGRectMake(kPadding, y, inner, label->bounds().size.height));
    panel->addSubview(label);
    y += label->bounds().size.height + 4;
  }
  if (!message.empty()) {
    auto label = makeLabel(message, UIFont::systemFontOfSize(13), inner);
    label->setFrame(CGRectMake(kPadding, y, inner, label->bounds().size.height));
    panel->addSubview(label);
    y += label->bounds().size.height + 4;
  }
  for (const auto& field : textFields) {
    y += 4;
    field->setFrame(CGRectMake(kPadding, y, inner, kFieldHeight));
    field->borderStyle = UITextBorderStyleRoundedRect;
    panel->addSubview(field);
    y += kFieldHeight;
  }
  if (title.empty() && message.empty() && textFields.empty()) {
    // With nothing above the buttons the top padding is dropped, and the stacked layout then
    // leaves out the line over its first button.
    y = 0;
  } else {
    // The last label already left a gap of 4, so this makes it the full padding of 16; below a
    // text field the gap is 12.
    y += kPadding - 4;
  }

  std::vector<std::shared_ptr<UIButton>> made;
  // Two alert buttons share one row, each 135 wide. Both need the same y, so the loop leaves it
  // alone and the row's height is added once afterwards.
  bool sideBySide = !sheet && buttons.size() == 2;
  for (size_t i = 0; i < buttons.size(); ++i) {
    CGRect frame;
    if (sideBySide) {
      frame = CGRectMake(i == 0 ? 0 : width / 2, y, width / 2, kButtonHeight);
      if (i == 0) panel->addSubview(line(CGRectMake(0, y, width, 0.5)));
      if (i == 1) panel->addSubview(line(CGRectMake(width / 2, y, 0.5, kButtonHeight)));
    } else {
      if (y > 0) panel->addSubview(line(CGRectMake(0, y, width, 0.5)));
      frame = CGRectMake(0, y, width, kButtonHeight);
      y += kButtonHeight;
    }
    auto button = makeButton(buttons[i], frame);
    panel->addSubview(button);
    made.push_back(button);
  }
  if (sideBySide) y += kButtonHeight;

  CGFloat height = y;
  CGFloat x = (window.size.width - width) / 2;
  // Three stacked sheet buttons without text are 132 high, so in a window 480 high the top is at
  // 340, leaving 8 below.
  CGFloat top = sheet ? window.size.height - height - kSheetMargin
                      : (window.size.height - height) / 2;
  panel->setFrame(CGRectMake(x, top, width, height));
  overlay.addSubview(panel);
  return made;
}

}  // namespace platform::uikit
