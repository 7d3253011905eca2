/*
 * Builds the element trees of three kinds of table row, once per cell, in their constructors.
 * Every measure is a design value multiplied by the screen's scale, and the small helpers supply
 * buttons, labels and lines with the shared styling. Elements whose place doesn't depend on the
 * text get their frame here; the others are added without one and must be placed before they show.
 */
#include "app/feed/PicDetailCells.h"

#include "app/shell/Helper.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr double kDesignWidth = 375;
constexpr double kFontSize = 14;
constexpr const char* kNameColour = "#00bbfe";
constexpr const char* kLineColour = "E6E6E6";

// Screen points per design point: on a 414 point wide screen this is 1.104, so a 30 point button
// becomes about 33.1 points wide.
double unit() { return UIScreen::mainScreen()->bounds().size.width / kDesignWidth; }

// The callers pass half the side as radius, which makes the button a circle; the mask is what cuts
// a square picture to that shape.
std::shared_ptr<UIButton> headButton(CGRect frame, double radius) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(frame);
  button->layer().cornerRadius = radius;
  button->layer().masksToBounds = true;
  return button;
}

std::shared_ptr<UILabel> label(double fontSize, const UIColor& colour) {
  auto made = std::make_shared<UILabel>();
  made->font = UIFont::systemFontOfSize(fontSize);
  made->textColor = colour;
  return made;
}

std::shared_ptr<UIImageView> line() {
  auto view = std::make_shared<UIImageView>();
  view->backgroundColor = Helper::colorWithHexString(kLineColour, 1);
  return view;
}

}  // namespace

PicDetailTableViewCell::PicDetailTableViewCell(UITableViewCellStyle style,
                                               std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  const double u = unit();
  button = headButton(CGRectMake(16 * u, 12 * u, 30 * u, 30 * u), 15 * u);
  namelabel = label(kFontSize * u, Helper::colorWithHexString(kNameColour, 1));
  timeLabel = label(12 * u, Helper::colorWithHexString("999999", 1));
  timeLabel->textAlignment = NSTextAlignmentRight;
  contentlabel = label(kFontSize * u, UIColor::blackColor());
  contentlabel->numberOfLines = 0;
  headImageView = line();
  // The explicit conversions give the list one element type, which the braces need to be deduced.
  // Order is stacking order: the line goes in first and lies beneath the rest.
  for (const std::shared_ptr<UIView>& view :
       {std::shared_ptr<UIView>(headImageView), std::shared_ptr<UIView>(button),
        std::shared_ptr<UIView>(namelabel), std::shared_ptr<UIView>(timeLabel),
        std::shared_ptr<UIView>(contentlabel)}) {
    contentView()->addSubview(view);
  }
}

PicDetail1TableViewCell::PicDetail1TableViewCell(UITableViewCellStyle style,
                                                 std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  const double u = unit();
  // The button ends at 80 + 24 = 104, leaving 8 before the name, which shares its top and height.
  button = headButton(CGRectMake(80 * u, 12 * u, 24 * u, 24 * u), 12 * u);
  namelabel = label(kFontSize * u, Helper::colorWithHexString(kNameColour, 1));
  namelabel->setFrame(CGRectMake(112 * u, 12 * u, 250 * u, 24 * u));
  contentlabel = label(kFontSize * u, UIColor::blackColor());
  contentlabel->numberOfLines = 0;
  lineImageView = line();
  for (const std::shared_ptr<UIView>& view :
       {std::shared_ptr<UIView>(lineImageView), std::shared_ptr<UIView>(button),
        std::shared_ptr<UIView>(namelabel), std::shared_ptr<UIView>(contentlabel)}) {
    contentView()->addSubview(view);
  }
}

PicDetailMoreTableViewCell::PicDetailMoreTableViewCell(UITableViewCellStyle style,
                                                       std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  const double u = unit();
  moreLabel = label(kFontSize * u, Helper::colorWithHexString("00bbfe", 1));
  moreLabel->setFrame(CGRectMake(64 * u, 16 * u, 200 * u, 14 * u));
  contentView()->addSubview(moreLabel);
}
