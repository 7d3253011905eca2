/*
 * Lays out a table row in one of two shapes, chosen by `isFirst` on each layout pass: a large
 * round picture with a text beside it, or a small icon and text. The constructor creates the
 * subviews once, and layout then positions the picture and the text.
 */
#include "app/shell/MineViewTableViewCell.h"

#include <utility>

#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

// 1 on a screen 375 points wide, about 1.104 on one of 414.
double scale() { return UIScreen::mainScreen()->bounds().size.width / 375; }

}  // namespace

MineViewTableViewCell::MineViewTableViewCell(UITableViewCellStyle style,
                                             std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  iconImage = std::make_shared<UIImageView>();
  lab = std::make_shared<UILabel>();
  lab->font = UIFont::systemFontOfSize(16 * scale());
  lab->textColor = UIColor::blackColor();
  lineImageView = std::make_shared<UIImageView>();
  contentView()->addSubview(iconImage);
  contentView()->addSubview(lab);
  contentView()->addSubview(lineImageView);
}

void MineViewTableViewCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const double s = scale();
  if (isFirst) {
    iconImage->setFrame(CGRectMake(12 * s, 11.5 * s, 65 * s, 65 * s));
    // Half of the 65-point side, which makes a circle; the image follows it only with clipping on.
    iconImage->layer().cornerRadius = 32.5 * s;
    iconImage->setClipsToBounds(true);
    lab->setFrame(
        CGRectMake(iconImage->frame().origin.x + 65 * s + 12 * s, 23 * s, 200 * s, 20 * s));
  } else {
    iconImage->setFrame(CGRectMake(16 * s, 10.5 * s, 20 * s, 18 * s));
    // A reused cell may have been the header before, so its rounding and clipping are undone.
    iconImage->layer().cornerRadius = 0;
    iconImage->setClipsToBounds(false);
    lab->setFrame(CGRectMake(16 * s + 20 * s + 13 * s, 14 * s, 80 * s, 13 * s));
  }
}
