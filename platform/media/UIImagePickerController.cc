#include "platform/media/UIImagePickerController.h"

#include <algorithm>

#include "platform/media/ALAssetsLibrary.h"
#include "platform/media/AVCaptureConnection.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"

namespace {

// The still picture of the back camera: its frame file when it has one, else its pattern bars.
std::shared_ptr<UIImage> cameraStill() {
  auto camera = platform::AVCaptureDevice::defaultDeviceWithMediaType(platform::AVMediaTypeVideo);
  if (!camera) return nullptr;
  if (const std::string file = camera->frameFile(); !file.empty()) {
    return UIImage::imageWithContentsOfFile(file);
  }
  const std::vector<uint32_t> bars = camera->patternColours();
  if (bars.empty()) return nullptr;
  const int width = int(platform::AVCaptureDevice::kFrameWidth);
  const int height = int(platform::AVCaptureDevice::kFrameHeight);
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[size_t(y) * width + x] = bars[size_t(x) * bars.size() / size_t(width)];
    }
  }
  return UIImage::imageWithPixels(width, height, pixels);
}

}  // namespace

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType sourceType) {
  if (sourceType != UIImagePickerControllerSourceTypeCamera) return true;
  return !platform::AVCaptureDevice::devices().empty();
}

void UIImagePickerController::viewDidLoad() {
  view()->backgroundColor = sourceType == UIImagePickerControllerSourceTypeCamera
                                ? UIColor::blackColor()
                                : UIColor::whiteColor();
}

bool UIImagePickerController::takes(const char* mediaType) const {
  return std::find(mediaTypes.begin(), mediaTypes.end(), mediaType) != mediaTypes.end();
}

void UIImagePickerController::finish(const platform::UserInfo& info) {
  auto listener = delegate.lock();
  if (listener) listener->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

bool UIImagePickerController::pickForTest(size_t index) {
  if (sourceType == UIImagePickerControllerSourceTypeCamera || !takes(kUTTypeImage)) return false;
  const std::vector<std::string> paths = platform::ALAssetsLibrary::allPicturePaths();
  if (index >= paths.size()) return false;
  auto picture = UIImage::imageWithContentsOfFile(paths[index]);
  if (!picture) return false;
  finish({{UIImagePickerControllerMediaType, std::string(kUTTypeImage)},
          {UIImagePickerControllerOriginalImage, picture},
          {UIImagePickerControllerReferenceURL,
           platform::ALAssetsLibrary::assetURLForPath(paths[index])}});
  return true;
}

bool UIImagePickerController::shootForTest() {
  if (sourceType != UIImagePickerControllerSourceTypeCamera || !takes(kUTTypeImage)) return false;
  auto picture = cameraStill();
  if (!picture) return false;
  finish({{UIImagePickerControllerMediaType, std::string(kUTTypeImage)},
          {UIImagePickerControllerOriginalImage, picture}});
  return true;
}

bool UIImagePickerController::recordMovieForTest(const std::string& path) {
  if (!takes(kUTTypeMovie)) return false;
  finish({{UIImagePickerControllerMediaType, std::string(kUTTypeMovie)},
          {UIImagePickerControllerMediaURL, "file://" + path}});
  return true;
}

void UIImagePickerController::cancelForTest() {
  if (auto listener = delegate.lock()) listener->imagePickerControllerDidCancel(*this);
}
