/*
 * Hands the picture to a temporary ALAssetsLibrary and passes on just the error text; the first
 * result string is dropped, and an empty `completion` is skipped.
 */
#include "platform/media/UIImageWriteToSavedPhotosAlbum.h"

#include "platform/media/ALAssetsLibrary.h"

namespace platform {

void UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image,
                                    std::function<void(const std::string& error)> completion) {
  ALAssetsLibrary().writeImageToSavedPhotosAlbum(
      image, [completion = std::move(completion)](const std::string&, const std::string& error) {
        if (completion) completion(error);
      });
}

}  // namespace platform
