#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class UIImageView;
class UILabel;

// A row of the me tab's menu: an icon and a text, or, as the header row (`isFirst`), the round
// head picture and the nickname; with a bottom line of its own. Sizes scale with the screen
// width / 375. Main thread only.
class MineViewTableViewCell : public UITableViewCell {
 public:
  MineViewTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

  // UIView
  void layoutSubviews() override;

  bool isFirst = false;
  std::shared_ptr<UIImageView> iconImage;
  std::shared_ptr<UILabel> lab;
  std::shared_ptr<UIImageView> lineImageView;
};
