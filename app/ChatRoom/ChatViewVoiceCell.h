#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ChatRoom/ChatViewCell.h"

// The row of a voice message: a bubble whose width grows with the recording's length, a speaker
// picture that animates while the chat screen plays the voice (the message's playing mark), the
// length in seconds beside the bubble, and for a received voice not yet downloaded a flashing
// bubble. The length is the file's size over 650 bytes a second, written back into the body's
// `duration`. Main thread only.
class ChatViewVoiceCell : public ChatViewCell {
 public:
  static constexpr double kRowHeight = 65;
  static constexpr int64_t kBytesPerSecond = 650;

  ChatViewVoiceCell(bool isSender, std::string reuseIdentifier);

  static double getHightOfCellViewWith(const ECMessage& message);
  // The bubble's width for a length of `time` seconds.
  static double getWidthWithTime(int64_t time);

  // ChatViewCell
  void bubbleViewWithData(std::shared_ptr<ECMessage> message) override;
  void bubbleViewTapGesture(UIGestureRecognizer& tap) override;
  void layoutSubviews() override;

  std::shared_ptr<UIImageView> voicePlayImgView;

  std::shared_ptr<UILabel> lengthLabelForTest() const { return _lengthLabel; }
  std::shared_ptr<UIImageView> downloadingImgForTest() const { return _downloadingImg; }

 private:
  std::shared_ptr<UILabel> _lengthLabel;
  std::shared_ptr<UIImageView> _downloadingImg;
};
