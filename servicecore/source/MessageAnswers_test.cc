/*
 * Calls the message handlers directly on the manager of a recording test core and reads back what
 * reached the event table. A test fills a protobuf body, wraps it with push() or answer(), hands
 * the envelope to a handler and checks the returned code and the recorded event: its slot, its
 * values joined by commas and its optional text. Answers carry the number 3, which comes back as
 * the first value; pushes carry none. last() shows the newest event, so the checks on one call
 * must precede the next call that reports.
 */
#include "servicecore/source/MessageAnswers.h"

#include <gtest/gtest.h>

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/MCMEventData.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsgNotify.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsgResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/SipMessageCmdData.pb.h"
#include "servicecore/source/testsupport/AnswerTestCore.h"
#include "servicecore/source/testsupport/ZlibText.h"

// Covers the message pushes (enciphered or not, compressed, for another account, without a
// version), the desk and meeting pushes, the sync and history answers with their inflate and
// parse failures, and the result-only send and delete answers. The texts' members are
// ResponseJson's tests.

namespace {

using Event = RecordingCoreCallbacks::Event;

// GoogleTest builds a new fixture for every test, so reports() counts from zero in each one.
class MessageAnswersTest : public ::testing::Test {
 protected:
  // Sets the account before the test body runs, because onPushMessage compares the receiver with
  // it: 1002 is the user's own account below and 1003 a foreign one.
  void SetUp() override {
    SavedLogin saved;
    saved.userName = "1002";
    test_.manager().setSavedLogin(saved);
  }
  ECserviceManage& manager() { return test_.manager(); }
  static MsgLiteInner push(uint32_t type, const google::protobuf::MessageLite& body,
                           bool encipher = false, uint32_t code = 200) {
    return AnswerTestCore::envelope(type, std::nullopt, code, &body, encipher);
  }
  // The body is a pointer because a refused request or a result-only answer has none.
  static MsgLiteInner answer(uint32_t type, uint32_t code,
                             const google::protobuf::MessageLite* body = nullptr,
                             bool encipher = false) {
    return AnswerTestCore::envelope(type, 3, code, body, encipher);
  }
  size_t reports() { return test_.recorder.events().size(); }
  // Needs at least one recorded event, as back() of an empty list is undefined.
  Event last() { return test_.recorder.events().back(); }

  AnswerTestCore test_;
};

// The body is enciphered as a whole, and inside it the content is compressed, so the handler has
// to undo both layers in that order. The announced length 300 is that of the plain text, not of
// the compressed bytes.
TEST_F(MessageAnswersTest, PushedMessageArrivesDecipheredAndInflated) {
  const std::string text(300, 'm');
  PushMsgInner message;
  message.set_version(12);
  message.set_msgcontent(ZlibCompressed(text));
  message.set_msgcompresslen(300);
  message.set_msgsender("1001");
  message.set_msgreceiver("1002");
  EXPECT_EQ(onPushMessage(manager(), push(kMsgTypePushMsg, message, /*encipher=*/true)), 200);
  EXPECT_EQ(last().slot, 46);
  EXPECT_EQ(last().values, "12");
  EXPECT_NE(last().text->find("\"msgContent\":\t\"" + text + "\""), std::string::npos);

  message.set_msgreceiver("g-group-1");  // a group message names the group
  // A new version tells this report from the first: had the group message been dropped, last()
  // would still show 12.
  message.set_version(13);
  onPushMessage(manager(), push(kMsgTypePushMsg, message));
  EXPECT_EQ(last().values, "13");
}

// Four envelopes, each with one reason to be dropped: a foreign receiver, no version, a code other
// than 200, and a body that cannot be deciphered.
TEST_F(MessageAnswersTest, PushesThatAreNotReportedLeaveNoTrace) {
  PushMsgInner forOther;
  forOther.set_version(5);
  forOther.set_msgreceiver("1003");
  PushMsgInner withoutVersion;
  withoutVersion.set_msgreceiver("1002");
  PushMsgInner fine;
  fine.set_version(6);
  MsgLiteInner cutShort = push(kMsgTypePushMsg, fine, /*encipher=*/true);
  // Claims one byte more than the envelope carries, so the length cannot be met.
  cutShort.set_protoencrypt(cutShort.protodata().size() + 1);
  const MsgLiteInner cases[] = {
      push(kMsgTypePushMsg, forOther),
      push(kMsgTypePushMsg, withoutVersion),
      push(kMsgTypePushMsg, fine, false, /*code=*/100),
      cutShort,
  };
  for (const MsgLiteInner& envelope : cases) onPushMessage(manager(), envelope);
  EXPECT_EQ(reports(), 0u);
  // Silent towards the application, yet the caller still learns of the bad body from the returned
  // code.
  EXPECT_EQ(onPushMessage(manager(), cutShort), kErrServiceManageProtoData);
}

// A notice without a version is still reported, with 0, whereas onPushMessage drops a message that
// lacks one.
TEST_F(MessageAnswersTest, VersionNoticeReportsItsVersionOrZero) {
  PushMsgNotifyInner notice;
  notice.set_version(40);
  onPushMessageVer(manager(), push(kMsgTypePushMsgNotify, notice, /*encipher=*/true));
  onPushMessageVer(manager(), push(kMsgTypePushMsgNotify, PushMsgNotifyInner()));
  const std::vector<Event> versions = test_.recorder.eventsOf(47);
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].values, "40");
  EXPECT_EQ(versions[1].values, "0");
}

