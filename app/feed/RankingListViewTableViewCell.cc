/*
 * Lays out one row of a ranking from left to right: rank, round head button, name with a badge
 * after it and a second text below, and a picture button. The constructor makes the views once
 * with their fonts and empty frames; showData sets texts, pictures and frames on each call, so a
 * reused cell takes on its new row. Host does the costly part beforehand, resolving the picture's
 * address and measuring the name, so a caller that keeps one can show it repeatedly without
 * measuring again.
 */
#include "app/feed/RankingListViewTableViewCell.h"

#include <nlohmann/json.hpp>

#include "app/shell/Helper.h"
#include "platform/foundation/Text.h"
#include "platform/net/WebImage.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/NamedImages.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr double kDesignWidth = 375;
constexpr double kHead = 60;
constexpr double kNameFont = 17;
constexpr double kNameMeasureHeight = 17;

// Positions are written for a 375 point wide screen and multiplied by this: 1 at 375, 1.104 at
// 414.
double unit() { return UIScreen::mainScreen()->bounds().size.width / kDesignWidth; }

}  // namespace

RankingListViewTableViewCell::RankingListViewTableViewCell(UITableViewCellStyle style,
                                                           std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  rankingLabel = std::make_shared<UILabel>(CGRectZero);
  rankingLabel->textAlignment = NSTextAlignmentCenter;
  rankingLabel->font = UIFont::systemFontOfSize(18);
  rankingLabel->textColor = UIColor(0.57, 0.58, 0.58, 1);
  headerButton = UIButton::buttonWithType(UIButtonTypeCustom);
  nameLabel = std::make_shared<UILabel>(CGRectZero);
  nameLabel->font = UIFont::systemFontOfSize(kNameFont);
  nameLabel->textColor = UIColor::blackColor();
  seatImageView = std::make_shared<UIImageView>(CGRectZero);
  fractionLabel = std::make_shared<UILabel>(CGRectZero);
  fractionLabel->font = UIFont::systemFontOfSize(12);
  fractionLabel->textColor = UIColor(0.51, 0.52, 0.53, 1);
  addImageView = UIButton::buttonWithType(UIButtonTypeCustom);
  // The casts give the braced list a single element type, which the loop needs to deduce it.
  for (const std::shared_ptr<UIView>& view :
       {std::static_pointer_cast<UIView>(rankingLabel),
        std::static_pointer_cast<UIView>(headerButton), std::static_pointer_cast<UIView>(nameLabel),
        std::static_pointer_cast<UIView>(seatImageView),
        std::static_pointer_cast<UIView>(fractionLabel),
        std::static_pointer_cast<UIView>(addImageView)}) {
    contentView()->addSubview(view);
  }
}

namespace {

std::optional<std::string> addressOf(const std::string& headPicture) {
  return Helper::imageUrl(nlohmann::json(headPicture));
}

double widthOf(const std::string& name) {
  // Measures with the font size nameLabel is given in the constructor; change one without the
  // other and names get cut off or leave a gap before the badge.
  return Helper::textWidthFromTextString(name, kNameMeasureHeight, kNameFont);
}

// The badge shows when the flag does not read as a non-zero integer.
bool badgeShows(const std::string& seatImage) {
  // So "0" shows the badge and "1" hides it.
  return platform::Text::integerValue(seatImage) == 0;
}

}  // namespace

// The width is taken from this->name because the parameter has been moved from by then. Members
// are initialised in the order the class declares them, so name must stay declared ahead of
// nameWidth.
RankingListViewTableViewCell::Host::Host(const std::string& headPicture, std::string name,
                                         std::string fraction, const std::string& seatImage)
    : headPictureURL(addressOf(headPicture)),
      name(std::move(name)),
      nameWidth(widthOf(this->name)),
      fraction(std::move(fraction)),
      showsSeat(badgeShows(seatImage)) {}

void RankingListViewTableViewCell::showData(const std::string& ranking,
                                            const std::string& headPicture, const std::string& name,
                                            const std::string& fraction,
                                            const std::string& addImage,
                                            const std::string& seatImage) {
  showData(ranking, Host(headPicture, name, fraction, seatImage), addImage);
}

void RankingListViewTableViewCell::showData(const std::string& ranking, const Host& host,
                                            const std::string& addImage) {
  const double u = unit();
  const NamedImages pictures;
  rankingLabel->setText(ranking);
  rankingLabel->setFrame(CGRectMake(12 * u, 26 * u, 35 * u, 29 * u));

  headerButton->setFrame(CGRectMake(52 * u, 9 * u, kHead * u, kHead * u));
  // Half the side as radius makes the square a circle, 30 for 60 when u is 1; the clipping below
  // cuts the picture to it.
  headerButton->layer().cornerRadius = kHead * u / 2;
  headerButton->setClipsToBounds(true);
  platform::setBackgroundImageWithURL(headerButton, host.headPictureURL, UIControlStateNormal,
                                      pictures(kPlaceholderHead));

  // From here each frame builds on the one before: the name starts at 52 + 60 + 12 = 124 when u is
  // 1. Its width is not multiplied by u, being measured in real points already.
  nameLabel->setText(host.name);
  nameLabel->setFrame(
      CGRectMake(CGRectGetMaxX(headerButton->frame()) + 12 * u, 18 * u, host.nameWidth, 20 * u));

  const CGRect nameFrame = nameLabel->frame();
  // Follows the end of the name: one 80 wide puts the badge at x = 124 + 80 + 10 = 214, y = 20.5,
  // when u is 1.
  seatImageView->setFrame(
      CGRectMake(CGRectGetMaxX(nameFrame) + 10 * u, nameFrame.origin.y + 2.5 * u, 19 * u, 12 * u));
  // Null clears the badge that a reused cell may still show from its previous host.
  seatImageView->image = host.showsSeat ? pictures(kSeatImage) : nullptr;

  fractionLabel->setText(host.fraction);
  fractionLabel->setFrame(
      CGRectMake(nameFrame.origin.x, CGRectGetMaxY(nameFrame) + 10 * u, 209 * u, 10 * u));

  addImageView->setFrame(CGRectMake(329 * u, 24 * u, 30 * u, 30 * u));
  // Only another picture: the same one would just lay the button out again.
  if (std::shared_ptr<UIImage> follow = pictures(addImage);
      follow != addImageView->imageForState(UIControlStateNormal)) {
    addImageView->setImage(std::move(follow), UIControlStateNormal);
  }
}
