#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

class ECMessage;
class ECMessageDeleteNotifyMsg;

// The decoders of the receive path: a pushed or synced message's JSON text into what it
// delivers, a sync answer into its messages, a delete notice's user data into the notice, and
// the sync request's text. Any text may come in: what does not decode gives nothing. Pure; any
// thread.
namespace MessageDecoders {

// The JSON object of a message text; none when the text is not one.
std::optional<nlohmann::json> messageObject(const std::string& text);

// The group command (kind 9) and the delete notice (kind 21): who sent it, its user data (Base64)
// and its creation time.
struct CommandNotice {
  std::string sender;
  std::string userdata;
  std::string msgDateCreated;
};

// What one stored message delivers.
struct Delivery {
  enum class Kind {
    kNothing,       // a kind without a body, or a command without sender or user data
    kMessage,       // to onReceiveMessage (onReceiveOfflineMessage while catching up)
    kDeskMessage,   // to onReceiveDeskMessage (desk event 53)
    kGroupNotice,   // kind 9
    kDeleteNotice,  // kind 21
  };
  Kind kind = Kind::kNothing;
  std::shared_ptr<ECMessage> message;
  CommandNotice notice;
};

struct Context {
  uint64_t version = 0;     // the message's version (its row in the version table)
  std::string lvsAddress;   // "host:port" for file addresses without "http://"
  bool voipEnabled = true;  // call records (kind 10) only when calls are built in
};

// The delivery of one decoded message object.
Delivery decode(const nlohmann::json& object, const Context& context);

// The delete notice of kind 21's user data: Base64 of UTF-8 JSON written with single quotes;
// none when it does not decode.
std::shared_ptr<ECMessageDeleteNotifyMsg> deleteNotice(const CommandNotice& notice);

// "msgDateCreated" of a message text; none when the text is not JSON or has none.
std::optional<std::string> dateCreatedOf(const std::string& text);

// The elements of a sync answer's "messages": each version with the element's text; none when the
// text is not a JSON object. Elements that are not objects are left out.
struct SyncedMessage {
  uint64_t version = 0;
  std::string content;
};
std::optional<std::vector<SyncedMessage>> syncedMessages(const std::string& text);

// The consecutive run at the start of `missing` (ascending), and its request text "5,6,7".
std::vector<uint64_t> firstRun(const std::vector<uint64_t>& missing);
std::string versionListText(const std::vector<uint64_t>& versions);

// Base64 text of UTF-8 as text; none when either step fails.
std::optional<std::string> base64Text(const std::string& base64);
bool isValidUtf8(const std::string& text);

}  // namespace MessageDecoders
