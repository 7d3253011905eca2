#pragma once

#include <functional>
#include <memory>
#include <string>

class UIImage;

namespace platform {

// Saves `image` as the newest picture of the photo library's camera album (JPEG).
// `completion`, when given, gets the error text (empty on success) on the main run loop.
// Main thread only.
void UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image,
                                    std::function<void(const std::string& error)> completion = {});

}  // namespace platform
