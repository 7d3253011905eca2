/*
 * Puts pictures into the assets library's albums folder for tests. A picture is drawn in one
 * colour in an image context, encoded as PNG and written as a file into the album's folder.
 */
#include "platform/media/testing/AlbumPictures.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/media/ALAssetsLibrary.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"

namespace platform::test {

std::shared_ptr<UIImage> solidPicture(uint32_t colour, int64_t width, int64_t height) {
  const CGSize size = CGSizeMake(static_cast<CGFloat>(width), static_cast<CGFloat>(height));
  UIGraphicsBeginImageContextWithOptions(size, /*opaque=*/true, /*scale=*/1);
  // Takes one byte of the colour as 0 to 1: for 0xFF336699 red is 51 / 255 = 0.2, green 0.4 and
  // blue 0.6. The top byte is not used; the picture is opaque.
  auto channel = [colour](int shift) { return ((colour >> shift) & 0xFF) / 255.0; };
  UIColor(channel(16), channel(8), channel(0), 1).setFill();
  UIRectFill(CGRectMake(0, 0, size.width, size.height));
  // The image must be taken before the context ends, as it is read from the current context.
  auto picture = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return picture;
}

std::string addAlbumFile(const std::string& album, const std::string& fileName,
                         const std::vector<uint8_t>& bytes) {
  const std::filesystem::path folder =
      std::filesystem::path(ALAssetsLibrary::albumsFolder()) / album;
  std::filesystem::create_directories(folder);
  const std::string path = (folder / fileName).string();
  // Replaces a file of the same name. The temporary stream closes at the end of the statement, so
  // the file is closed before its path is returned.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string addAlbumPicture(const std::string& album, const std::string& fileName, uint32_t colour,
                            int64_t width, int64_t height) {
  return addAlbumFile(album, fileName,
                      UIImagePNGRepresentation(solidPicture(colour, width, height)));
}

}  // namespace platform::test
