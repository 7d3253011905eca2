/*
 * Makes pictures from named resources, files, encoded bytes or raw pixels, and derives variants
 * that share one bitmap. Lookups by name go through NamedImages, which ties itself to the current
 * resource folder's cache and loads, decodes and stores what is not there yet; a name that gives
 * no picture is stored as a placeholder and noted as missing. An image without a bitmap is a
 * placeholder, and the drawing, pixel and encoding code depends on that. The caches and the
 * missing names are shared by the whole process and have no locks.
 */
#include "platform/uikit/UIImage.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "platform/uikit/MissingPictures.h"
#include "platform/uikit/NamedImages.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/internal/Bitmap.h"
#include "platform/uikit/internal/Exif.h"
#include "platform/uikit/internal/GraphicsContext.h"
#include "platform/uikit/internal/ImageDrawing.h"
#include "platform/uikit/internal/Resources.h"

namespace {

// Pictures by name, per resources folder. Looked up by every cell fill: hashed, as names share
// long beginnings ("排行榜 ...").
using NamedPictures = NamedImages::Pictures;
// A std::map keeps its entries in place as others are added, which the pointers held by
// NamedImages depend on.
std::map<std::string, NamedPictures, std::less<>>& namedCache() {
  static std::map<std::string, NamedPictures, std::less<>> cache;
  return cache;
}

// How many times the pictures by name were forgotten.
uint64_t namedClears = 0;

std::set<std::string, std::less<>>& missing() {
  static std::set<std::string, std::less<>> names;
  return names;
}

void noteMissing(const std::string& name) {
  if (!name.empty()) missing().insert(name);
}

// Nothing when the file cannot be opened; an empty file gives an empty vector, left to the decoder
// to judge.
std::optional<std::vector<uint8_t>> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// A null bitmap makes a placeholder. A scale of 0 or less becomes 1, as size() divides by it.
UIImage::UIImage(std::shared_ptr<const platform::uikit::Bitmap> bitmap, CGFloat scale,
                 std::string name, CGSize placeholderSize)
    : bitmap_(std::move(bitmap)),
      scale_(scale > 0 ? scale : 1),
      name_(std::move(name)),
      placeholderSize_(placeholderSize) {}

std::shared_ptr<UIImage> UIImage::imageNamed(const std::string& name) {
  return NamedImages()(name);
}

// Ties this lookup to the resource folder of the moment; a later change of folder is seen only by
// a NamedImages made after it.
NamedImages::NamedImages() {
  const std::string& folder = platform::uikit::resourceDirectory();
  // The folder asked for last is found without a search (the cache's keys stay where they are).
  static const std::string* lastFolder = nullptr;
  static NamedPictures* last = nullptr;
  // Folders are compared by their text. On a change, both statics are pointed at the new folder's
  // entry, made empty on first use, so key and pictures always belong together.
  if (!lastFolder || folder != *lastFolder) {
    auto& cache = namedCache();
    auto found = cache.find(folder);
    if (found == cache.end()) found = cache.emplace(folder, NamedPictures()).first;
    lastFolder = &found->first;
    last = &found->second;
  }
  folder_ = lastFolder;
  pictures_ = last;
}

std::shared_ptr<UIImage> NamedImages::operator()(const std::string& name) const {
  NamedPictures& cache = *pictures_;
  auto found = cache.find(name);
  if (found != cache.end()) {
    // Noted on each hit too, so a name that is still cached as a placeholder comes back to the
    // list after forgetMissingPictures.
    if (found->second->isPlaceholder()) noteMissing(name);
    return found->second;
  }
  // Stays null if any step fails: no path found, file unreadable or bytes undecodable. All three
  // end in the same placeholder.
  std::shared_ptr<UIImage> image;
  double scale = 1;
  if (auto path = platform::uikit::findPicture(*folder_, name, &scale)) {
    if (auto bytes = readFile(*path)) {
      if (auto bitmap = platform::uikit::Bitmap::decode(*bytes)) {
        image = std::make_shared<UIImage>(std::move(bitmap), scale, name, CGSizeZero);
      }
    }
  }
  if (!image) {
    image = UIImage::placeholderNamed(name);
    noteMissing(name);
  }
  // Placeholders are cached as well, so a missing picture costs one search of the folder until the
  // cache is cleared.
  cache[name] = image;
  return image;
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path) {
  auto bytes = readFile(path);
  if (!bytes) return nullptr;
  double scale = 1;
  if (path.find("@2x.") != std::string::npos) scale = 2;
  if (path.find("@3x.") != std::string::npos) scale = 3;
  return imageWithData(*bytes, scale);
}

std::shared_ptr<UIImage> UIImage::imageWithData(const std::vector<uint8_t>& data, CGFloat scale) {
  auto bitmap = platform::uikit::Bitmap::decode(data);
  if (!bitmap) return nullptr;
  auto image = std::make_shared<UIImage>(std::move(bitmap), scale, "", CGSizeZero);
  // Read from the encoded bytes, because the bitmap does not carry the orientation; the pixels
  // stay as stored and size() and drawing take the turn into account.
  image->orientation_ =
      platform::uikit::orientationFromExif(platform::uikit::jpegExifOrientation(data));
  return image;
}

// Built through the constructor and not as a copy, so caps and rendering mode go back to their
// defaults. The orientation given replaces the source's own and is not added to it. A placeholder
// source gives a placeholder.
std::shared_ptr<UIImage> UIImage::imageWithCGImage(const std::shared_ptr<UIImage>& image,
                                                   CGFloat scale, UIImageOrientation orientation) {
  if (!image) return nullptr;
  auto copy =
      std::make_shared<UIImage>(image->bitmap_, scale, image->name_, image->placeholderSize_);
  copy->orientation_ = orientation;
  return copy;
}

std::shared_ptr<UIImage> UIImage::imageWithPixels(int width, int height,
                                                  const std::vector<uint32_t>& pixels) {
  // The sides are widened before they are multiplied: 65536 x 65536 would overflow an int and
  // could let too short a vector through. Pixels beyond the needed count are accepted.
  if (width <= 0 || height <= 0 ||
      pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return nullptr;
  }
  return std::make_shared<UIImage>(
      platform::uikit::Bitmap::fromPixels(width, height, pixels.data()), 1, "", CGSizeZero);
}

std::shared_ptr<UIImage> UIImage::placeholderNamed(const std::string& name, CGSize size) {
  return std::make_shared<UIImage>(nullptr, 1, name, size);
}

// Differs after a change of folder (another map) or a clear (a higher count), so a caller keeping
// pictures it looked up can tell that they may be out of date.
NamedImages::Version NamedImages::version() const { return Version{pictures_, namedClears}; }

void UIImage::clearNamedCache() {
  // Counted because emptying the maps leaves their addresses, the other half of a Version, the
  // same. Pictures still held elsewhere live on through their shared pointers.
  ++namedClears;
  // Each folder's map stays where it is, for the lookups holding it.
  for (auto& [folder, pictures] : namedCache()) pictures.clear();
}

namespace platform::uikit {

std::vector<std::string> missingPictures() {
  return std::vector<std::string>(missing().begin(), missing().end());
}

void forgetMissingPictures() { missing().clear(); }

}  // namespace platform::uikit

// For 200 x 100 pixels at scale 2, 100 x 50 points, or 50 x 100 when turned sideways. A
// placeholder answers with the size it was given.
CGSize UIImage::size() const {
  if (!bitmap_) return placeholderSize_;
  const CGSize stored = CGSizeMake(bitmap_->width() / scale_, bitmap_->height() / scale_);
  return platform::uikit::isTurnedSideways(orientation_) ? CGSizeMake(stored.height, stored.width)
                                                         : stored;
}

std::shared_ptr<UIImage> UIImage::stretchableImageWithLeftCapWidth(int64_t leftCapWidth,
                                                                   int64_t topCapHeight) const {
  // The platform stretches the one point after each cap; the right and bottom caps are the rest.
  CGSize s = size();
  UIEdgeInsets caps;
  // At a width of 30, a left cap of 14 gives a right cap of 15, leaving one point to stretch. A
  // left cap of 30 would give -1, held at 0. A cap of 0 or less leaves this direction's insets at
  // their defaults.
  if (leftCapWidth > 0) {
    caps.left = static_cast<CGFloat>(leftCapWidth);
    caps.right = std::max<CGFloat>(0, s.width - caps.left - 1);
  }
  if (topCapHeight > 0) {
    caps.top = static_cast<CGFloat>(topCapHeight);
    caps.bottom = std::max<CGFloat>(0, s.height - caps.top - 1);
  }
  return resizableImageWithCapInsets(caps, UIImageResizingModeStretch);
}

std::shared_ptr<UIImage> UIImage::resizableImageWithCapInsets(
    UIEdgeInsets capInsets, UIImageResizingMode resizingMode) const {
  // The copy starts without rendering variants; sharing them would hand back images with the old
  // caps.
  auto copy = std::make_shared<UIImage>(*this);
  copy->capInsets_ = capInsets;
  copy->resizingMode_ = resizingMode;
  return copy;
}

std::shared_ptr<UIImage> UIImage::imageWithRenderingMode(UIImageRenderingMode renderingMode) const {
  // Images never change, so one variant per mode serves every caller (the tab icons of each
  // launch ask for the same ones).
  const auto mode = static_cast<size_t>(renderingMode);
  // Stands in for the cache slot when the mode is outside the array: the caller then gets a fresh
  // copy that is not kept. A negative mode lands here too, as the cast makes it huge.
  std::shared_ptr<UIImage> unknownMode;
  std::shared_ptr<UIImage>& variant =
      mode < renderingVariants_.byMode.size() ? renderingVariants_.byMode[mode] : unknownMode;
  if (!variant) {
    variant = std::make_shared<UIImage>(*this);
    variant->renderingMode_ = renderingMode;
  }
  return variant;
}

// Draws nothing when no context is current. The context's alpha is passed along, so the picture
// fades with the rest of the drawing.
void UIImage::drawInRect(CGRect rect) const {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context) return;
  platform::uikit::drawImage(context->cairo(), *this, rect, context->state().alpha);
}

