#include "platform/media/UIImagePickerController.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/ALAsset.h"
#include "platform/media/ALAssetsLibrary.h"
#include "platform/media/AVCaptureConnection.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageFitted.h"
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

namespace {

// The picture in the file at `path`: whole, or decoded fitted within the bounds `boundsOf` gives
// for its reference URL.
std::shared_ptr<UIImage> pickedPicture(
    const std::string& path, const std::function<CGSize(const std::string&)>& boundsOf) {
  if (!boundsOf) return UIImage::imageWithContentsOfFile(path);
  const CGSize bounds = boundsOf(platform::ALAssetsLibrary::assetURLForPath(path));
  return UIImageFittedFromFile(path, bounds.width, bounds.height);
}

// The picture the picker shows as number `index` of `paths` (a file shows when its thumbnail
// decodes), as pickedPicture gives it, with its path; made on the calling thread. Null when
// fewer files decode. Each file before it decodes at thumbnail size only.
std::pair<std::shared_ptr<UIImage>, std::string> shownPicture(
    const std::vector<std::string>& paths, size_t index,
    const std::function<CGSize(const std::string&)>& boundsOf) {
  size_t shown = 0;
  for (const std::string& path : paths) {
    if (shown == index) {
      if (auto picture = pickedPicture(path, boundsOf)) return {picture, path};
    } else if (platform::ALAsset::thumbnailOfFile(path)) {
      ++shown;
    }
  }
  return {nullptr, ""};
}

}  // namespace

bool UIImagePickerController::pickForTest(size_t index, std::function<void(bool picked)> done) {
  if (sourceType == UIImagePickerControllerSourceTypeCamera || !takes(kUTTypeImage)) return false;
  std::vector<std::string> paths = platform::ALAssetsLibrary::allPicturePaths();
  if (index >= paths.size()) return false;
  // The picker outlives the pick only while someone holds it: the delegate hears nothing after.
  std::weak_ptr<UIImagePickerController> self = sharedAs<UIImagePickerController>();
  platform::DispatchQueue::global().async(
      [self, index, paths = std::move(paths), bounds = pickedPictureBounds,
       done = std::move(done)]() mutable {
        // Moved into the post: this thread keeps no share of the picture.
        platform::RunLoop::main().post([self, index, shown = shownPicture(paths, index, bounds),
                                        done = std::move(done)] {
          const auto& [picture, path] = shown;
          auto picker = self.lock();
          const bool picked = picker && picture;
          if (!picture) {
            platform::Log::warning("picker", "no picture " + std::to_string(index) +
                                                 " decodes in the photo library");
          }
          if (picked) {
            picker->finish({{UIImagePickerControllerMediaType, std::string(kUTTypeImage)},
                            {UIImagePickerControllerOriginalImage, picture},
                            {UIImagePickerControllerReferenceURL,
                             platform::ALAssetsLibrary::assetURLForPath(path)}});
          }
          if (done) done(picked);
        });
      });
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
