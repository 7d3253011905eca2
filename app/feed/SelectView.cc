/*
 * Lays out a text with a picture directly after it and swaps both when the state changes. The
 * constructor measures the title once and fixes all frames from it; setSelectType changes only the
 * contents, so a longer selectTitle gets no extra room.
 */
#include "app/feed/SelectView.h"

#include <algorithm>
#include <cmath>

#include "app/shell/Helper.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr double kMeasureHeight = 300;
constexpr double kMeasureFont = 17;
constexpr double kLabelFont = 16;
constexpr double kMinimumHeight = 20;

}  // namespace

SelectView::SelectView(std::string title, std::optional<std::string> selectTitle,
                       std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> selectImage)
    : title(std::move(title)),
      selectTitle(std::move(selectTitle)),
      image(std::move(image)),
      selectImage(std::move(selectImage)) {
  const double k = UIScreen::mainScreen()->bounds().size.width / 375;
  // The parameters have been moved from by now, so `this->` is needed to read the members. Without
  // an image the size is zero.
  const CGSize imageSize = this->image ? this->image->size() : CGSizeZero;
  // Measured at size 17 but drawn at 16, which leaves the label slightly wider than its text.
  const double titleWidth = Helper::textWidthFromTextString(this->title, kMeasureHeight,
                                                            font_ == 0 ? kMeasureFont * k : font_);
  const double height = font_ == 0 ? std::max<double>(imageSize.height, kMinimumHeight * k) : font_;
  setBounds(CGRectMake(0, 0, titleWidth + std::trunc(imageSize.width), height));
  titleLabel = std::make_shared<UILabel>(CGRectMake(0, 0, titleWidth, height));
  titleLabel->textColor = UIColor::blackColor();
  titleLabel->font = UIFont::systemFontOfSize(font_ == 0 ? kLabelFont * k : font_);
  titleLabel->setText(this->title);
  addSubview(titleLabel);
  // Centred vertically: a picture 8 high in a height of 20 starts at 6.
  imageView = std::make_shared<UIImageView>(
      CGRectMake(titleWidth, (height - imageSize.height) / 2, imageSize.width, imageSize.height));
  imageView->image = this->image;
  addSubview(imageView);
}

void SelectView::setSelectType(int64_t selectType) {
  selectType_ = selectType;
  if (selectType == 1) {
    imageView->image = image;
    titleLabel->setText(title);
  } else if (selectType == 0) {
    // A missing picture or text leaves the one on display.
    if (selectImage) imageView->image = selectImage;
    if (selectTitle) titleLabel->setText(*selectTitle);
  }
}
