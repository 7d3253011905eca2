#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIGeometry.h"

class UIImage;

namespace platform::media {

// Pictures of a movie file's video track (any container and codec FFmpeg reads; frames in 4:2:0
// layouts). Reads the file at each call; keeps nothing between calls. Any thread.
class AVAssetImageGenerator {
 public:
  explicit AVAssetImageGenerator(std::string path) : path_(std::move(path)) {}

  // Turn the picture upright by the track's display rotation.
  bool appliesPreferredTrackTransform = false;
  // Fit within this size, aspect kept (never enlarged); zero: the video's own size.
  CGSize maximumSize = CGSizeZero;

  // The frame on show at `seconds` (the last one starting at or before it; the last frame of a
  // shorter video); null when the file has no video or no frame can be decoded.
  std::shared_ptr<UIImage> copyCGImageAtTime(double seconds) const;

 private:
  std::string path_;
};

}  // namespace platform::media
