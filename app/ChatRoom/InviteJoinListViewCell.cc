/*
 * Lays out a contact row once, at construction: the portrait on the left, two labels from a shared
 * helper, and the tick image on the right. Both public constructors end in the protected one and
 * pass it only a different tickX, 280 or 285. The subviews stay reachable as fields, so a screen
 * can refill a reused row without building it again.
 */
#include "app/ChatRoom/InviteJoinListViewCell.h"

#include "app/ChatRoom/GroupScreenTools.h"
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

  // The width comes from the frame the cell has at this moment; a 320-wide cell gives 240.
  GroupScreenTools::addNameAndNumberLabels(*this, frame().size.width - 80, nameLabel, numberLabel);

  selecImage = std::make_shared<UIImageView>(CGRectMake(tickX, 20, 24.5, 24.5));
  selecImage->image = UIImage::imageNamed("select_account_list_unchecked");
  contentView()->addSubview(selecImage);
}

SelectListViewCell::SelectListViewCell(UITableViewCellStyle style,
                                       const std::string& reuseIdentifier)
    : InviteJoinListViewCell(style, reuseIdentifier, 285) {}
