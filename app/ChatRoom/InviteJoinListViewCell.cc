#include "app/ChatRoom/InviteJoinListViewCell.h"

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

InviteJoinListViewCell::InviteJoinListViewCell(UITableViewCellStyle style,
                                               const std::string& reuseIdentifier)
    : InviteJoinListViewCell(style, reuseIdentifier, 280) {}

InviteJoinListViewCell::InviteJoinListViewCell(UITableViewCellStyle style,
                                               const std::string& reuseIdentifier, CGFloat tickX)
    : UITableViewCell(style, reuseIdentifier) {
  portraitImg = std::make_shared<UIImageView>(CGRectMake(20, 10, 45, 45));
  portraitImg->contentMode = UIViewContentModeScaleAspectFit;
  portraitImg->image = UIImage::imageNamed("personal_portrait");
  contentView()->addSubview(portraitImg);

  nameLabel = std::make_shared<UILabel>(CGRectMake(70, 10, frame().size.width - 80, 25));
  nameLabel->autoresizingMask = UIViewAutoresizingFlexibleWidth;
  contentView()->addSubview(nameLabel);

  const CGRect name = nameLabel->frame();
  numberLabel = std::make_shared<UILabel>(
      CGRectMake(name.origin.x, CGRectGetMaxY(name), name.size.width, 15));
  numberLabel->font = UIFont::systemFontOfSize(13);
  numberLabel->textColor = UIColor::grayColor();
  numberLabel->autoresizingMask = UIViewAutoresizingFlexibleWidth;
  contentView()->addSubview(numberLabel);

  selecImage = std::make_shared<UIImageView>(CGRectMake(tickX, 20, 24.5, 24.5));
  selecImage->image = UIImage::imageNamed("select_account_list_unchecked");
  contentView()->addSubview(selecImage);
}

SelectListViewCell::SelectListViewCell(UITableViewCellStyle style,
                                       const std::string& reuseIdentifier)
    : InviteJoinListViewCell(style, reuseIdentifier, 285) {}
