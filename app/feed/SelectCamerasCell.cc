/*
 * Builds a row once, in its constructor, with a square picture and a line of text beside it, both
 * left empty for the code that fills the row.
 */
#include "app/feed/SelectCamerasCell.h"

#include <utility>

#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr double kTextGrey = 0.2;
constexpr double kFont = 14;

}  // namespace

SelectCamerasCell::SelectCamerasCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  const double k = UIScreen::mainScreen()->bounds().size.width / 375;
  // Picture and label share a centre line: 11.5 + 52 / 2 and 27 + 21 / 2 both give 37.5.
  cameraImageView = std::make_shared<UIImageView>(CGRectMake(12 * k, 11.5 * k, 52 * k, 52 * k));
  cameraLabel = std::make_shared<UILabel>(CGRectMake(74 * k, 27 * k, 200 * k, 21 * k));
  cameraLabel->textColor = UIColor(kTextGrey, kTextGrey, kTextGrey, 1);
  cameraLabel->font = UIFont::systemFontOfSize(kFont * k);
  contentView()->addSubview(cameraImageView);
  contentView()->addSubview(cameraLabel);
}
