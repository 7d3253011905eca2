/*
 * Turns fatal libjpeg errors into a longjmp: cinfo->err points at pub, the first member of
 * JumpingErrorManager, so JumpBack can cast it back and find the jump buffer.
 */
#include "module/videojpegyuv/source/JpegError.h"

namespace tessaromedia::jpeg_internal {

namespace {

[[noreturn]] void JumpBack(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JumpingErrorManager*>(cinfo->err);
  std::longjmp(manager->jump, 1);
}

void Silent(j_common_ptr /*cinfo*/) {}

}  // namespace

void InstallJumpingErrors(jpeg_common_struct* cinfo, JumpingErrorManager& manager) {
  // jpeg_std_error fills in every handler, so the two replacements must follow it.
  cinfo->err = jpeg_std_error(&manager.pub);
  manager.pub.error_exit = JumpBack;
  manager.pub.output_message = Silent;
}

}  // namespace tessaromedia::jpeg_internal
