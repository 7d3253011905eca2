#pragma once

#include <memory>
#include <string>

#include "app/ChatRoom/ChatViewCell.h"

class UIButton;
class UIImage;

// The row of a video message: a thumbnail with a play button; a sent or downloaded video shows
// the thumbnail made from its file (cached beside it as "<path without extension>.jpg"), a
// received one not yet downloaded the server's thumbnail and its size ("%.1fM"). Only the play
// button sends the video event; a reused cell clears the thumbnail of its previous message, and a
// thumbnail arriving after the cell went on to another message is dropped. Main thread only.
class ChatViewVideoCell : public ChatViewCell {
 public:
  static constexpr double kRowHeight = 150;

  ChatViewVideoCell(bool isSender, std::string reuseIdentifier);

  static double getHightOfCellViewWith(const ECMessage& message);
  // The size text of a file of `length` bytes: "%.1fM" of whole kilobytes over 1024.
  static std::string sizeText(int64_t length);
  // The thumbnail of the video at `path`, made and cached at the first call; null when the video
  // gives no picture (nothing is cached then).
  static std::shared_ptr<UIImage> getVideoImage(const std::string& path);

  void playVideo();

  // ChatViewCell
  void bubbleViewTapGesture(UIGestureRecognizer& tap) override;
  void layoutSubviews() override;

  std::shared_ptr<UIImageView> displayImage;
  std::shared_ptr<UIButton> playBtn;
  std::shared_ptr<UILabel> fileSizeLabel;
};
