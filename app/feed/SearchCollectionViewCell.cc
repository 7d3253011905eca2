/*
 * Builds the tile's views once in the constructor, without frames, and places them later in
 * applyLayoutAttributes, so the tile follows whatever item size the collection view's layout gives
 * it.
 */
#include "app/feed/SearchCollectionViewCell.h"

#include "platform/uikit/UICollectionViewLayout.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr double kDesignWidth = 375;
constexpr double kGroundGrey = 0.95;
constexpr double kLabelFontSize = 13;

double unit() { return UIScreen::mainScreen()->bounds().size.width / kDesignWidth; }

}  // namespace

SearchCollectionViewCell::SearchCollectionViewCell(CGRect frame) : UICollectionViewCell(frame) {
  contentView()->backgroundColor = UIColor(kGroundGrey, kGroundGrey, kGroundGrey, 1);
  image = std::make_shared<UIImageView>();
  image->contentMode = UIViewContentModeScaleToFill;
  label = std::make_shared<UILabel>();
  label->textAlignment = NSTextAlignmentCenter;
  label->font = UIFont::systemFontOfSize(kLabelFontSize * unit());
  selectedImageView = std::make_shared<UIImageView>();
  selectedImageView->contentMode = UIViewContentModeScaleToFill;
  // The mark is a child of the icon, not of the content view, so its frame is in the icon's own
  // coordinates and it moves with the icon.
  image->addSubview(selectedImageView);
  contentView()->addSubview(image);
  contentView()->addSubview(label);
}

void SearchCollectionViewCell::applyLayoutAttributes(
    const UICollectionViewLayoutAttributes& attributes) {
  // On a 375-point screen with a 125 x 122 item, the icon is 90 x 87 at (17.5, 8), the label
  // starts at y = 95 and the mark sits at (65, 62).
  double s = unit();
  CGSize item = attributes.frame.size;
  CGRect icon = CGRectMake(17.5 * s, 8 * s, item.width - 35 * s, item.height - 35 * s);
  image->setFrame(icon);
  label->setFrame(CGRectMake(icon.origin.x, CGRectGetMaxY(icon), icon.size.width, 20 * s));
  selectedImageView->setFrame(
      CGRectMake(icon.size.width - 25 * s, icon.size.height - 25 * s, 20 * s, 20 * s));
}
