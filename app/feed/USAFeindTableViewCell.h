#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class UIButton;

// The row of the followed hosts' photo list: a follow button and a comment button whose titles
// and images the screen sets; each button is as wide as its title plus room for its image.
// Main thread.
class USAFeindTableViewCell : public UITableViewCell {
 public:
  USAFeindTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

  // UIView
  void layoutSubviews() override;

  std::shared_ptr<UIButton> guanZhuButton;
  std::shared_ptr<UIButton> pingLunButton;
};
