#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class ECGroupMember;
class UIButton;
class UIImageView;
class UILabel;

// A member row of the member list: head picture, role and name. Main thread only.
class GroupMembersCell : public UITableViewCell {
 public:
  GroupMembersCell(UITableViewCellStyle style, const std::string& reuseIdentifier);

  std::shared_ptr<UIImageView> headImage;
  std::shared_ptr<UILabel> role;
  std::shared_ptr<UILabel> nameLabel;
};

// A member row with "禁言" (mute) and "踢出" (remove) buttons; the list that shows it wires the
// buttons and fills the labels. No screen shows it yet. Main thread only.
class DetailsListViewCell : public UITableViewCell {
 public:
  DetailsListViewCell(UITableViewCellStyle style, const std::string& reuseIdentifier);

  std::shared_ptr<ECGroupMember> member;
  std::shared_ptr<UIImageView> headImage;
  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UILabel> numberLabel;
  std::optional<std::string> memberId;
  std::shared_ptr<UIButton> removeBtn;
  std::shared_ptr<UIButton> forbidBtn;
};
