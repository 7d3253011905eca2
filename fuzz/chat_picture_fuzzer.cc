// Feeds arbitrary bytes as a received picture (JPEG with EXIF, PNG, GIF) to the toolkit's
// decoding, the upright copy the chat screen stores, and the picture cell showing the file:
// no input may crash them, and an upright copy must have the picture's shown size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ChatRoom/BubblePictures.h"
#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/ChatViewImageCell.h"
#include "engine/client/ECMessageBody.h"
#include "fuzz/OwnFile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  auto picture = UIImage::imageWithData(bytes);
  if (picture && picture->pixelWidth() * picture->pixelHeight() <= 1 << 20) {
    auto upright = ChatViewController::fixOrientation(picture);
    if (!upright || upright->imageOrientation() != UIImageOrientationUp) std::abort();
    if (upright->size().width != picture->size().width ||
        upright->size().height != picture->size().height) {
      std::abort();
    }
  }
  // The cell reads the picture from this process's own file.
  static const OwnFile file("chat_picture_fuzzer", ".jpg");
  const std::string& path = file.path;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  // The same file holds each input in turn, within the file clock's step: no picture of an
  // earlier one may show.
  BubblePictures::shared().clear();
  auto message =
      std::make_shared<ECMessage>("1002", std::make_shared<ECImageMessageBody>(path, "p"));
  message->messageState = kECMessageStateSendSuccess;
  auto cell = std::make_shared<ChatViewImageCell>(/*isSender=*/true, "cell");
  cell->bubbleViewWithData(message);
  cell->layoutIfNeeded();
  // The cell decodes the file on a background thread, which posts the picture back only when it
  // decodes: bytes that decoded above are shown, before the next input rewrites the file.
  const std::shared_ptr<UIImage> placeholder = cell->displayImageForTest()->image;
  if (picture && !platform::RunLoop::main().runUntil(
                     [&] { return cell->displayImageForTest()->image != placeholder; },
                     std::chrono::seconds(10))) {
    std::abort();
  }
  return 0;
}
