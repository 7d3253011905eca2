#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIImage.h"

// Picture files read for what is shown of them: the header alone to tell that a file is a
// picture, and the picture decoded at the size it is shown at. Both may run on any thread: they
// share nothing with the rest of the toolkit, and what they return is the caller's.

// The stored size in pixels that a PNG, JPEG or GIF file's header gives; nullopt when the file
// cannot be read, is none of these, or gives a size outside the toolkit's picture bounds. Reads
// the header only: a JPEG's segments before its frame header are skipped, not read.
std::optional<CGSize> UIImagePixelSizeOfFile(const std::string& path);

// The picture in the file fitted within `maxWidth` x `maxHeight` pixels as shown, keeping its
// proportions: drawn upright at that size, or as decoded (its orientation kept) when it fits
// already; never enlarged. Null when the file does not decode. A JPEG decodes at the smallest of
// libjpeg's reduced scales that still covers the fitted size, a PNG or GIF at the smallest whole
// fraction of its size that does (each row averaged as it is decoded): the whole picture is
// never held.
std::shared_ptr<UIImage> UIImageFittedFromFile(const std::string& path, CGFloat maxWidth,
                                               CGFloat maxHeight);
