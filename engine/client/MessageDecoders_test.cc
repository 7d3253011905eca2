// The receive path's decoders: message kinds, file addresses, sync answers, delete notices and
// malformed input.
#include "engine/client/MessageDecoders.h"

#include <gtest/gtest.h>

#include "engine/client/ECMessage.h"
#include "engine/client/ECMessageNotifyMsg.h"
#include "platform/foundation/Base64.h"

namespace {

using Kind = MessageDecoders::Delivery::Kind;

// Decodes with version 7 and a fixed file host, which the expected ids and addresses below rely
// on. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value; after a failure an empty object is decoded, so the test goes on.
MessageDecoders::Delivery decodeText(const std::string& text, bool voip = true) {
  std::optional<nlohmann::json> object = MessageDecoders::messageObject(text);
  EXPECT_TRUE(object) << text;
  return MessageDecoders::decode(object.value_or(nlohmann::json::object()),
                                 {7, "10.0.0.9:8090", voip});
}

TEST(MessageDecoders, KindsBecomeTheirBodies) {
  struct Case {
    const char* json;
    Kind kind;
    int64_t bodyType;
  };
  // Types 6 and 7 share one body type and differ only in the compression flag, which is checked
  // with the file addresses. The last two rows each leave out one of the two fields a command
  // needs.
  const Case cases[] = {
      {R"({"msgType":1,"msgContent":"hi"})", Kind::kMessage, kECMessageBodyText},
      {R"({"msgType":2})", Kind::kMessage, kECMessageBodyVoice},
      {R"({"msgType":3})", Kind::kMessage, kECMessageBodyVideo},
      {R"({"msgType":4})", Kind::kMessage, kECMessageBodyImage},
      {R"({"msgType":6})", Kind::kMessage, kECMessageBodyFile},
      {R"({"msgType":7})", Kind::kMessage, kECMessageBodyFile},
      {R"({"msgType":10,"msgContent":"call"})", Kind::kMessage, kECMessageBodyCall},
      {R"({"msgType":5})", Kind::kNothing, 0},
      {R"({"msgType":8})", Kind::kNothing, 0},
      {R"({})", Kind::kNothing, 0},
      {R"({"msgType":1,"mcmEvent":53})", Kind::kDeskMessage, kECMessageBodyText},
      {R"({"msgType":1,"mcmEvent":3})", Kind::kMessage, kECMessageBodyText},
      {R"({"msgType":9,"msgSender":"a","msgDomain":"e30="})", Kind::kGroupNotice, 0},
      {R"({"msgType":21,"msgSender":"a","msgDomain":"e30="})", Kind::kDeleteNotice, 0},
      {R"({"msgType":21,"msgDomain":"e30="})", Kind::kNothing, 0},
      {R"({"msgType":9,"msgSender":"a"})", Kind::kNothing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    MessageDecoders::Delivery delivery = decodeText(c.json);
    EXPECT_EQ(delivery.kind, c.kind);
    // Commands and dropped messages carry no message, so the 0 in their rows is a filler that is
    // not compared.
    if (delivery.message) {
      EXPECT_EQ(delivery.message->bodyType(), c.bodyType);
    }
  }
  // The same type gave a call body in the table; only the switched-off flag changes the outcome.
  EXPECT_EQ(decodeText(R"({"msgType":10})", /*voip=*/false).kind, Kind::kNothing);
}

TEST(MessageDecoders, FileAddressesAndThumbnails) {
  struct Case {
    const char* json;
    std::string remote;
    std::string thumbnail;
  };
  // The first two rows show an image with and without the suffix. Only the first has a thumbnail,
  // whereas the plain video address in the third row gets one by derivation.
  const Case cases[] = {
      {R"({"msgType":4,"msgFileUrl":"/f/p.jpg_thum"})", "http://10.0.0.9:8090/f/p.jpg",
       "http://10.0.0.9:8090/f/p.jpg_thum"},
      {R"({"msgType":4,"msgFileUrl":"/f/p.jpg"})", "http://10.0.0.9:8090/f/p.jpg", ""},
      {R"({"msgType":3,"msgFileUrl":"/f/v.mp4"})", "http://10.0.0.9:8090/f/v.mp4",
       "http://10.0.0.9:8090/f/v.mp4_thum"},
      {R"({"msgType":3,"msgFileUrl":"http://h/v.mp4_thum"})", "http://h/v.mp4",
       "http://h/v.mp4_thum"},
      {R"({"msgType":2,"msgFileUrl":"http://h/a.amr"})", "http://h/a.amr", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    MessageDecoders::Delivery delivery = decodeText(c.json);
    ASSERT_TRUE(delivery.message);
    auto* file = dynamic_cast<ECFileMessageBody*>(delivery.message->messageBody.get());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->remotePath, c.remote);
    // The cast gives null for a voice body, which has no thumbnail field, and the row then expects
    // an empty text.
    auto* withThumbnail = dynamic_cast<ECThumbnailMessageBody*>(file);
    EXPECT_EQ(withThumbnail ? withThumbnail->thumbnailRemotePath : "", c.thumbnail);
  }
  MessageDecoders::Delivery uncompressed =
      decodeText(R"({"msgType":7,"msgFileName":"../../etc/passwd","msgFileSize":"12x"})");
  auto& file = static_cast<ECFileMessageBody&>(*uncompressed.message->messageBody);
  EXPECT_FALSE(file.isCompress);
  EXPECT_EQ(file.displayName, "../../etc/passwd");  // the sender's text; never a local path
  EXPECT_TRUE(file.localPath.empty());
  // The size comes as text and is read up to the first character that is not a digit, so "12x"
  // gives 12.
  EXPECT_EQ(file.fileLength, 12);
}

TEST(MessageDecoders, TheMessagesFields) {
  // The user data is itself JSON, put in as Base64. That alphabet has no quotes or backslashes, so
  // it can be joined into the outer literal without escaping.
  MessageDecoders::Delivery delivery = decodeText(
      R"({"msgType":10,"msgSender":"1002","msgReceiver":"1001","msgContent":"missed","msgDateCreated":"1700","msgDomain":")" +
      platform::Base64::encode(R"({"callType":2})") + R"("})");
  const ECMessage& message = *delivery.message;
  // The 7 is the version that decodeText passes in the context.
  EXPECT_EQ(message.messageId, "1700|7");
  EXPECT_EQ(message.timestamp, "1700");
  // The receiver is not a group id, so the session is named after the sender.
  EXPECT_EQ(message.sessionId, "1002");
  EXPECT_FALSE(message.isGroup);
  EXPECT_TRUE(message.userData.empty());  // a call record's user data is its call type
  EXPECT_EQ(static_cast<ECCallMessageBody&>(*message.messageBody).calltype, 2);
  EXPECT_EQ(static_cast<ECCallMessageBody&>(*message.messageBody).callText, "missed");

