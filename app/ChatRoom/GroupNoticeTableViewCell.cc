/*
 * Builds one row of the notice list from a picture, a wrapping text and a status label. The
 * constructor places the three views once; setCellConfirm() then fits the row to a notice's state
 * and may run again for each notice a reused row shows. Text and status share the row's width, so
 * the status is positioned from the text's right edge.
 */
#include "app/ChatRoom/GroupNoticeTableViewCell.h"

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {
constexpr CGFloat kStatusInset = 150;
constexpr CGFloat kWideInset = 90;
}  // namespace

GroupNoticeTableViewCell::GroupNoticeTableViewCell(UITableViewCellStyle style,
                                                   const std::string& reuseIdentifier)
    : UITableViewCell(style, reuseIdentifier) {
  portraitImg = std::make_shared<UIImageView>(CGRectMake(20, 10, 45, 45));
  portraitImg->contentMode = UIViewContentModeScaleAspectFit;
  portraitImg->image = UIImage::imageNamed("personal_portrait");
  contentView()->addSubview(portraitImg);

  contentLabel = std::make_shared<UILabel>(CGRectMake(70, 5, frame().size.width - kStatusInset, 55));
  contentLabel->font = UIFont::systemFontOfSize(13);
  contentLabel->numberOfLines = 0;
  contentLabel->lineBreakMode = NSLineBreakByCharWrapping;
  contentLabel->textColor = UIColor::grayColor();
  contentLabel->autoresizingMask = UIViewAutoresizingFlexibleWidth;
  contentView()->addSubview(contentLabel);

  confirmLabel = std::make_shared<UILabel>(
      CGRectMake(CGRectGetMaxX(contentLabel->frame()) + 10, 20, 60, 25));
  confirmLabel->font = UIFont::systemFontOfSize(13);
  confirmLabel->numberOfLines = 1;
  confirmLabel->textColor = UIColor::blueColor();
  // Kept right of the text when the table widens the row (the text grows with the row).
  confirmLabel->autoresizingMask = UIViewAutoresizingFlexibleLeftMargin;
  contentView()->addSubview(confirmLabel);
}

void GroupNoticeTableViewCell::setCellConfirm(int64_t confirm) {
  cellConfirm_ = confirm;
  // Undoes the hiding that an earlier notice may have left on a reused row.
  confirmLabel->hidden = false;
  const CGFloat width = frame().size.width;
  CGRect content = contentLabel->frame();
  // At a row width of 320 the text gets 170 and spans 70 to 240, so the status lands at 250 and
  // ends at 310.
  content.size.width = width - kStatusInset;
  if (confirm == kAnswered) {
    confirmLabel->setText("已处理");
  } else if (confirm == kNothingToAnswer) {
    confirmLabel->setText("");
    confirmLabel->hidden = true;
    // Without a status the text may run on: 230 at a width of 320, ending at 300.
    content.size.width = width - kWideInset;
  } else {
    confirmLabel->setText("点击查看");
  }
  contentLabel->setFrame(content);
  CGRect status = confirmLabel->frame();
  status.origin.x = CGRectGetMaxX(content) + 10;
  confirmLabel->setFrame(status);
}
