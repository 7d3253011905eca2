#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class UIImageView;
class UILabel;

// A contact row with a tick: the portrait, the name, the number, and the check image on the
// right. InviteJoinListViewCell and SelectListViewCell differ only in the tick's position.
// Main thread only.
class InviteJoinListViewCell : public UITableViewCell {
 public:
  InviteJoinListViewCell(UITableViewCellStyle style, const std::string& reuseIdentifier);

  std::shared_ptr<UIImageView> portraitImg;
  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UILabel> numberLabel;
  std::shared_ptr<UIImageView> selecImage;

 protected:
  InviteJoinListViewCell(UITableViewCellStyle style, const std::string& reuseIdentifier,
                         CGFloat tickX);
};

class SelectListViewCell : public InviteJoinListViewCell {
 public:
  SelectListViewCell(UITableViewCellStyle style, const std::string& reuseIdentifier);
};
