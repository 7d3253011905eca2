#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIGeometry.h"

namespace platform::uikit {
class Bitmap;
}

enum UIImageRenderingMode {
  UIImageRenderingModeAutomatic = 0,
  UIImageRenderingModeAlwaysOriginal = 1,
  UIImageRenderingModeAlwaysTemplate = 2,
};

enum UIImageResizingMode {
  UIImageResizingModeTile = 0,
  UIImageResizingModeStretch = 1,
};

// How the pixels are turned for display, as the camera wrote them (a JPEG's EXIF orientation).
enum UIImageOrientation {
  UIImageOrientationUp = 0,
  UIImageOrientationDown = 1,           // turned 180 degrees
  UIImageOrientationLeft = 2,           // turned 90 degrees counter-clockwise
  UIImageOrientationRight = 3,          // turned 90 degrees clockwise
  UIImageOrientationUpMirrored = 4,     // flipped left to right
  UIImageOrientationDownMirrored = 5,   // flipped top to bottom
  UIImageOrientationLeftMirrored = 6,   // flipped along the main diagonal (transposed)
  UIImageOrientationRightMirrored = 7,  // flipped along the other diagonal
};

// A picture: pixels decoded from PNG, JPEG or GIF (its first frame) (from the resource bundle, a file or data), or an
// empty placeholder that keeps a name and a size (a resource that is not there draws as a
// labelled outline). Immutable once made; the variants (caps, rendering mode) are new images
// sharing the pixels, each rendering mode's made once per image. Main thread only.
class UIImage {
 public:
  // The resource bundle's picture of that name ("a", "a.png", "a.jpg"; "a@2x.png" and "a@3x.png"
  // give scale 2 and 3), cached by name; a placeholder of size 0 x 0 keeping the name when the
  // bundle has no such picture. Never null.
  static std::shared_ptr<UIImage> imageNamed(const std::string& name);
  // Null when the file cannot be read or decoded.
  static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path);
  // PNG, JPEG or GIF bytes (a JPEG's EXIF orientation kept); null when they cannot be decoded.
  static std::shared_ptr<UIImage> imageWithData(const std::vector<uint8_t>& data,
                                                CGFloat scale = 1);
  // A picture of `width` x `height` pixels given as 0xAARRGGBB values (not premultiplied), rows
  // from the top; null for an empty size or too few pixels.
  static std::shared_ptr<UIImage> imageWithPixels(int width, int height,
                                                  const std::vector<uint32_t>& pixels);
  // The pixels of `image` shown in `orientation` at `scale`.
  static std::shared_ptr<UIImage> imageWithCGImage(const std::shared_ptr<UIImage>& image,
                                                   CGFloat scale, UIImageOrientation orientation);
  static std::shared_ptr<UIImage> placeholderNamed(const std::string& name,
                                                   CGSize size = CGSizeZero);
  // Drops the cache of imageNamed (the platform does so on a memory warning).
  static void clearNamedCache();

  // In points, as shown: width and height trade places for the four left and right orientations.
  CGSize size() const;
  CGFloat scale() const { return scale_; }
  const std::string& name() const { return name_; }
  bool isPlaceholder() const { return bitmap_ == nullptr; }
  UIImageOrientation imageOrientation() const { return orientation_; }
  UIImageRenderingMode renderingMode() const { return renderingMode_; }
  UIEdgeInsets capInsets() const { return capInsets_; }
  UIImageResizingMode resizingMode() const { return resizingMode_; }
  int64_t leftCapWidth() const { return static_cast<int64_t>(capInsets_.left); }
  int64_t topCapHeight() const { return static_cast<int64_t>(capInsets_.top); }

  // Caps of one point beyond the given left and top caps stretch, the rest keeps its size.
  std::shared_ptr<UIImage> stretchableImageWithLeftCapWidth(int64_t leftCapWidth,
                                                            int64_t topCapHeight) const;
  std::shared_ptr<UIImage> resizableImageWithCapInsets(
      UIEdgeInsets capInsets, UIImageResizingMode resizingMode = UIImageResizingModeStretch) const;
  std::shared_ptr<UIImage> imageWithRenderingMode(UIImageRenderingMode renderingMode) const;

  // Into the current UIGraphics context, upright; the caps keep their size, the middle stretches.
  void drawInRect(CGRect rect) const;
  void drawAtPoint(CGPoint point) const;

  // Pixel access for tests and encoders, as stored (before the orientation): width and height in
  // pixels, and the colour of one pixel as 0xAARRGGBB (not premultiplied); 0 outside or for a
  // placeholder.
  int64_t pixelWidth() const;
  int64_t pixelHeight() const;
  uint32_t pixelAt(int64_t x, int64_t y) const;
  // The pixels of a block as `pixelAt` gives them, rows from the top; empty unless the block lies
  // within the image.
  std::vector<uint32_t> pixelsIn(int64_t x, int64_t y, int64_t width, int64_t height) const;

  const std::shared_ptr<const platform::uikit::Bitmap>& bitmap() const { return bitmap_; }

  // Use the factories; public for make_shared.
  UIImage(std::shared_ptr<const platform::uikit::Bitmap> bitmap, CGFloat scale, std::string name,
          CGSize placeholderSize);

 private:
  // The rendering-mode variants made so far, by mode; a copy of the image starts without them.
  struct RenderingVariants {
    RenderingVariants() = default;
    RenderingVariants(const RenderingVariants&) {}
    RenderingVariants& operator=(const RenderingVariants&) { return *this; }
    std::array<std::shared_ptr<UIImage>, 3> byMode;
  };

  std::shared_ptr<const platform::uikit::Bitmap> bitmap_;
  CGFloat scale_ = 1;
  std::string name_;
  CGSize placeholderSize_;
  UIImageRenderingMode renderingMode_ = UIImageRenderingModeAutomatic;
  UIEdgeInsets capInsets_;
  UIImageResizingMode resizingMode_ = UIImageResizingModeStretch;
  UIImageOrientation orientation_ = UIImageOrientationUp;
  mutable RenderingVariants renderingVariants_;
};

// The image encoded as PNG, or as JPEG at a quality from 0 to 1 (an orientation other than up
// written as the EXIF orientation; JPEG keeps no transparency, so the picture is written as
// drawn over white); empty for a placeholder.
std::vector<uint8_t> UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image);
std::vector<uint8_t> UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image,
                                               CGFloat compressionQuality);