  // User data that is not Base64 of UTF-8 is none.
  for (const std::string& domain : {std::string("%%%"), platform::Base64::encode("\xff\xfe")}) {
    // "%%%" fails as Base64, while the bytes FF FE encode properly and fail as UTF-8. In both
    // cases a message must still arrive, since the result is dereferenced.
    EXPECT_TRUE(
        decodeText(R"({"msgType":1,"msgDomain":")" + domain + R"("})").message->userData.empty());
  }
}

TEST(MessageDecoders, MalformedTextsDecodeToNothing) {
  // "[1,2]", "\"text\"" and "null" are valid JSON but not objects, so they are refused just like
  // the broken texts.
  for (const char* text : {"", "[1,2]", "{", "\"text\"", "null", "{\"version\":}"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(MessageDecoders::messageObject(text));
    EXPECT_FALSE(MessageDecoders::syncedMessages(text));
    EXPECT_FALSE(MessageDecoders::dateCreatedOf(text));
  }
  // Wrong member types read as missing.
  MessageDecoders::Delivery delivery =
      decodeText(R"({"msgType":"1","msgSender":5,"msgContent":[1],"msgFileUrl":{}})");
  // The quoted "1" still counts as type 1, while the numeric sender reads as empty.
  EXPECT_EQ(delivery.kind, Kind::kMessage);
  EXPECT_EQ(delivery.message->from, "");
  std::optional<std::vector<MessageDecoders::SyncedMessage>> synced =
      MessageDecoders::syncedMessages(R"({"messages":[{"version":5,"msgContent":"a"},7,"x",{}]})");
  ASSERT_TRUE(synced);
  // The elements 7 and "x" are skipped, but the empty object stays and gets version 0.
  ASSERT_EQ(synced->size(), 2u);
  EXPECT_EQ((*synced)[0].version, 5u);
  EXPECT_EQ((*synced)[1].version, 0u);
  // Here the list is present and empty, unlike the absent result for the malformed texts above.
  EXPECT_TRUE(MessageDecoders::syncedMessages(R"({"messages":3})")->empty());
}

TEST(MessageDecoders, DeleteNoticesDecodeFromSingleQuotedJson) {
  auto notice = [](const std::string& userdata) {
    return MessageDecoders::deleteNotice({"1002", userdata, "t1"});
  };
  std::shared_ptr<ECMessageDeleteNotifyMsg> decoded =
      notice(platform::Base64::encode("{'msgid':'m1'}"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->messageId, "m1");
  EXPECT_EQ(decoded->sender, "1002");
  EXPECT_EQ(decoded->dateCreated, "t1");
  // An object without "msgid" still makes a notice, with an empty message id.
  EXPECT_EQ(notice(platform::Base64::encode("{}"))->messageId, "");
  EXPECT_FALSE(notice("not base64"));
  // The text passes the Base64 and UTF-8 steps and fails only as JSON; in the next check 0x28 is
  // not a continuation byte after the lead C3, so the UTF-8 step refuses it.
  EXPECT_FALSE(notice(platform::Base64::encode("not json")));
  EXPECT_FALSE(notice(platform::Base64::encode("\xc3\x28")));
}

TEST(MessageDecoders, SyncRunsAreTheConsecutiveStart) {
  // 8 does not follow 6 directly, so it and the 9 behind it are left for a later run.
  EXPECT_EQ(MessageDecoders::firstRun({5, 6, 8, 9}), (std::vector<uint64_t>{5, 6}));
  EXPECT_EQ(MessageDecoders::firstRun({}), std::vector<uint64_t>{});
  EXPECT_EQ(MessageDecoders::versionListText({5, 6, 7}), "5,6,7");
}

TEST(MessageDecoders, Utf8Validity) {
  // Mixes characters of one, three and four bytes.
  EXPECT_TRUE(MessageDecoders::isValidUtf8("plain 中文 \xF0\x9F\x98\x80"));
  // In order: a continuation byte with no lead, an overlong form of 0x2F, the surrogate 0xD800,
  // the value 0x110000 just past the last code point, and a three-byte character cut after two
  // bytes.
  for (const char* bad : {"\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8"}) {
    EXPECT_FALSE(MessageDecoders::isValidUtf8(bad)) << bad;
  }
}

}  // namespace
