/*
 * Sizes its picture from the screen width, not from the frame passed in, so a cell of another size
 * does not resize the picture.
 */
#include "app/feed/ShouYePicCollectionViewCell.h"

#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr double kColumns = 3;
constexpr double kGaps = 3;  // the points between the three columns
constexpr double kGroundGrey = 0.95;

}  // namespace

ShouYePicCollectionViewCell::ShouYePicCollectionViewCell(CGRect frame)
    : UICollectionViewCell(frame) {
  // On a screen 375 points wide this is (375 - 3) / 3 = 124.
  double side = (UIScreen::mainScreen()->bounds().size.width - kGaps) / kColumns;
  image = std::make_shared<UIImageView>(CGRectMake(0, 0, side, side));
  image->contentMode = UIViewContentModeScaleToFill;
  contentView()->addSubview(image);
  contentView()->backgroundColor = UIColor(kGroundGrey, kGroundGrey, kGroundGrey, 1);
}
