#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIImage.h"

// Picture files read for what is shown of them: the header alone to tell that a file is a
// picture, and the picture decoded at the size it is shown at. Both may run on any thread: they
// share nothing with the rest of the toolkit, and what they return is the caller's.

// The stored size in pixels that a PNG, JPEG or GIF file's header gives; nullopt when the file
// cannot be read, is none of these, or gives a size the toolkit does not decode even reduced
// (a picture with a side over 16384 pixels decodes only fitted, below). Reads the header only: a
// JPEG's segments before its frame header are skipped, not read.
std::optional<CGSize> UIImagePixelSizeOfFile(const std::string& path);

// The picture in the file fitted within `maxWidth` x `maxHeight` pixels as shown, keeping its
// proportions: drawn upright at that size, or as decoded (its orientation kept) when it fits
// already; never enlarged, never with a side over 16384 pixels (a longer picture is held to
// that). Null when the file does not decode. A JPEG decodes at the smallest of
// libjpeg's reduced scales that still covers the fitted size, a PNG or GIF at the smallest whole
// fraction of its size that does (each row averaged as it is decoded): the whole picture is
// never held.
std::shared_ptr<UIImage> UIImageFittedFromFile(const std::string& path, CGFloat maxWidth,
                                               CGFloat maxHeight);

// The picture in the file, or in PNG, JPEG or GIF bytes, scaled to the smallest size that covers
// `width` x `height` pixels as shown (what a view filling a frame of that size shows of it),
// keeping its proportions: drawn upright at that size, or as decoded (its orientation kept) when
// that would enlarge it; never with a side over 16384 pixels (a longer picture is held to that,
// covering less). Null when the picture does not decode. Decoded reduced as above.
std::shared_ptr<UIImage> UIImageCoveringFromFile(const std::string& path, CGFloat width,
                                                 CGFloat height);
std::shared_ptr<UIImage> UIImageCoveringFromData(const std::vector<uint8_t>& data, CGFloat width,
                                                 CGFloat height);
