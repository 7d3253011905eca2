#pragma once

#include <string>
#include <string_view>

// The MD5 digest of a text, as the request signature uses it. Free functions in place of a
// category on the platform's string class.
namespace NSStringMD5 {

// MD5 of the UTF-8 bytes of `text` up to its first zero byte, as 32 lower-case hexadecimal
// digits. Any thread.
std::string MD5(std::string_view text);

}  // namespace NSStringMD5
