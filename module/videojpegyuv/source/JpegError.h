#pragma once

// clang-format off
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace tessaromedia::jpeg_internal {

// A JPEG library error manager whose fatal errors jump back to the caller's setjmp point instead
// of ending the process; warnings (corrupt but readable data) stay quiet.
struct JumpingErrorManager {
  jpeg_error_mgr pub;  // first, so the library's pointer is ours
  std::jmp_buf jump;
};

// Installs `manager` as the error manager of `cinfo` (a compression or decompression record).
void InstallJumpingErrors(jpeg_common_struct* cinfo, JumpingErrorManager& manager);

}  // namespace tessaromedia::jpeg_internal
