/*
 * Builds a host row's views once and lays them out each time showBiaoQian is given a host's tags.
 * The constructor sets only what stays the same between hosts; frames, tag texts and tag
 * visibility are set per call, because a row is reused for other hosts. Tags flow from left to
 * right by the measured width of their text, with a break before the fourth.
 */
#include "app/feed/SearchTableViewCell.h"

#include <cmath>

#include "app/feed/FeedValues.h"
#include "app/shell/Helper.h"
#include "app/shell/Interesting.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr double kDesignWidth = 375;
constexpr double kHead = 60;
constexpr double kNameFont = 16;
constexpr double kTagFont = 10;
constexpr double kTagHeight = 17;
constexpr double kTagPadding = 15;
constexpr double kTagGap = 5;
constexpr double kTagLineGap = 4;
constexpr double kTagCornerRadius = 5;  // fixed points
constexpr double kTagBorderWidth = 1.3;

double unit() { return UIScreen::mainScreen()->bounds().size.width / kDesignWidth; }

// The frame stays empty here because the width depends on the text, which showBiaoQian measures at
// this same font size.
std::shared_ptr<UILabel> makeTagLabel() {
  auto label = std::make_shared<UILabel>(CGRectZero);
  label->textAlignment = NSTextAlignmentCenter;
  label->font = UIFont::systemFontOfSize(kTagFont * unit());
  label->textColor = UIColor(0.64, 0.64, 0.64, 1);
  label->layer().borderColor = Helper::colorWithHexString("#999999", 1);
  label->layer().borderWidth = kTagBorderWidth;
  label->layer().cornerRadius = kTagCornerRadius;
  label->setClipsToBounds(true);
  return label;
}

}  // namespace

SearchTableViewCell::SearchTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  headImage = UIButton::buttonWithType(UIButtonTypeCustom);
  nameLabel = std::make_shared<UILabel>(CGRectZero);
  nameLabel->font = UIFont::systemFontOfSize(kNameFont * unit());
  pingLunImage = UIButton::buttonWithType(UIButtonTypeCustom);
  label1 = makeTagLabel();
  label2 = makeTagLabel();
  label3 = makeTagLabel();
  label4 = makeTagLabel();
  label5 = makeTagLabel();
  // The casts give the braced list a single element type, which the loop needs to deduce it from
  // three differently typed pointers.
  for (const auto& view :
       {std::static_pointer_cast<UIView>(headImage), std::static_pointer_cast<UIView>(nameLabel),
        std::static_pointer_cast<UIView>(pingLunImage)}) {
    contentView()->addSubview(view);
  }
  for (const auto& label : tagLabels()) contentView()->addSubview(label);
}

void SearchTableViewCell::showBiaoQian(const std::vector<std::shared_ptr<Interesting>>& interests) {
  const double u = unit();
  headImage->setFrame(CGRectMake(12 * u, 10 * u, kHead * u, kHead * u));
  // A radius of half the side turns the square head into a circle, and clipping cuts the picture
  // to it.
  headImage->layer().cornerRadius = kHead * u / 2;
  headImage->setClipsToBounds(true);
  // With u = 1 the name starts at 12 + 60 + 5 = 77 and ends at 326, where the 44-wide button
  // begins; it ends at 370.
  const double nameX = CGRectGetMaxX(headImage->frame()) + 5 * u;
  nameLabel->setFrame(CGRectMake(nameX, 10 * u, 249 * u, 20 * u));
  pingLunImage->setFrame(CGRectMake(CGRectGetMaxX(nameLabel->frame()), 20.5 * u, 44 * u, 44 * u));

  double x = nameX;
  double y = CGRectGetMaxY(nameLabel->frame()) + kTagLineGap * u;
  const auto labels = tagLabels();
  for (size_t i = 0; i < labels.size(); ++i) {
    UILabel& label = *labels[i];
    // x is left as it was, so a hidden label takes up no room in the line.
    if (i >= interests.size() || !interests[i]) {
      label.setText("");
      label.hidden = true;
      continue;
    }
    if (i == kTagsPerFirstLine) {
      // With u = 1 the first line is at y = 34 and the second at 34 + 17 + 4 = 55, ending at 72.
      x = nameX;
      y += (kTagHeight + kTagLineGap) * u;
    }
    const std::string text = feed::textOf(interests[i]->interestLabel);
    // Measured with the label's own height and font size. With u = 1 a text 30.7 wide gives 30 +
    // 15 = 45, so a first tag at 77 puts the next at 77 + 45 + 5 = 127.
    const double width =
        std::floor(Helper::textWidthFromTextString(text, kTagHeight * u, kTagFont * u)) +
        kTagPadding * u;
    label.setText(text);
    label.hidden = false;
    label.setFrame(CGRectMake(x, y, width, kTagHeight * u));
    x += width + kTagGap * u;
  }
}
