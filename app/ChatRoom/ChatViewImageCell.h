#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ChatRoom/ChatViewCell.h"

class UIImage;

// The row of a picture message: the picture 120 points high with its width held between 70 and
// 200, a GIF mark over GIF files, and the burn-after-reading form: a received picture whose user
// data holds "fireMessage" shows covered, opens once, and is then deleted on the server and on
// the phone (its file, its thumbnail and the row's path). Opened burnt pictures are remembered
// by a user-defaults boolean under the message id. The picture is read from its file in the
// background, or the received thumbnail loaded through the image cache; a picture that arrives
// after the cell went on to another message is dropped. Main thread only.
class ChatViewImageCell : public ChatViewCell {
 public:
  static constexpr double kRowHeight = 150;
  static constexpr const char* kFireMessage = "fireMessage";

  ChatViewImageCell(bool isSender, std::string reuseIdentifier);

  static double getHightOfCellViewWith(const ECMessage& message);
  // Whether `message` is a burn-after-reading picture already opened on this phone.
  static bool isBurnt(const ECMessage& message);

  // Sizes the picture and the bubble for a picture of `width` x `height`.
  void getImageWithwidth(double width, double height);

  // ChatViewCell
  void bubbleViewTapGesture(UIGestureRecognizer& tap) override;
  void layoutSubviews() override;

  bool isAllowClickReadDeleteMessage = false;

  std::shared_ptr<UIImageView> displayImageForTest() const { return _displayImage; }
  std::shared_ptr<UIImageView> gifFlagImageForTest() const { return _gifFlagImage; }

 private:
  void showImage(const std::shared_ptr<UIImage>& image, bool sizeByIt);
  void loadLocalPicture(const std::string& path);
  void loadThumbnail(const std::string& address);
  void burn(const std::shared_ptr<ECMessage>& message);

  std::shared_ptr<UIImageView> _displayImage;
  std::shared_ptr<UIImageView> _gifFlagImage;
};
