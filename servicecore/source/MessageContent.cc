/*
 * Converts message content and user data between their plain form and the form in which they
 * travel. On sending, CompressMessageContent deflates long texts and records the plain length; on
 * receiving, InflateMessageContent takes that length as both the sign of compression and the limit
 * of the result. A zlib failure in either direction falls back to the bytes as they came, with the
 * zlib code beside them.
 */
#include "servicecore/source/MessageContent.h"

#include <zlib.h>

#include <vector>

#include "servicecore/source/Base64.h"

CompressedContent CompressMessageContent(std::string_view text) {
  CompressedContent result;
  if (text.size() <= kCompressAbove) {
    result.bytes = std::string(text);
    return result;
  }
  // compress2 reads `size` as the room available and overwrites it with the bytes produced, so the
  // result is cut to `size`, not to the vector's length.
  uLongf size = compressBound(text.size()) + 1;
  std::vector<Bytef> compressed(size);
  result.zlibResult =
      compress2(compressed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(),
                kCompressLevel);
  if (result.zlibResult == Z_OK) {
    result.bytes.assign(reinterpret_cast<const char*>(compressed.data()), size);
    result.compressedFrom = static_cast<uint32_t>(text.size());
  } else {
    result.bytes = std::string(text);
  }
  return result;
}

// Without a zero byte find() gives npos, and substr then keeps the whole text.
std::string TextUpToNul(std::string_view bytes) {
  return std::string(bytes.substr(0, bytes.find('\0')));
}

InflatedContent InflateMessageContent(std::string_view content, uint32_t compressLen) {
  InflatedContent result;
  if (compressLen == 0) {
    result.text = TextUpToNul(content);
    return result;
  }
  // Must stay ahead of the allocation below, which takes its size from the received number.
  if (compressLen > kMaxInflatedContent) {
    result.zlibResult = Z_MEM_ERROR;
    result.text = TextUpToNul(content);
    return result;
  }
  // One byte more than announced, so that a longer text shows itself instead of being cut.
  std::vector<Bytef> plain(static_cast<size_t>(compressLen) + 1, 0);
  uLongf size = plain.size();
  result.zlibResult = uncompress(plain.data(), &size,
                                 reinterpret_cast<const Bytef*>(content.data()), content.size());
  // With 400 bytes announced as 399 the buffer holds 400, so uncompress succeeds and only this
  // check catches the excess. Announced as 300, the buffer of 301 is too small and uncompress
  // fails by itself.
  if (result.zlibResult == Z_OK && size > compressLen) result.zlibResult = Z_BUF_ERROR;
  if (result.zlibResult != Z_OK) {
    result.text = TextUpToNul(content);
    return result;
  }
  // Counts the bytes before the cut at a zero byte: "hi\0there" gives length 8 but the text "hi".
  result.length = size;
  result.text = TextUpToNul(std::string_view(reinterpret_cast<const char*>(plain.data()), size));
  return result;
}

std::string MessageUserDataText(uint32_t msgType, std::string_view domain) {
  if (msgType == kGroupNoticeMsgType) return std::string(domain);
  std::string encoded(static_cast<size_t>(EncodeBase64Size(static_cast<int>(domain.size()))), '\0');
  const int written =
      EncodeBase64(encoded.data(), reinterpret_cast<const unsigned char*>(domain.data()),
                   static_cast<int>(domain.size()));
  // EncodeBase64 counts one byte beyond the text: "abc" gives 5 for "YWJj", hence the minus one. A
  // result of 0 or less leaves an empty text.
  encoded.resize(written > 0 ? static_cast<size_t>(written - 1) : 0);
  return encoded;
}
