/*
 * Lays out a session row once, in the constructor: each subview gets a fixed starting frame and
 * style and joins the content view, and the list later changes texts, images and visibility
 * through the accessors. The name label's width comes from the date label and the content label's
 * top from the name label, so they must be created in that order.
 */
#include "app/ChatRoom/SessionViewCell.h"

#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

SessionViewCell::SessionViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  const auto content = contentView();

  portraitImg_ = std::make_shared<UIImageView>(CGRectMake(20, 10, 45, 45));
  portraitImg_->contentMode = UIViewContentModeScaleAspectFit;
  portraitImg_->image = UIImage::imageNamed("personal_portrait");
  content->addSubview(portraitImg_);

  dateLabel_ = std::make_shared<UILabel>(CGRectMake(210, 5, 100, 20));
  dateLabel_->textColor = UIColor::colorWithRed(0.8, 0.8, 0.8, 1);
  dateLabel_->font = UIFont::systemFontOfSize(13);
  dateLabel_->textAlignment = NSTextAlignmentRight;
  content->addSubview(dateLabel_);

  unReadLabel_ = std::make_shared<UILabel>(CGRectMake(280, 35, 25, 20));
  unReadLabel_->backgroundColor = UIColor::redColor();
  unReadLabel_->textColor = UIColor::whiteColor();
  unReadLabel_->font = UIFont::systemFontOfSize(13);
  unReadLabel_->textAlignment = NSTextAlignmentCenter;
  // Half the 20-point height, which makes the ends round; clipping keeps the red background inside
  // the corners.
  unReadLabel_->layer().cornerRadius = 10;
  unReadLabel_->setClipsToBounds(true);
  content->addSubview(unReadLabel_);

  const double nameX = 70;
  // The name fills the gap up to the date: 210 - 70 = 140 points.
  nameLabel_ =
      std::make_shared<UILabel>(CGRectMake(nameX, 10, dateLabel_->frame().origin.x - nameX, 25));
  nameLabel_->autoresizingMask = UIViewAutoresizingFlexibleWidth;
  content->addSubview(nameLabel_);

  CGRect name = nameLabel_->frame();
  // Starts right below the name, at 10 + 25 = 35. A 320-point row gives a width of 180, ending at
  // 250, short of the badge at 280.
  contentLabel_ = std::make_shared<UILabel>(
      CGRectMake(nameX, name.origin.y + name.size.height, frame().size.width - 140, 15));
  contentLabel_->font = UIFont::systemFontOfSize(13);
  contentLabel_->textColor = UIColor::grayColor();
  contentLabel_->autoresizingMask = UIViewAutoresizingFlexibleWidth;
  content->addSubview(contentLabel_);

  // Lies within the badge's area (x 290 to 305 inside 280 to 305), so the list should show one of
  // the two at a time.
  noPushImg_ = std::make_shared<UIImageView>(CGRectMake(290, 37, 15, 15));
  noPushImg_->image = UIImage::imageNamed("chat_group_notpush");
  content->addSubview(noPushImg_);
}
