#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class UIButton;
class UIImageView;
class UILabel;
class UserInformation;

// The rows of the picture details' comment table: a comment, a reply, and the row that shows or
// hides a long thread's further replies. They only build their elements; the screen fills and
// places them per row. `writer` is the row's writer, whom the head button stands for. Main
// thread.
class PicDetailTableViewCell : public UITableViewCell {
 public:
  PicDetailTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

  std::shared_ptr<UIButton> button;
  std::shared_ptr<UILabel> namelabel;
  std::shared_ptr<UILabel> timeLabel;
  std::shared_ptr<UILabel> contentlabel;
  std::shared_ptr<UIImageView> headImageView;  // the line above the comment
  std::shared_ptr<UserInformation> writer;
};

class PicDetail1TableViewCell : public UITableViewCell {
 public:
  PicDetail1TableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

  std::shared_ptr<UIButton> button;
  std::shared_ptr<UILabel> namelabel;
  std::shared_ptr<UILabel> contentlabel;
  std::shared_ptr<UIImageView> lineImageView;  // the thread line left of the replies
  std::shared_ptr<UserInformation> writer;
};

class PicDetailMoreTableViewCell : public UITableViewCell {
 public:
  PicDetailMoreTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

  std::shared_ptr<UILabel> moreLabel;
};
