#pragma once

#include <memory>
#include <string>

#include "app/ChatRoom/ChatViewCell.h"

// The row of a file message (and of any body kind without a row of its own): an attachment icon
// and the file's display name over as many lines as the bubble allows; a tap sends the file
// event. Main thread only.
class ChatViewFileCell : public ChatViewCell {
 public:
  static constexpr double kRowHeight = 65;

  ChatViewFileCell(bool isSender, std::string reuseIdentifier);

  static double getHightOfCellViewWith(const ECMessage& message);

  // ChatViewCell
  void bubbleViewTapGesture(UIGestureRecognizer& tap) override;
  void layoutSubviews() override;

  std::shared_ptr<UILabel> fileNameLabel;
  std::shared_ptr<UIImageView> iconForTest() const { return icon_; }

 private:
  std::shared_ptr<UIImageView> icon_;
};
