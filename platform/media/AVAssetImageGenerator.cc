/*
 * Makes a UIImage from one decoded video frame. The frame passes through a chain of steps on a
 * plain pixel buffer: conversion to ARGB, an optional turn, scaling down to the limit, and filling
 * in the alpha. The turn comes before the scaling so that the size limit applies to the picture as
 * shown. A file that does not open, a missing frame or an unsupported pixel layout gives null.
 */
#include "platform/media/AVAssetImageGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include <libyuv.h>

#include "platform/media/MovieFile.h"
#include "platform/uikit/UIImage.h"

namespace platform::media {

namespace {

// ARGB pixels (libyuv's ARGB is 0xAARRGGBB in a little-endian word).
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};

// Rows are packed without padding, four bytes a pixel. `result` starts at -1, so a pixel format
// without a case gives no value.
std::optional<Pixels> toArgb(const AVFrame& frame) {
  Pixels out{frame.width, frame.height, std::vector<uint32_t>(size_t(frame.width) * frame.height)};
  auto* dst = reinterpret_cast<uint8_t*>(out.argb.data());
  const int stride = frame.width * 4;
  int result = -1;
  switch (frame.format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      result = libyuv::I420ToARGB(frame.data[0], frame.linesize[0], frame.data[1],
                                  frame.linesize[1], frame.data[2], frame.linesize[2], dst, stride,
                                  frame.width, frame.height);
      break;
    case AV_PIX_FMT_NV12:
      result = libyuv::NV12ToARGB(frame.data[0], frame.linesize[0], frame.data[1],
                                  frame.linesize[1], dst, stride, frame.width, frame.height);
      break;
    default:
      break;
  }
  if (result != 0) return std::nullopt;
  return out;
}

Pixels rotated(Pixels in, int degrees) {
  // Brings the angle into 0 to 359, as % keeps the sign in C++: -90 becomes 270. Angles other than
  // quarter turns leave the picture unchanged.
  const int turn = ((degrees % 360) + 360) % 360;
  if (turn != 90 && turn != 180 && turn != 270) return in;
  Pixels out;
  // A quarter turn exchanges width and height; a half turn keeps them.
  const bool swap = turn != 180;
  out.width = swap ? in.height : in.width;
  out.height = swap ? in.width : in.height;
  out.argb.resize(in.argb.size());
  const auto mode = turn == 90    ? libyuv::kRotate90
                    : turn == 180 ? libyuv::kRotate180
                                  : libyuv::kRotate270;
  libyuv::ARGBRotate(reinterpret_cast<const uint8_t*>(in.argb.data()), in.width * 4,
                     reinterpret_cast<uint8_t*>(out.argb.data()), out.width * 4, in.width,
                     in.height, mode);
  return out;
}

Pixels fitted(Pixels in, CGSize limit) {
  // Zero or less on either side means no limit.
  if (limit.width <= 0 || limit.height <= 0) return in;
  // The tighter side decides, and 1.0 prevents enlarging: 1920x1080 within 480x480 gives 0.25, so
  // 480x270.
  const double scale = std::min({1.0, limit.width / in.width, limit.height / in.height});
  if (scale >= 1.0) return in;
  Pixels out;
  // A very flat picture could round to 0, so each side keeps at least one pixel.
  out.width = std::max(1, int(std::lround(in.width * scale)));
  out.height = std::max(1, int(std::lround(in.height * scale)));
  out.argb.resize(size_t(out.width) * out.height);
  libyuv::ARGBScale(reinterpret_cast<const uint8_t*>(in.argb.data()), in.width * 4, in.width,
                    in.height, reinterpret_cast<uint8_t*>(out.argb.data()), out.width * 4,
                    out.width, out.height, libyuv::kFilterBilinear);
  return out;
}

}  // namespace

std::shared_ptr<UIImage> AVAssetImageGenerator::copyCGImageAtTime(double seconds) const {
  std::optional<MovieFile> movie = MovieFile::open(path_);
  if (!movie) return nullptr;
  FramePtr frame = movie->frameAt(seconds);
  if (!frame) return nullptr;
  std::optional<Pixels> pixels = toArgb(*frame);
  if (!pixels) return nullptr;
  Pixels shown = std::move(*pixels);
  // The display matrix turns counter-clockwise; the picture is turned back clockwise.
  if (appliesPreferredTrackTransform) shown = rotated(std::move(shown), -movie->rotation());
  shown = fitted(std::move(shown), maximumSize);
  // Forces full alpha, so the image is opaque whatever the earlier steps left there.
  for (uint32_t& pixel : shown.argb) pixel |= 0xFF000000u;
  return UIImage::imageWithPixels(shown.width, shown.height, shown.argb);
}

}  // namespace platform::media