void UIImage::drawAtPoint(CGPoint point) const {
  CGSize s = size();
  drawInRect(CGRectMake(point.x, point.y, s.width, s.height));
}

int64_t UIImage::pixelWidth() const { return bitmap_ ? bitmap_->width() : 0; }

int64_t UIImage::pixelHeight() const { return bitmap_ ? bitmap_->height() : 0; }

uint32_t UIImage::pixelAt(int64_t x, int64_t y) const {
  return bitmap_ ? bitmap_->pixel(static_cast<int>(x), static_cast<int>(y)) : 0;
}

std::vector<uint32_t> UIImage::pixelsIn(int64_t x, int64_t y, int64_t width, int64_t height) const {
  // The block may touch the far edge but not cross it: in an image 5 pixels wide, 3 pixels from x
  // = 2 end at 5 and pass, while 3 from x = 3 end at 6 and give nothing.
  if (!bitmap_ || x < 0 || y < 0 || width < 1 || height < 1 || x + width > pixelWidth() ||
      y + height > pixelHeight()) {
    return {};
  }
  return bitmap_->pixels(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                         static_cast<int>(height));
}

std::vector<uint8_t> UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image) {
  if (!image || image->isPlaceholder()) return {};
  return image->bitmap()->encodePNG();
}

std::vector<uint8_t> UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image,
                                               CGFloat compressionQuality) {
  if (!image || image->isPlaceholder()) return {};
  // The encoder takes whole percents: 0.8 becomes 80 and 1.7 is held to 100. A quality of 0 is
  // raised to 1 in the call below.
  int quality = static_cast<int>(std::lround(std::clamp(compressionQuality, 0.0, 1.0) * 100));
  std::vector<uint8_t> jpeg = image->bitmap()->encodeJPEG(std::max(1, quality));
  // The pixels are encoded as stored, so the turn has to travel as a tag, which imageWithData
  // reads back. An upright picture needs none.
  if (image->imageOrientation() != UIImageOrientationUp) {
    platform::uikit::insertExifOrientation(
        jpeg, platform::uikit::exifFromOrientation(image->imageOrientation()));
  }
  return jpeg;
}
