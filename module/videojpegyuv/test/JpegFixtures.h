#pragma once

#include <cstdint>
#include <vector>

#include "module/videojpegyuv/test/SyntheticI420.h"

namespace tessaromedia::test {

enum class JpegKind {
  k420,          // baseline, chroma halved both ways
  k422,          // chroma halved across
  k444,          // full chroma
  kGray,         // one component
  kProgressive,  // 4:2:0 in several scans
  kCmyk,         // four components
};

// `picture` written by libjpeg at quality 90 as a JPEG of `kind` (CMYK from its colours turned to
// ink amounts).
std::vector<uint8_t> MakeJpeg(const I420Picture& picture, JpegKind kind);

}  // namespace tessaromedia::test
