/*
 * Builds and fills one row of a comment-notice table. The constructor makes the seven subviews
 * once with empty frames; showData gives them frames, fonts and contents each time a row is bound.
 * Layout runs downward: the name hangs off the head picture, the comment or like picture off the
 * name, and the time off whichever of those two is shown. isYellowPiont is read only inside
 * showData, so it has to be set before that call.
 */
#include "app/social/PingLunTableViewCell.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "app/shell/Helper.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

double unit() { return UIScreen::mainScreen()->bounds().size.width / 375; }

}  // namespace

PingLunTableViewCell::PingLunTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  headerButton = UIButton::buttonWithType(UIButtonTypeCustom);
  yellowPiontImage = std::make_shared<UIImageView>(CGRectZero);
  nameLabel = std::make_shared<UILabel>(CGRectZero);
  pingLunLabel = std::make_shared<UILabel>(CGRectZero);
  // Zero lifts the line limit, so a long comment wraps inside the height it is given.
  pingLunLabel->numberOfLines = 0;
  dianZanImageView = std::make_shared<UIImageView>(CGRectZero);
  timeLabel = std::make_shared<UILabel>(CGRectZero);
  pingLunPeopleImageView = std::make_shared<UIImageView>(CGRectZero);
  // The dot comes last because later subviews draw on top, and it overlaps the head picture.
  for (const std::shared_ptr<UIView>& view :
       {std::static_pointer_cast<UIView>(headerButton), std::static_pointer_cast<UIView>(nameLabel),
        std::static_pointer_cast<UIView>(pingLunLabel),
        std::static_pointer_cast<UIView>(dianZanImageView),
        std::static_pointer_cast<UIView>(timeLabel),
        std::static_pointer_cast<UIView>(pingLunPeopleImageView),
        std::static_pointer_cast<UIView>(yellowPiontImage)}) {
    contentView()->addSubview(view);
  }
}

void PingLunTableViewCell::showData(const std::string& headPic, const std::string& name,
                                    const std::string& dianZanImage, const std::string& pingLun,
                                    double textHeight, const std::string& time,
                                    const std::string& pingLunPeopleImage) {
  const double s = unit();
  headerButton->setFrame(CGRectMake(12 * s, 8 * s, 47 * s, 47 * s));
  headerButton->layer().cornerRadius = 23.5 * s;
  headerButton->setClipsToBounds(true);
  platform::setBackgroundImageWithURL(headerButton, Helper::imageUrl(headPic), UIControlStateNormal,
                                      UIImage::imageNamed("morentouxiang"));

  yellowPiontImage->setFrame(CGRectMake(48 * s, 8 * s, 10 * s, 10 * s));
  yellowPiontImage->image = isYellowPiont ? UIImage::imageNamed(kDotImage) : nullptr;

  const CGRect head = headerButton->frame();
  // On a 375-point-wide screen the head picture ends at 12 + 47 = 59, so the name runs from 71 to
  // 280, short of the thumbnail at 302.
  nameLabel->setFrame(CGRectMake(CGRectGetMaxX(head) + 12 * s, 12 * s, 209 * s, 17 * s));
  nameLabel->font = UIFont::systemFontOfSize(15 * s);
  nameLabel->textColor = UIColor(0.29, 0.76, 0.98, 1);
  nameLabel->setText(name);
  const CGRect nameFrame = nameLabel->frame();

  double textBottom = 0;
  // Each branch hides and empties the view the other one uses, or a reused cell would keep its
  // previous row's text or picture.
  if (!Helper::isBlankString(dianZanImage)) {
    pingLunLabel->hidden = true;
    pingLunLabel->setText("");
    dianZanImageView->hidden = false;
    dianZanImageView->setFrame(
        CGRectMake(nameFrame.origin.x, CGRectGetMaxY(nameFrame) + 8 * s, 16 * s, 15 * s));
    dianZanImageView->image = UIImage::imageNamed(dianZanImage);
    textBottom = CGRectGetMaxY(dianZanImageView->frame());
  } else {
    dianZanImageView->hidden = true;
    dianZanImageView->image = nullptr;
    pingLunLabel->hidden = false;
    // textHeight is used as given, without the scale, so the caller has to measure it for this
    // width and font size.
    pingLunLabel->setFrame(CGRectMake(nameFrame.origin.x, CGRectGetMaxY(nameFrame) + 5 * s,
                                      nameFrame.size.width, textHeight));
    pingLunLabel->font = UIFont::systemFontOfSize(15 * s);
    pingLunLabel->textColor = UIColor::blackColor();
    pingLunLabel->setText(pingLun);
    textBottom = CGRectGetMaxY(pingLunLabel->frame());
  }

  // At scale 1 the name ends at 29. A like picture then spans 37 to 52 and the time starts at 62;
  // a 36-high comment spans 34 to 70 and puts the time at 80.
  timeLabel->setFrame(CGRectMake(nameFrame.origin.x, std::floor(textBottom) + 10 * s,
                                 nameFrame.size.width, 11 * s));
  timeLabel->font = UIFont::systemFontOfSize(11 * s);
  timeLabel->textColor = UIColor(0.60, 0.61, 0.61, 1);
  timeLabel->setText(time);

  pingLunPeopleImageView->setFrame(CGRectMake(302 * s, 9 * s, 61 * s, 61 * s));
  platform::setImageWithURL(pingLunPeopleImageView, Helper::imageUrl(pingLunPeopleImage),
                            UIImage::imageNamed("morentupian"));
}
