#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

// One row of the chat module's session list: portrait, name, last message, its time, the unread
// badge and the mark of a group whose notices are off. The list sets their contents and
// visibility. Main thread only.
class SessionViewCell : public UITableViewCell {
 public:
  SessionViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

  std::shared_ptr<UIImageView> portraitImg() const { return portraitImg_; }
  std::shared_ptr<UILabel> dateLabel() const { return dateLabel_; }
  std::shared_ptr<UILabel> unReadLabel() const { return unReadLabel_; }
  std::shared_ptr<UILabel> nameLabel() const { return nameLabel_; }
  std::shared_ptr<UILabel> contentLabel() const { return contentLabel_; }
  std::shared_ptr<UIImageView> noPushImg() const { return noPushImg_; }

 private:
  std::shared_ptr<UIImageView> portraitImg_;
  std::shared_ptr<UILabel> dateLabel_;
  std::shared_ptr<UILabel> unReadLabel_;
  std::shared_ptr<UILabel> nameLabel_;
  std::shared_ptr<UILabel> contentLabel_;
  std::shared_ptr<UIImageView> noPushImg_;
};
