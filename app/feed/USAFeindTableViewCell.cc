/*
 * Lays out a row of two buttons whose widths follow their titles. The constructor creates them
 * without titles, and layoutSubviews measures the current titles on each pass, so a changed title
 * needs a new layout pass.
 */
#include "app/feed/USAFeindTableViewCell.h"

#include "app/shell/Helper.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr double kDesignWidth = 375;
constexpr double kTitleFontSize = 12;
constexpr double kTitleMeasureHeight = 19;
constexpr double kImageRoom = 27.5;  // the button's width beyond its title

// Scale against a 375-point wide design: 1 at that width, about 1.1 at 414.
double unit() { return UIScreen::mainScreen()->bounds().size.width / kDesignWidth; }

std::shared_ptr<UIButton> makeButton(double u) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->titleLabel()->font = UIFont::systemFontOfSize(kTitleFontSize * u);
  button->setTitleColor(UIColor(0.25, 0.26, 0.27, 1), UIControlStateNormal);
  button->imageEdgeInsets = UIEdgeInsetsMake(0, -8 * u, 0, 8 * u);
  return button;
}

double titleWidth(const UIButton& button, double u) {
  // A button without a title is measured as empty text and keeps just its image room.
  return Helper::textWidthFromTextString(button.currentTitle().value_or(""),
                                         kTitleMeasureHeight * u, kTitleFontSize * u);
}

}  // namespace

USAFeindTableViewCell::USAFeindTableViewCell(UITableViewCellStyle style,
                                             std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  double u = unit();
  guanZhuButton = makeButton(u);
  pingLunButton = makeButton(u);
  contentView()->addSubview(guanZhuButton);
  contentView()->addSubview(pingLunButton);
}

void USAFeindTableViewCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  double u = unit();
  CGRect follow = CGRectMake(22 * u, 4.5 * u, kImageRoom * u + titleWidth(*guanZhuButton, u),
                             25 * u);
  guanZhuButton->setFrame(follow);
  // Starts from the first button's right edge, so that one is measured first. Moving down by 2 and
  // losing 4 in height keeps both on one centre line, at 17 * u.
  pingLunButton->setFrame(CGRectMake(CGRectGetMaxX(follow) + 24 * u, follow.origin.y + 2 * u,
                                     kImageRoom * u + titleWidth(*pingLunButton, u),
                                     follow.size.height - 4 * u));
}
