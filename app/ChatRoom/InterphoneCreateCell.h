#pragma once

#include <string>

#include "app/ChatRoom/InviteJoinListViewCell.h"

// A contact row of the intercom creation screen: the portrait, the name, the number and the tick,
// laid out as the group invitation's rows. Main thread only.
class InterphoneCreateCell : public InviteJoinListViewCell {
 public:
  InterphoneCreateCell(UITableViewCellStyle style, const std::string& reuseIdentifier)
      : InviteJoinListViewCell(style, reuseIdentifier) {}
};
