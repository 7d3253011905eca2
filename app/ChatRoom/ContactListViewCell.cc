/*
 * Builds the fixed layout of a contact row: a picture at the left, with the name above the number
 * beside it. The constructor creates the three views once, and the list refills them whenever the
 * row is reused.
 */
#include "app/ChatRoom/ContactListViewCell.h"

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {

constexpr CGFloat kPortraitSide = 45;
constexpr CGFloat kNameX = 70;
constexpr CGFloat kTextTop = 10;
constexpr CGFloat kNameWidthLess = 150;
constexpr CGFloat kNameHeight = 25;
constexpr CGFloat kNumberHeight = 15;
constexpr CGFloat kNumberFontSize = 13;

}  // namespace

ContactListViewCell::ContactListViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  const CGFloat width = frame().size.width;
  portraitImg = std::make_shared<UIImageView>(CGRectMake(20, kTextTop, kPortraitSide, kPortraitSide));
  portraitImg->contentMode = UIViewContentModeScaleAspectFit;
  portraitImg->image = UIImage::imageNamed("personal_portrait");
  contentView()->addSubview(portraitImg);

  // The width is the cell's width less 150: in a 320-point cell the label is 170 wide and ends at
  // 240. The flexible width keeps that right margin when the cell is resized.
  nameLabel = std::make_shared<UILabel>(
      CGRectMake(kNameX, kTextTop, width - kNameWidthLess, kNameHeight));
  nameLabel->autoresizingMask = UIViewAutoresizingFlexibleWidth;
  contentView()->addSubview(nameLabel);

  // Starts at 10 + 25 = 35, directly under the name, and ends at 50, within the picture's lower
  // edge at 55.
  numberLabel = std::make_shared<UILabel>(
      CGRectMake(kNameX, kTextTop + kNameHeight, width - kNameWidthLess, kNumberHeight));
  numberLabel->font = UIFont::systemFontOfSize(kNumberFontSize);
  numberLabel->textColor = UIColor::grayColor();
  numberLabel->autoresizingMask = UIViewAutoresizingFlexibleWidth;
  contentView()->addSubview(numberLabel);
}
