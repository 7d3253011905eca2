/*
 * Turns a message's JSON into a Delivery and handles the texts around it. decode first sorts out
 * the two command types, which carry only a notice; for the rest messageOf fills the common
 * fields, bodyOf picks the body, and a message without a body is dropped. That order matters for
 * call records, whose body is partly read from the user data that messageOf has decoded. JSON is
 * parsed with exceptions off, so malformed text shows up as a discarded value and not as a throw.
 * No state is kept between calls.
 */
#include "engine/client/MessageDecoders.h"

#include "engine/client/ClientAnswerDecoders.h"
#include "engine/client/ECMessage.h"
#include "engine/client/ECMessageNotifyMsg.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Text.h"

namespace MessageDecoders {

namespace {

using ClientAnswerDecoders::integerMember;
using ClientAnswerDecoders::textMember;
using ClientAnswerDecoders::unsignedMember;

// The "msgType" values told apart here. A value without a constant, such as 5 or 8, gets no body
// and so delivers nothing.
constexpr int64_t kTypeText = 1;
constexpr int64_t kTypeVoice = 2;
constexpr int64_t kTypeVideo = 3;
constexpr int64_t kTypeImage = 4;
constexpr int64_t kTypeFile = 6;
constexpr int64_t kTypeUncompressedFile = 7;
constexpr int64_t kTypeGroupCommand = 9;
constexpr int64_t kTypeCallRecord = 10;
constexpr int64_t kTypeDeleteNotice = 21;
// Compared with "mcmEvent", not with "msgType".
constexpr int64_t kDeskMessageEvent = 53;
constexpr const char* kHttp = "http://";
// Five characters long; fileBody cuts exactly 5 from an address that ends with it, so the two must
// change together.
constexpr const char* kThumbnailSuffix = "_thum";

// compare stops at the end of a shorter text, which then counts as unequal, so no length check is
// needed.
bool startsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, std::string_view suffix) {
  // The size check must come first: the subtraction is unsigned and would wrap for a shorter text,
  // and compare throws on a start beyond the end.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "msgFileSize" is a decimal text; a number is read as well.
int64_t fileSizeOf(const nlohmann::json& object) {
  auto found = object.find("msgFileSize");
  if (found == object.end()) return 0;
  if (found->is_string()) return platform::Text::integerValue(found->get_ref<const std::string&>());
  return integerMember(object, "msgFileSize");
}

std::shared_ptr<ECMessageBody> fileBody(int64_t type, const nlohmann::json& object,
                                        const Context& context) {
  std::string address = textMember(object, "msgFileUrl");
  if (!startsWith(address, kHttp)) address = kHttp + context.lvsAddress + address;
  std::shared_ptr<ECFileMessageBody> body;
  if (type == kTypeVideo || type == kTypeImage) {
    std::shared_ptr<ECThumbnailMessageBody> withThumbnail;
    if (type == kTypeVideo) {
      withThumbnail = std::make_shared<ECVideoMessageBody>();
    } else {
      withThumbnail = std::make_shared<ECImageMessageBody>();
    }
    // The sent address may be that of the thumbnail. Then "p.jpg_thum" is kept as the thumbnail
    // and "p.jpg" becomes the file itself.
    if (endsWith(address, kThumbnailSuffix)) {
      withThumbnail->thumbnailRemotePath = address;
      withThumbnail->remotePath = address.substr(0, address.size() - 5);
    } else {
      withThumbnail->remotePath = address;
      // A video's thumbnail address is derived by adding the suffix; an image sent without the
      // suffix keeps its thumbnail address unset.
      if (type == kTypeVideo) withThumbnail->thumbnailRemotePath = address + kThumbnailSuffix;
    }
    body = withThumbnail;
  } else {
    if (type == kTypeVoice) {
      body = std::make_shared<ECVoiceMessageBody>();
    } else {
      body = std::make_shared<ECFileMessageBody>();
      // Only types 6 and 7 reach this branch, so this is true for 6 and false for 7.
      body->isCompress = type != kTypeUncompressedFile;
    }
    body->remotePath = address;
  }
  body->displayName = textMember(object, "msgFileName");
  body->fileLength = fileSizeOf(object);
  return body;
}

// Takes the call type out of the message's user data and then empties that field. User data that
// is not a JSON object leaves the body's default call type.
std::shared_ptr<ECMessageBody> callBody(ECMessage& message, const nlohmann::json& object) {
  auto body = std::make_shared<ECCallMessageBody>(textMember(object, "msgContent"));
  const nlohmann::json data =
      nlohmann::json::parse(message.userData, nullptr, /*allow_exceptions=*/false);
  if (data.is_object()) body->calltype = integerMember(data, "callType");
  message.userData.clear();
  return body;
}

std::shared_ptr<ECMessageBody> bodyOf(int64_t type, ECMessage& message,
                                      const nlohmann::json& object, const Context& context) {
  switch (type) {
    case kTypeText:
      return std::make_shared<ECTextMessageBody>(textMember(object, "msgContent"));
    case kTypeVoice:
    case kTypeVideo:
    case kTypeImage:
    case kTypeFile:
    case kTypeUncompressedFile:
      return fileBody(type, object, context);
    case kTypeCallRecord:
      // With calls disabled the null body makes decode report kNothing, as for an unknown type.
      return context.voipEnabled ? callBody(message, object) : nullptr;
    default:
      return nullptr;
  }
}

std::shared_ptr<ECMessage> messageOf(const nlohmann::json& object, const Context& context) {
  auto message = std::make_shared<ECMessage>();
  const std::string dateCreated = textMember(object, "msgDateCreated");
  // The version keeps two messages with the same creation time apart: time "1700" and version 7
  // give "1700|7".
  message->messageId = dateCreated + "|" + std::to_string(context.version);
  message->from = textMember(object, "msgSender");
  message->to = textMember(object, "msgReceiver");
  message->isGroup = ECIsGroupId(message->to);
  // A group message belongs to the group's session, a direct one to the session with its sender.
  message->sessionId = message->isGroup ? message->to : message->from;
  message->messageState = kECMessageStateReceived;
  const std::string domain = textMember(object, "msgDomain");
  // User data that fails to decode becomes empty; the message itself is still delivered.
  if (!domain.empty()) message->userData = base64Text(domain).value_or("");
  message->timestamp = dateCreated;
  return message;
}

}  // namespace

std::optional<nlohmann::json> messageObject(const std::string& text) {
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

Delivery decode(const nlohmann::json& object, const Context& context) {
  Delivery delivery;
  const int64_t type = integerMember(object, "msgType");
  if (type == kTypeGroupCommand || type == kTypeDeleteNotice) {
    CommandNotice notice{textMember(object, "msgSender"), textMember(object, "msgDomain"),
                         textMember(object, "msgDateCreated")};
    // A command needs both a sender and user data; the creation time may be empty. The delivery
    // returned here still has its initial kind, kNothing.
    if (notice.sender.empty() || notice.userdata.empty()) return delivery;
    delivery.kind =
        type == kTypeGroupCommand ? Delivery::Kind::kGroupNotice : Delivery::Kind::kDeleteNotice;
    delivery.notice = std::move(notice);
    return delivery;
  }
  std::shared_ptr<ECMessage> message = messageOf(object, context);
  message->messageBody = bodyOf(type, *message, object, context);
  if (!message->messageBody) return delivery;
  // The desk event is looked at only once a body exists, so it cannot turn an unknown type into a
  // delivery.
  delivery.kind = integerMember(object, "mcmEvent") == kDeskMessageEvent
                      ? Delivery::Kind::kDeskMessage
                      : Delivery::Kind::kMessage;
  delivery.message = std::move(message);
  return delivery;
}

std::shared_ptr<ECMessageDeleteNotifyMsg> deleteNotice(const CommandNotice& notice) {
  std::optional<std::string> text = base64Text(notice.userdata);
  if (!text || text->empty()) return nullptr;
  // JSON accepts only double quotes, so {'msgid':'m1'} has to become {"msgid":"m1"} before
  // parsing.
  for (char& c : *text) {
    if (c == '\'') c = '"';
  }
  const nlohmann::json decoded = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (decoded.is_discarded()) return nullptr;
  auto result = std::make_shared<ECMessageDeleteNotifyMsg>();
  result->messageId = textMember(decoded, "msgid");
  result->dateCreated = notice.msgDateCreated;
  result->sender = notice.sender;
  return result;
}

std::optional<std::string> dateCreatedOf(const std::string& text) {
  std::optional<nlohmann::json> object = messageObject(text);
  if (!object) return std::nullopt;
  auto found = object->find("msgDateCreated");
  if (found == object->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::vector<SyncedMessage>> syncedMessages(const std::string& text) {
  std::optional<nlohmann::json> object = messageObject(text);
  if (!object) return std::nullopt;
  std::vector<SyncedMessage> messages;
  auto list = object->find("messages");
  // An object without a "messages" array gives an empty list, which callers can tell from the
  // absent result for text that is not an object.
  if (list == object->end() || !list->is_array()) return messages;
  for (const nlohmann::json& element : *list) {
    if (!element.is_object()) continue;
    // The content is serialised again with an indent of two, so it is not the received text byte
    // for byte. The replace handler substitutes invalid UTF-8 where the default one would throw.
    messages.push_back({unsignedMember(element, "version"),
                        element.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)});
  }
  return messages;
}

std::vector<uint64_t> firstRun(const std::vector<uint64_t>& missing) {
  std::vector<uint64_t> run;
  for (uint64_t version : missing) {
    // For {5, 6, 8, 9} the 8 is greater than 6 + 1 and ends the run at {5, 6}. The input must be
    // ascending, since only a step upwards of more than one is noticed.
    if (!run.empty() && version > run.back() + 1) break;
    run.push_back(version);
  }
  return run;
}

std::string versionListText(const std::vector<uint64_t>& versions) {
  std::string text;
  for (uint64_t version : versions) {
    if (!text.empty()) text += ',';
    text += std::to_string(version);
  }
  return text;
}

std::optional<std::string> base64Text(const std::string& base64) {
  std::optional<std::string> bytes = platform::Base64::decode(base64);
  if (!bytes || !isValidUtf8(*bytes)) return std::nullopt;
  return bytes;
}

// Walks the text one character at a time: the lead byte gives the number of continuation bytes and
// the first bits of the code point, and each continuation byte adds six more.
bool isValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      code = lead & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the character's last byte, so a sequence cut off by the end of the
    // text is refused before it is read.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Indexed by the number of continuation bytes: the smallest code point that needs that length.
    // The bytes C0 AF give 0x2F, below 0x80, and are refused as overlong; surrogates and values
    // above 0x10FFFF fail in the same test.
    static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace MessageDecoders
