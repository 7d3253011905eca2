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
// background, or the received thumbnail loaded through the image cache and decoded in the
// background, each at the size the bubble shows it; a picture that arrives after the cell went on
// to another message is dropped. A bubble keeps its picture across layouts, and the pictures
// decoded for bubbles are kept for a while (BubblePictures), so that a chat entered again shows
// them at once. Main thread only.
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
  enum class Source { kFile, kThumbnail };
  // Shows the picture of `source` (a file's path, or a thumbnail's address) as `stamp`ed: at once
  // when it is shown or kept already, else the placeholder until it is decoded.
  void showPictureOf(Source kind, const std::string& source, const std::string& stamp);
  void loadLocalPicture(const std::string& path, const std::string& stamp);
  void loadThumbnail(const std::string& address);
  // A picture decoded for `shown` (null when it did not decode): kept, and shown while the cell
  // still shows that message.
  void pictureDecoded(const std::shared_ptr<ECMessage>& shown, const std::string& source,
                      const std::string& stamp, std::shared_ptr<UIImage> picture);
  void burn(const std::shared_ptr<ECMessage>& message);

  std::shared_ptr<UIImageView> _displayImage;
  std::shared_ptr<UIImageView> _gifFlagImage;
  // What the picture shown came from and its stamp; empty source while no picture of its own
  // shows (the placeholder, the burn-after-reading pictures).
  std::string shownSource_;
  std::string shownStamp_;
  // What the cell asked to decode last.
  std::string requestedSource_;
  std::string requestedStamp_;
};
