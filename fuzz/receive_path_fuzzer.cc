// Feeds arbitrary texts to the decoders of the client library's receive path: a pushed or synced
// message's JSON, a sync answer, and a delete notice's user data (Base64 of single-quoted JSON).
// Whatever the text, each decodes without a crash, and what a message decodes to is consistent.

#include <cstdint>
#include <string>

#include "engine/client/ECMessage.h"
#include "engine/client/ECMessageNotifyMsg.h"
#include "engine/client/MessageDecoders.h"
#include "platform/foundation/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (std::optional<nlohmann::json> object = MessageDecoders::messageObject(text)) {
    for (bool voip : {true, false}) {
      MessageDecoders::Delivery delivery =
          MessageDecoders::decode(*object, {size, "10.0.0.1:8090", voip});
      const bool carriesMessage = delivery.kind == MessageDecoders::Delivery::Kind::kMessage ||
                                  delivery.kind == MessageDecoders::Delivery::Kind::kDeskMessage;
      if (carriesMessage != (delivery.message != nullptr)) __builtin_trap();
      if (delivery.message && !delivery.message->messageBody) __builtin_trap();
      if (delivery.kind == MessageDecoders::Delivery::Kind::kDeleteNotice) {
        (void)MessageDecoders::deleteNotice(delivery.notice);
      }
    }
  }
  if (auto synced = MessageDecoders::syncedMessages(text)) {
    for (const MessageDecoders::SyncedMessage& message : *synced) {
      if (!MessageDecoders::messageObject(message.content)) __builtin_trap();
    }
  }
  (void)MessageDecoders::dateCreatedOf(text);
  // The text as user data, both as it came and as the Base64 of it.
  (void)MessageDecoders::deleteNotice({"sender", text, "date"});
  (void)MessageDecoders::deleteNotice({"sender", platform::Base64::encode(text), "date"});
  (void)MessageDecoders::isValidUtf8(text);
  return 0;
}
