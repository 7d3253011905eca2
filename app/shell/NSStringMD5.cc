#include "app/shell/NSStringMD5.h"

#include "platform/foundation/MD5.h"

namespace NSStringMD5 {

std::string MD5(std::string_view text) {
  // The digest is taken of the text as a C string.
  return platform::MD5::hex(text.substr(0, text.find('\0')));
}

}  // namespace NSStringMD5
