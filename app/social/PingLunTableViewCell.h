#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class UIButton;
class UIImageView;
class UILabel;

// The row of a comment notice: the acting user's head picture with the unread dot on its upper
// right, the name, then the comment text or the like picture, the time, and the photo's
// thumbnail on the right. A reused cell shows only what its latest row holds. Main thread.
class PingLunTableViewCell : public UITableViewCell {
 public:
  static constexpr const char* kDotImage = "tab_nav_msg";

  PingLunTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

  // Lays out and fills the row: a like row when `dianZanImage` names a picture, else a comment
  // row of `pingLun` `textHeight` high. Sizes scale with the screen width / 375.
  void showData(const std::string& headPic, const std::string& name,
                const std::string& dianZanImage, const std::string& pingLun, double textHeight,
                const std::string& time, const std::string& pingLunPeopleImage);

  std::shared_ptr<UIButton> headerButton;
  std::shared_ptr<UIImageView> yellowPiontImage;
  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UILabel> pingLunLabel;
  std::shared_ptr<UIImageView> dianZanImageView;
  std::shared_ptr<UILabel> timeLabel;
  std::shared_ptr<UIImageView> pingLunPeopleImageView;
  bool isYellowPiont = false;
};
