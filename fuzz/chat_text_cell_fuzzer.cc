// Feeds arbitrary bytes to the chat screen's text cell (links, layout, the character under a
// point) and an arbitrary 64-bit time to the time-line text: no input may crash them, and no
// index found may lie past the end of the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/ChatRoom/ChatViewTextCell.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/UILabel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  int64_t time = 0;
  std::memcpy(&time, data, sizeof time);
  (void)ChatViewCell::getDateDisplayString(time);
  const double x = data[8] * 1.5;
  const double y = data[9] * 0.5;
  const bool sender = data[10] & 1;
  const bool call = data[10] & 2;
  const std::string text(reinterpret_cast<const char*>(data + 11), size - 11);

  std::shared_ptr<ECMessageBody> body;
  if (call) {
    body = std::make_shared<ECCallMessageBody>(text);
  } else {
    body = std::make_shared<ECTextMessageBody>(text);
  }
  auto message = std::make_shared<ECMessage>("13800000000", body);
  message->messageState = sender ? kECMessageStateSendSuccess : kECMessageStateReceived;
  message->timestamp = text;
  ChatMessageFlags::setValue(message, ChatMessageFlags::kMessageShowTimeKey, data[10] & 4);
  std::shared_ptr<ChatViewTextCell> cell =
      call ? std::make_shared<ChatViewCallTextCell>(sender, "cell")
           : std::make_shared<ChatViewTextCell>(sender, "cell");
  cell->bubbleViewWithData(message);
  cell->layoutIfNeeded();
  (void)ChatViewTextCell::getHightOfCellViewWith(body.get());
  const uint64_t length = platform::Text::utf16Length(cell->labelForTest()->text());
  for (const NSTextCheckingResult& match : cell->urlMatches) {
    if (NSMaxRange(match.range) > length) std::abort();
  }
  uint64_t index = cell->characterIndexAtPoint(CGPointMake(x, y));
  if (index != NSNotFound && index > length) std::abort();
  return 0;
}
