#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class UIImageView;
class UILabel;

// One group row: the group picture, its name, "群组id:%@" (or "讨论组id:%@") with its id, and on
// the right "已创建" or "已加入". Used by the group pages and the group search. Main thread only.
class GroupListViewCell : public UITableViewCell {
 public:
  GroupListViewCell(UITableViewCellStyle style, const std::string& reuseIdentifier);

  // Chooses the id format of the number label.
  bool isDiscuss = false;

  // The name and id as they come; the join label hidden unless `isJoin`, reading "已加入" for
  // more than one member, else "已创建".
  void setTableViewCellNameLabel(const std::string& name, const std::string& number, bool isJoin,
                                 int64_t memberNumber);

  std::shared_ptr<UIImageView> headImage;
  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UILabel> numberLabel;
  std::shared_ptr<UILabel> joinLabel;
};
