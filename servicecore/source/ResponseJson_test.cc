/*
 * Checks the JSON texts built from the server's protobuf answers and pushes: which members appear,
 * in what order, and what the log form hides. Each test fills a message, passes it to one builder
 * and compares the result, mostly through members(), which flattens a JSON object into "key=value"
 * strings. Order is part of each such comparison, so moving a member in a builder breaks its test
 * even when the values still agree. The returned report carries two texts, and the tests read text
 * for the content and logText for the masking.
 */
#include "servicecore/source/ResponseJson.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "servicecore/source/ECprotobuf/login/GetUserStateResp.pb.h"
#include "servicecore/source/ECprotobuf/login/MCMEventData.pb.h"
#include "servicecore/source/ECprotobuf/login/PersonInfoResp.pb.h"
#include "servicecore/source/ECprotobuf/login/PublishPresenceResp.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsgResp.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuthResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/SipMessageCmdData.pb.h"
#include "servicecore/source/testsupport/ZlibText.h"

namespace {

// The members of a JSON object as "key=value" in order (nested objects and arrays by key only).
std::vector<std::string> members(const std::string& text, const char* arrayKey = nullptr,
                                 int index = 0) {
  // Values are copied into std::string before the tree is deleted, so nothing in the result points
  // into cJSON memory. Text that does not parse fails the expectation but does not stop the
  // function: the loop finds no object and the list comes back empty.
  std::vector<std::string> out;
  cJSON* root = cJSON_Parse(text.c_str());
  EXPECT_NE(root, nullptr) << text;
  cJSON* object = root;
  // With arrayKey set, the object listed is the element at index of that array. A missing key or
  // an index past the end gives a null object and so an empty list, which then fails the caller's
  // comparison.
  if (arrayKey) object = cJSON_GetArrayItem(cJSON_GetObjectItem(root, arrayKey), index);
  for (cJSON* item = object ? object->child : nullptr; item; item = item->next) {
    std::string value;
    if (cJSON_IsString(item)) value = item->valuestring;
    // The cast drops a fraction, so 2.5 would be listed as 2; the numbers compared in these tests
    // are whole.
    if (cJSON_IsNumber(item)) value = std::to_string(static_cast<long long>(item->valuedouble));
    out.push_back(std::string(item->string) + "=" + value);
  }
  cJSON_Delete(root);
  return out;
}

using Members = std::vector<std::string>;

// Presence decides, not value: authState set to 0 is still written, while an answer with no fields
// set prints as an empty object.
TEST(ResponseJson, AuthResultHasOnlyThePresentFieldsInOrder) {
  UserAuthRespInner answer;
  answer.set_authstate(0);
  EXPECT_EQ(members(AuthResultJson(answer).text), Members({"authState=0"}));
  EXPECT_EQ(AuthResultJson(UserAuthRespInner()).text, "{\n}");

  // The setters run in a different order from the expected list, which shows that the order comes
  // from the builder and not from the calls here.
  answer.set_offlinecall(1);
  answer.set_authtoken("tok");
  answer.set_updatedesc("desc");
  answer.set_historyver(3);
  answer.set_updatemode(2);
  answer.set_softversion("5.0");
  answer.set_pversion(7);
  answer.set_appledevicetoken(1);
  answer.set_collect(4);
  answer.set_version(12);
  answer.set_connectorid("c1");
  answer.set_kickofftext("bye");
  answer.mutable_configparams()->set_lots(5);  // not a member
  EXPECT_EQ(members(AuthResultJson(answer).text),
            Members({"authState=0", "kickoffText=bye", "connectorId=c1", "version=12", "collect=4",
                     "apple=1", "pversion=7", "softVersion=5.0", "updateMode=2", "updatedesc=desc",
                     "historyver=3", "offlinecall=1", "linkid=tok"}));
  // The link id is a relogin credential: never in a log.
  const std::string log = AuthResultJson(answer).logText;
  // The value must be gone while its key stays, so that a log still shows that a link id was
  // received.
  EXPECT_EQ(log.find("tok"), std::string::npos);
  EXPECT_NE(log.find("linkid"), std::string::npos);
}

TEST(ResponseJson, AnyTextHasALogFormWithoutSecrets) {
  // The two secrets are treated differently: linkid must lose its value, while msgContent is
  // replaced by its size, so "hi" becomes <2 bytes>.
  const std::string logged =
      JsonTextForLog("{\"authState\":0,\"linkid\":\"secret-token\",\"msgContent\":\"hi\"}");
  EXPECT_EQ(logged.find("secret-token"), std::string::npos);
  EXPECT_NE(logged.find("<2 bytes>"), std::string::npos);
  // Text that is not JSON cannot be masked member by member, so the whole of it is reduced to its
  // length, here 24 characters. A null pointer gives an empty string.
  EXPECT_EQ(JsonTextForLog("not json, maybe a secret"), "<24 bytes>");
  EXPECT_EQ(JsonTextForLog(nullptr), "");
}

// Without an auth state there is no result at all, even though the kick-off text is set. Once the
// state is there, just these two members are written and the connector id is left out.
TEST(ResponseJson, KickOffTextNeedsAnAuthState) {
  UserAuthRespInner push;
  push.set_kickofftext("elsewhere");
  EXPECT_FALSE(KickOffJson(push));
  push.set_authstate(1);
  push.set_connectorid("ignored");
  EXPECT_EQ(members(KickOffJson(push)->text), Members({"authState=1", "kickoffText=elsewhere"}));
}

// Three small builders. The first two repeat the order check with setters called in another order;
// presence gives no result for an empty friend list, and otherwise one array element per friend
// holding just the fields set on it.
TEST(ResponseJson, ProfileStateAndPresence) {
  PersonInfoRespInner person;
  person.set_version(9);
  person.set_sign("s");
  person.set_nickname("n");
  EXPECT_EQ(members(PersonInfoJson(person).text), Members({"nickname=n", "sign=s", "version=9"}));

  GetUserStateRespInner state;
  state.set_state(1);
  state.set_useracc("1002");
  EXPECT_EQ(members(UserStateJson(state).text), Members({"useracc=1002", "state=1"}));

  PublishPresenceRespInner presence;
  EXPECT_FALSE(PresenceJson(presence));
  Friend* first = presence.add_friend_();
  first->set_useracc("a");
  first->set_subtype(2);
  presence.add_friend_()->set_nickname("b");
  const std::string text = PresenceJson(presence)->text;
  EXPECT_EQ(members(text, "friends", 0), Members({"useracc=a", "subType=2"}));
  EXPECT_EQ(members(text, "friends", 1), Members({"nickName=b"}));
}

// The table covers how the message kind decides the form of the user data: the bytes "abc" stay as
// they are for kind 9 and become the Base64 text YWJj for kind 1. With no kind set, the result is
// the same as for kind 1.
TEST(ResponseJson, PushedMessageContentAndUserData) {
  struct Case {
    const char* what;
    bool hasType;
    uint32_t type;
    Members expected;
  };
  const Case cases[] = {
      {"group notice keeps its user data",
       true,
       9,
       {"version=5", "msgContent=hi", "msgDomain=abc", "msgSender=1001", "msgType=9"}},
      {"text kind is Base64-encoded",
       true,
       1,
       {"version=5", "msgContent=hi", "msgDomain=YWJj", "msgSender=1001", "msgType=1"}},
      {"no kind: Base64 and kind 1",
       false,
       0,
       {"version=5", "msgContent=hi", "msgDomain=YWJj", "msgSender=1001", "msgType=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PushMsgInner message;
    message.set_version(5);
    message.set_msgcontent("hi");
    message.set_msgdomain("abc");
    message.set_msgsender("1001");
    // Left unset for the last case, since a present type of 0 would not be the same input as an
    // absent one.
    if (c.hasType) message.set_msgtype(c.type);
    EXPECT_EQ(members(PushMessageJson(message).text), c.expected);
  }

  // msgcompresslen holds the length after inflating, 400 here, and its presence marks the content
  // as compressed. Index 1 is msgContent because version comes first.
  PushMsgInner compressed;
  compressed.set_version(6);
  compressed.set_msgcontent(ZlibCompressed(std::string(400, 'z')));
  compressed.set_msgcompresslen(400);
  EXPECT_EQ(members(PushMessageJson(compressed).text)[1], "msgContent=" + std::string(400, 'z'));
  // The content shows in the log by its length only.
  EXPECT_EQ(PushMessageJson(compressed).logText.find("zzz"), std::string::npos);
  // The size logged is that of the inflated text, 400, not that of the shorter compressed bytes.
  EXPECT_NE(PushMessageJson(compressed).logText.find("<400 bytes>"), std::string::npos);

  compressed.set_msgcompresslen(300);  // inflates to more than announced: the raw content stays
  const std::string raw = compressed.msgcontent();
  // The raw bytes go through a C string in cJSON, so they end at the first zero byte. The expected
  // value is cut at the same place; without a zero, find gives npos and substr keeps all of it.
  EXPECT_EQ(members(PushMessageJson(compressed).text)[1],
            "msgContent=" + raw.substr(0, raw.find('\0')));

  // msgContent and msgType are written even when absent, as an empty text and 1, while the absent
  // sender and user data leave no member behind.
  PushMsgInner empty;
  empty.set_version(1);
  EXPECT_EQ(members(PushMessageJson(empty).text),
            Members({"version=1", "msgContent=", "msgType=1"}));
}

// The middle message claims to be compressed but is not. It must keep its raw content and its
// place, the third must still be inflated, and the failure is reported through the flag alone.
TEST(ResponseJson, SyncAnswerKeepsEveryMessageWhenOneFailsToInflate) {
  SyncMsgRespInner answer;
  InstantMessage* first = answer.add_syncmessages();
  first->set_version(1);
  first->set_msgcontent("one");
  InstantMessage* second = answer.add_syncmessages();
  second->set_version(2);
  second->set_msgcontent("not zlib");
  second->set_msgcompresslen(50);
  InstantMessage* third = answer.add_syncmessages();
  third->set_msgcontent(ZlibCompressed("three"));
  third->set_msgcompresslen(5);
  third->set_mcmevent(53);
  third->set_msgtype(2);

  bool failed = false;
  const std::string text = SyncMessagesJson(answer, &failed).text;
  EXPECT_TRUE(failed);
  EXPECT_EQ(members(text), Members({"messages="}));
  EXPECT_EQ(members(text, "messages", 0),
            Members({"msgContent=one", "msgType=1", "mcmEvent=0", "version=1"}));
  EXPECT_EQ(members(text, "messages", 1),
            Members({"msgContent=not zlib", "msgType=1", "mcmEvent=0", "version=2"}));
  // No version was set on the third message, so it has no version member, whereas an mcmEvent that
  // was not set on the first two is written as 0.
  EXPECT_EQ(members(text, "messages", 2),
            Members({"msgContent=three", "msgType=2", "mcmEvent=53"}));
}

// The sender depends on the event: 53 takes the desk account and 4 the user account. Of several
// entries the first one supplies the content and type, and a version that was not set is written
// as 0.
TEST(ResponseJson, DeskMessagesAndCommands) {
  MCMDataInner push;
  push.set_mcmevent(53);
  push.set_osunityaccount("desk");
  push.set_useraccount("user");
  push.set_userphone("13812345678");
  EXPECT_FALSE(DeskMessageJson(push));  // a message event needs an entry
  MSGDataInner* entry = push.add_msgdata();
  entry->set_msgtype(1);
  entry->set_msgcontent("first");
  push.add_msgdata()->set_msgtype(2);
  EXPECT_EQ(members(DeskMessageJson(push)->text),
            Members({"version=0", "msgContent=first", "msgType=1", "msgSender=desk",
                     "userPhone=13812345678", "mcmEvent=53"}));
  // The log form keeps the last four digits of the phone number: eleven digits become seven stars
  // and 5678.
  EXPECT_NE(DeskMessageJson(push)->logText.find("*******5678"), std::string::npos);

  push.set_mcmevent(4);
  EXPECT_EQ(members(DeskMessageJson(push)->text)[3], "msgSender=user");

  // Event 7 is not a message event, so the command builder gives a result without any entry, where
  // the message builder would give none.
  push.set_mcmevent(7);
  push.clear_msgdata();
  EXPECT_FALSE(IsDeskMessageEvent(7));
  EXPECT_EQ(members(DeskCommandJson(push).text),
            Members({"event=7", "msgSender=desk", "userPhone=13812345678"}));
}

// The video state is written one higher than received, so 0 becomes 1, while var passes through
// unchanged.
TEST(ResponseJson, MeetingNoticeShiftsTheVideoState) {
  SipMessageCmdDataInner notice;
  notice.set_var(3);
  notice.set_videostate(0);
  notice.set_roomid("r1");
  EXPECT_EQ(members(MeetingNoticeJson(notice).text),
            Members({"var=3", "roomid=r1", "videostate=1"}));
}

}  // namespace
