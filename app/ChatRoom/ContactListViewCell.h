#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class UIImageView;
class UILabel;

// A row of the contact list: the contact's picture, name and phone number, which the list
// sets. Main thread only.
class ContactListViewCell : public UITableViewCell {
 public:
  // initWithStyle:reuseIdentifier:
  ContactListViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

  std::shared_ptr<UIImageView> portraitImg;  // "personal_portrait" until the list sets one
  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UILabel> numberLabel;
};