// One entry that does not inflate must not cost the client the others: the text holds both
// messages, the bad one with its raw content, and only the code tells of the failure.
TEST_F(MessageAnswersTest, SyncAnswerReportsEveryMessageAndItsFailures) {
  SyncMsgRespInner body;
  InstantMessage* good = body.add_syncmessages();
  good->set_version(1);
  good->set_msgcontent("one");
  InstantMessage* bad = body.add_syncmessages();
  bad->set_version(2);
  bad->set_msgcontent("not zlib");
  // A length other than 0 marks the content as compressed, so these 8 plain bytes go to zlib and
  // fail there.
  bad->set_msgcompresslen(8);
  EXPECT_EQ(onAsynSyncMessage(manager(), answer(kMsgTypeSyncMsg, 200, &body, true)),
            kErrServiceManageUncompress);
  EXPECT_EQ(last().slot, 7);
  EXPECT_EQ(last().values, "3,171142");
  EXPECT_NE(last().text->find("\"one\""), std::string::npos);
  EXPECT_NE(last().text->find("\"not zlib\""), std::string::npos);

  struct Case {
    const char* what;
    MsgLiteInner envelope;
    std::string values;
  };
  MsgLiteInner broken = answer(kMsgTypeSyncMsg, 200);
  broken.set_protodata("\x03\x0a");
  const Case cases[] = {
      {"no messages", answer(kMsgTypeSyncMsg, 200, &SyncMsgRespInner::default_instance()), "3,200"},
      {"refused", answer(kMsgTypeSyncMsg, 560002), "3,560002"},
      {"body that does not parse", broken, "3,171132"},
  };
  // Without messages to hand up the text is absent, not empty, and the second value alone tells
  // success from failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    onAsynSyncMessage(manager(), c.envelope);
    EXPECT_EQ(last().values, c.values);
    EXPECT_FALSE(last().text);
  }

  // The same body through the history handler gives the same code, but in slot 8 instead of 7.
  onAsynGetHistoryMessage(manager(), answer(kMsgTypeHistoryMsg, 200, &body, true));
  EXPECT_EQ(last().slot, 8);
  EXPECT_EQ(last().values, "3,171142");
}

// The event number picks the slot: 53 goes to slot 44 with the version 8 as its value, 7 goes to
// slot 45 with the event number itself. A desk message without an entry yields 0 and no report.
TEST_F(MessageAnswersTest, DeskPushesReportMessagesAndCommands) {
  MCMDataInner desk;
  desk.set_mcmevent(53);
  desk.set_version(8);
  desk.set_osunityaccount("desk");
  EXPECT_EQ(onPushMcmMessage(manager(), push(kMsgTypeMCMData, desk)), 0);  // no entry
  EXPECT_EQ(reports(), 0u);
  MSGDataInner* entry = desk.add_msgdata();
  entry->set_msgtype(1);
  entry->set_msgcontent("hello");
  EXPECT_EQ(onPushMcmMessage(manager(), push(kMsgTypeMCMData, desk, true)), 200);
  EXPECT_EQ(last().slot, 44);
  EXPECT_EQ(last().values, "8");

  desk.set_mcmevent(7);
  onPushMcmMessage(manager(), push(kMsgTypeMCMData, desk));
  EXPECT_EQ(last().slot, 45);
  EXPECT_EQ(last().values, "7");

  MsgLiteInner incomplete = push(kMsgTypeMCMData, desk);
  incomplete.set_protodata(std::string("\x02\x10\x01", 3));  // no event: a required field
  EXPECT_EQ(onPushMcmMessage(manager(), incomplete), kErrServiceManageProtoData);
  // Still the two reports from above, so the incomplete push added none.
  EXPECT_EQ(reports(), 2u);
}

TEST_F(MessageAnswersTest, MeetingNoticeIsReportedWithItsVar) {
  SipMessageCmdDataInner notice;
  notice.set_var(902);
  notice.set_roomid("room");
  EXPECT_EQ(onSipMessageCmdData(manager(), push(kMsgTypeSipMessageCmdData, notice)), 200);
  EXPECT_EQ(last().slot, 30);
  EXPECT_EQ(last().values, "902");
}

// These handlers pass the envelope's code through, be it 200, 171137 or 100, and bytes in the body
// do not change it.
TEST_F(MessageAnswersTest, SendAndDeleteResultsPassTheirCodeOn) {
  MsgLiteInner withBody = answer(kMsgTypeSendMsg, 200);
  withBody.set_protodata("ignored");
  EXPECT_EQ(onAsyncSendMessage(manager(), withBody), 200);
  EXPECT_EQ(last().slot, 9);
  EXPECT_EQ(onAsynSendMcmMessage(manager(), answer(kMsgTypeMCMData, 171137)), 171137);
  EXPECT_EQ(last().slot, 10);
  EXPECT_EQ(last().values, "3,171137");
  EXPECT_EQ(onAsynDeleteReadMessage(manager(), answer(kMsgTypeDeleteReadMsg, 100)), 100);
  EXPECT_EQ(last().slot, 42);
  EXPECT_EQ(last().values, "3,100");
}

}  // namespace
