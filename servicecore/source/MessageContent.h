#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The content and user-data rules of instant messages, as free functions (pure, any thread).
//
// Sending: a text longer than kCompressAbove bytes travels zlib-compressed (level 6) with its
// plain length beside it. Receiving: compressed content is inflated into a text of at most its
// announced length, and user data is handed up Base64-encoded except for group notices.

// Texts of up to this many bytes travel unchanged.
inline constexpr size_t kCompressAbove = 200;
inline constexpr int kCompressLevel = 6;
// An announced plain length above the frame limit is not believed: a frame cannot have carried
// what such a text was made from, so it is never allocated.
inline constexpr uint32_t kMaxInflatedContent = 1048576;
// Messages of this kind carry their user data as plain text (the text of a group notice).
inline constexpr uint32_t kGroupNoticeMsgType = 9;

struct CompressedContent {
  int zlibResult = 0;           // compress2's result; the content is compressed only with Z_OK
  std::string bytes;            // the compressed bytes (Z_OK) or the text unchanged
  uint32_t compressedFrom = 0;  // the text's length when compressed, else 0
};

// Compresses `text` when it is longer than kCompressAbove bytes; a failure leaves it plain.
CompressedContent CompressMessageContent(std::string_view text);

struct InflatedContent {
  int zlibResult = 0;  // uncompress's result, or Z_BUF_ERROR / Z_MEM_ERROR as below
  size_t length = 0;   // bytes inflated (0 after a failure)
  std::string text;    // the content as text: up to its first zero byte, never longer than
                       // `compressLen` after inflating, the raw content after a failure
};

// The "msgContent" of a received message. With `compressLen` 0 the content is taken as text.
// Otherwise it is inflated, expecting `compressLen` bytes: more than that, or a `compressLen`
// above kMaxInflatedContent, counts as a failure (Z_BUF_ERROR, resp. Z_MEM_ERROR), and a failure
// keeps the raw content.
InflatedContent InflateMessageContent(std::string_view content, uint32_t compressLen);

// The text up to its first zero byte.
std::string TextUpToNul(std::string_view bytes);

// The "msgDomain" of a received message: the user data unchanged for a group notice, otherwise
// its Base64 text (a message without a kind counts as kind 0).
std::string MessageUserDataText(uint32_t msgType, std::string_view domain);
