/*
 * Drives the meeting manager through a recording fake core. A test calls a manager method, reads
 * the arguments the core received, then fires the matching callback with the recorded client
 * number or the call id and checks what the completion or delegate saw. ECShareData is a singleton
 * shared by the manager and the checks: its `runningType` must be 0 before a join can go out, so
 * tests that join repeatedly reset it or let a release free it. Create answers complete as soon as
 * they are delivered, while refusals and join results need the test clock moved by half a second.
 */
#include "engine/client/ECMeetingManagerImplement.h"

#include <gtest/gtest.h>

#include "engine/client/ECCreateMeetingParams.h"
#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECMeetingMember.h"
#include "engine/client/ECMeetingMessages.h"
#include "engine/client/ECMeetingRoom.h"
#include "engine/client/ECVoIPAccount.h"

// Covers the meeting manager against the fake core: the forms of each request and its refusals,
// the create answer (room numbers over 30 characters, autoJoin), joining (refusals, the caller
// data with and without the encoded password, completion from the call events, no call layer),
// leaving, the member listing's account prefix, and the meeting notices (dismissal of the running
// room and of another room, codes outside the ranges).

namespace {

using namespace std::chrono_literals;
using Text = std::optional<std::string>;

// Flattens the three kinds of meeting notice into one list of strings, so a single comparison
// checks kind, code and order of arrival together.
class MeetingDelegate : public RecordingDeviceDelegate {
 public:
  std::vector<std::string> notices;  // main thread
  void onReceiveInterphoneMeetingMsg(const std::shared_ptr<ECInterphoneMeetingMsg>& m) override {
    notices.push_back("interphone " + std::to_string(m->type));
  }
  void onReceiveMultiVoiceMeetingMsg(const std::shared_ptr<ECMultiVoiceMeetingMsg>& m) override {
    // Captures the guard at the moment of delivery, not afterwards. That is how a test can tell
    // that the line was freed before the application heard of the dismissal.
    notices.push_back("voice " + std::to_string(m->type) + " " + m->roomNo.value_or("") +
                      " running " + std::to_string(ECShareData::sharedInstance().runningType));
  }
  void onReceiveMultiVideoMeetingMsg(const std::shared_ptr<ECMultiVideoMeetingMsg>& m) override {
    notices.push_back("video " + std::to_string(m->type));
  }
};

// Starts from a device on the fake core and keeps the concrete manager, because tests reach beyond
// the interface to `userName`, `curCallingMeetingId` and the join overload with `isKey`.
class ECMeetingManagerTest : public FakeCoreDeviceTest {
 protected:
  void SetUp() override {
    FakeCoreDeviceTest::SetUp();
    started_ = device();
    started_->setDelegate(meetingDelegate_);
    meetings_ = started_->meetingManagerImp;
    ASSERT_TRUE(meetings_);
  }

  // Runs whatever falls due within the manager's delay. Checks placed before this call show that
  // nothing was reported early.
  void afterHalfASecond() { clock_.advanceAndRun(500ms); }
  // The manager finds its pending record by this number, so an answer has to be fired with it.
  // Only the latest call counts: read the number again after each new request. 0 means the
  // function was not called.
  unsigned int clientNoOf(const std::string& function) {
    std::optional<FakeCore::Call> call = core_.lastCall(function);
    return call ? call->clientNo : 0;
  }
  // Returns an empty list when the function was not called, so indexing the result is valid only
  // after a request that reached the core.
  std::vector<std::string> argumentsOf(const std::string& function) {
    std::optional<FakeCore::Call> call = core_.lastCall(function);
    return call ? call->arguments : std::vector<std::string>();
  }
  // A completion that notes "<code> <text>" into `seen`.
  ECMeetingManager::TextCompletion noting(std::vector<std::string>& seen) {
    // Holds `seen` by reference, so the list must outlive the completion. An absent text is
    // written as "(none)" and an empty one as nothing, which leaves two spaces before a
    // description: "170002  会议id为空" had an empty text, "170002 (none) 成员为空" had none.
    return [&seen](const ECError& error, const Text& text) {
      seen.push_back(std::to_string(error.errorCode) + " " + text.value_or("(none)") +
                     (error.errorCode == 200 || error.errorDescription.empty()
                          ? ""
                          : " " + error.errorDescription));
    };
  }
  uint64_t running() { return ECShareData::sharedInstance().runningType; }

  std::shared_ptr<ECDevice> started_;
  std::shared_ptr<MeetingDelegate> meetingDelegate_ = std::make_shared<MeetingDelegate>();
  std::shared_ptr<ECMeetingManagerImplement> meetings_;
};

// Type 0 and an unset voice mode are replaced by 1, and the replacement is written into the
// caller's own object as well as the request.
TEST_F(ECMeetingManagerTest, CreationWritesDefaultsAndSendsTheEncodedPassword) {
  core_.setResult("encrypt", 8);  // the fake core's cipher: the text's bytes, zero-padded
  auto params = std::make_shared<ECCreateMeetingParams>();
  params->meetingType = 0;
  params->meetingName = "room";
  params->meetingPwd = "pw";
  params->keywords = "k";
  params->square = 30;
  params->autoDelete = true;
  meetings_->createMultMeetingByType(params, nullptr);
  // The password "pw" becomes eight bytes, 70 77 and six zeros, whose Base64 form is the twelve
  // characters "cHcAAAAAAAA=". Index 4 is the voice mode.
  EXPECT_EQ(argumentsOf("createMultimediaMeeting"),
            (std::vector<std::string>{"1", "room", "cHcAAAAAAAA=", "k", "1", "30", "0", "1"}));
  EXPECT_EQ(params->meetingType, 1);
  EXPECT_EQ(params->voiceMod, 1);
  EXPECT_EQ(argumentsOf("encrypt")[2], ECMeetingManagerImplement::kDefaultPasswordKey);

  // An empty password travels as an empty field rather than as enciphered padding, and a voice
  // mode that is already set, here 3, is left alone.
  params->meetingPwd = "";
  params->voiceMod = 3;
  meetings_->createMultMeetingByType(params, nullptr);
  EXPECT_EQ(argumentsOf("createMultimediaMeeting")[2], "");
  EXPECT_EQ(argumentsOf("createMultimediaMeeting")[4], "3");

  std::vector<std::string> seen;
  params->meetingName = "";
  meetings_->createMultMeetingByType(params, noting(seen));
  afterHalfASecond();
  EXPECT_EQ(seen, std::vector<std::string>{"170002 (none) 会议名称为空"});
}

// A 40-character number is reported as 30 characters, and the full form is kept in
// `longMeetingDic` under the short one. Without that entry a later join with the short number
// could not reach the room.
TEST_F(ECMeetingManagerTest, ALongRoomNumberReachesTheApplicationShortened) {
  std::vector<std::string> seen;
  auto params = std::make_shared<ECCreateMeetingParams>();
  params->meetingName = "room";
  meetings_->createMultMeetingByType(params, noting(seen));
  const unsigned int clientNo = clientNoOf("createMultimediaMeeting");
  const std::string full(40, '8');
  fireAndDeliver([=](const ClientCallbackInterface& table) {
    table.onCreateMultimediaMeeting(clientNo, 200, full.c_str());
  });
  EXPECT_EQ(seen, std::vector<std::string>{"200 " + std::string(30, '8')});
  EXPECT_EQ(ECShareData::sharedInstance().longMeetingDic[std::string(30, '8')], full);

  // The short number is joined by calling the full one; the completion names the short one.
  meetings_->joinMeeting(std::string(30, '8'), 1, "", noting(seen));
  EXPECT_EQ(argumentsOf("makeCall"), (std::vector<std::string>{"0", full}));
  fireAndDeliver([](const ClientCallbackInterface& table) { table.onCallAnswered("callid-1"); });
  afterHalfASecond();
  EXPECT_EQ(seen.back(), "200 " + std::string(30, '8'));
}

// With `autoJoin` the creation's completion is passed on to the join, so the application hears
// once, when the call is answered, and not when the room is created.
TEST_F(ECMeetingManagerTest, AutoJoinTurnsTheCreationIntoAJoin) {
  core_.setResult("encrypt", 8);
  std::vector<std::string> seen;
  auto params = std::make_shared<ECCreateMeetingParams>();
  params->meetingName = "room";
  params->meetingType = 2;
  params->meetingPwd = "pw";
  params->autoJoin = true;
  meetings_->createMultMeetingByType(params, noting(seen));
  const unsigned int clientNo = clientNoOf("createMultimediaMeeting");
  fireAndDeliver([=](const ClientCallbackInterface& table) {
    table.onCreateMultimediaMeeting(clientNo, 200, "8001");
  });
  EXPECT_TRUE(seen.empty());
  // The creation's password is reused for the join in the same encoded form. The nickname is empty
  // because `userName` was not set.
  EXPECT_EQ(argumentsOf("setUserData"),
            (std::vector<std::string>{"2", "tel=;nickname=;confpwd=cHcAAAAAAAA="}));
  // Meeting type 2 is called with "1" here; types 1 and 3 in the other tests are called with "0".
  EXPECT_EQ(argumentsOf("makeCall"), (std::vector<std::string>{"1", "8001"}));
  // The guard is taken when the call is placed, before any answer, so a second join is already
  // refused while this one rings.
  EXPECT_EQ(running(), 2u);
  EXPECT_EQ(meetings_->curCallingMeetingId, "callid-1");
  fireAndDeliver([](const ClientCallbackInterface& table) {
    if (table.onCallAlerting) table.onCallAlerting("callid-1");  // ringing changes nothing
    table.onCallAnswered("callid-1");
  });
  EXPECT_EQ(argumentsOf("enableLoudsSpeaker"), std::vector<std::string>{"1"});
  EXPECT_TRUE(seen.empty());
  afterHalfASecond();
  EXPECT_EQ(seen, std::vector<std::string>{"200 8001"});
  EXPECT_EQ(running(), 2u);

  // Without a completion no record is kept: the answer starts nothing.
  meetings_->createMultMeetingByType(params, nullptr);
  const unsigned int unkept = clientNoOf("createMultimediaMeeting");
  fireAndDeliver([=](const ClientCallbackInterface& table) {
    table.onCreateMultimediaMeeting(unkept, 200, "8002");
  });
  // The single call is the one from the first creation.
  EXPECT_EQ(core_.callsOf("makeCall").size(), 1u);
}

TEST_F(ECMeetingManagerTest, JoinRefusalsAndTheCallerData) {
  std::vector<std::string> seen;
  meetings_->joinMeeting("", 1, "", noting(seen));
  ECShareData::sharedInstance().runningType = 1;
  meetings_->joinMeeting("8001", 1, "", noting(seen));
  afterHalfASecond();
  // The empty number is refused before the guard is looked at, and the busy refusal names the
  // room. The guard must still be 1 afterwards: a refused join must not free a line that something
  // else holds.
  EXPECT_EQ(seen, (std::vector<std::string>{"170002  会议id参数为空", "170486 8001 本地线路忙!"}));
  EXPECT_EQ(running(), 1u);
  EXPECT_TRUE(core_.callsOf("makeCall").empty());

  ECShareData::sharedInstance().runningType = 0;
  core_.setResult("encrypt", 8);
  meetings_->userName = "Ann";
  // The password is given but `isKey` is off, so `confpwd` stays empty.
  meetings_->joinMeeting("8001", 3, "pw", /*isKey=*/false, nullptr);
  EXPECT_EQ(argumentsOf("setUserData"),
            (std::vector<std::string>{"2", "tel=;nickname=Ann;confpwd="}));
  EXPECT_EQ(argumentsOf("makeCall"), (std::vector<std::string>{"0", "8001"}));

  // A call that cannot be placed: the join fails half a second later and nothing runs.
  ECShareData::sharedInstance().runningType = 0;
  core_.setResult("makeCall", 171003);
  seen.clear();
  meetings_->joinMeeting("8002", 2, "", noting(seen));
  // The guard is released at once although the failure is reported later, so the application can
  // join again from its completion.
  EXPECT_EQ(running(), 0u);
  EXPECT_TRUE(seen.empty());
  afterHalfASecond();
  EXPECT_EQ(seen, std::vector<std::string>{"171003 8002"});
}

// A release before the answer fails the join with the release's own code. A release after the
// answer must clean up too: in both cases the guard returns to 0 and the record under the call id
// is removed, otherwise later joins would be refused.
TEST_F(ECMeetingManagerTest, AFailedOrReleasedMeetingCallFreesTheLine) {
  std::vector<std::string> seen;
  meetings_->joinMeeting("8001", 1, "", noting(seen));
  fireAndDeliver(
      [](const ClientCallbackInterface& table) { table.onCallReleased("callid-1", 175404); });
  EXPECT_EQ(running(), 0u);
  afterHalfASecond();
  EXPECT_EQ(seen, std::vector<std::string>{"175404 8001"});
  EXPECT_FALSE(ECShareData::sharedInstance().getVoIPCallBackOfCallId("callid-1"));

  meetings_->joinMeeting("8001", 1, "", noting(seen));
  fireAndDeliver([](const ClientCallbackInterface& table) {
    table.onCallAnswered("callid-2");
    table.onCallReleased("callid-2", 0);
  });
  EXPECT_EQ(running(), 0u);
  EXPECT_FALSE(ECShareData::sharedInstance().getVoIPCallBackOfCallId("callid-2"));
}

// Leaving hangs up, turns the loudspeaker off and releases the video conference.
TEST_F(ECMeetingManagerTest, LeavingReleasesTheMeetingCall) {
  meetings_->joinMeeting("8001", 1, "", nullptr);
  ASSERT_EQ(running(), 2u);
  EXPECT_TRUE(meetings_->exitMeeting());
  EXPECT_EQ(running(), 0u);
  EXPECT_EQ(argumentsOf("releaseCall"), (std::vector<std::string>{"callid-1", "0"}));
  EXPECT_EQ(argumentsOf("enableLoudsSpeaker"), std::vector<std::string>{"0"});
  EXPECT_EQ(core_.callsOf("releaseVideoConference").size(), 1u);
  // The call id outlives the meeting, so a value here does not mean that a meeting is running. The
  // second exit places no further `releaseCall` in spite of it.
  EXPECT_EQ(meetings_->curCallingMeetingId, "callid-1");
  // Without a meeting it still releases the media and returns yes.
  EXPECT_TRUE(meetings_->exitMeeting());
  EXPECT_EQ(core_.callsOf("releaseCall").size(), 1u);
  EXPECT_EQ(core_.callsOf("releaseVideoConference").size(), 2u);
}

TEST_F(ECMeetingManagerTest, RequestFormsAndRefusals) {
  std::vector<std::string> seen;
  meetings_->inviteMembersJoinToVoiceMeeting("8001", true, {"139", "138"}, nullptr);
  EXPECT_EQ(argumentsOf("inviteJoinMultimediaMeeting"),
            (std::vector<std::string>{"8001", "1", "139,138", "2", "1", "1", "(null)"}));
  // The manager does not refuse an empty member list itself. The request goes to the core, and the
  // core's error code comes back with the meeting number as text.
  core_.setResult("inviteJoinMultimediaMeeting", 171130);  // as the core refuses an empty list
  meetings_->inviteMembersJoinMultiMediaMeeting("8001", false, {}, noting(seen));
  EXPECT_EQ(argumentsOf("inviteJoinMultimediaMeeting")[3], "0");
  meetings_->listAllMultMeetingsByMeetingType(1, std::nullopt, nullptr);
  // Missing keywords reach the core as a null pointer, which the fake records as "(null)",
  // distinct from an empty string.
  EXPECT_EQ(argumentsOf("queryMultimediaMeetings"), (std::vector<std::string>{"1", "(null)"}));
  meetings_->controlMicInInterphoneMeeting("70000001", nullptr);
  EXPECT_EQ(argumentsOf("controlInterphoneMic"), (std::vector<std::string>{"1", "70000001"}));
  meetings_->releaseMicInInterphoneMeeting("70000001", nullptr);
  EXPECT_EQ(argumentsOf("controlInterphoneMic"), (std::vector<std::string>{"0", "70000001"}));
  auto phone = std::make_shared<ECVoIPAccount>();
  phone->account = "139";
  meetings_->removeMemberFromMultMeetingByMeetingType(2, "8001", phone, nullptr);
  EXPECT_EQ(argumentsOf("deleteMemberMultimediaMeeting"),
            (std::vector<std::string>{"2", "8001", "139", "0"}));

  // Each call from here on lacks a required argument. One clock step delivers all the refusals, in
  // the order of the calls.
  meetings_->deleteMultMeetingByMeetingType(1, "", noting(seen));
  meetings_->publishSelfVideoFrameInVideoMeeting("", noting(seen));
  meetings_->cancelPublishSelfVideoFrameInVideoMeeting("", noting(seen));
  meetings_->inviteMembersJoinToVoiceMeeting("", false, {"a"}, noting(seen));
  meetings_->createInterphoneMeetingWithMembers({}, noting(seen));
  meetings_->controlMicInInterphoneMeeting("", noting(seen));
  std::string removed;
  meetings_->removeMemberFromMultMeetingByMeetingType(
      1, "8001", std::make_shared<ECVoIPAccount>(),
      [&](const ECError& error, const std::shared_ptr<ECVoIPAccount>& member) {
        removed = error.errorDescription + (member ? " member" : " (none)");
      });
  meetings_->queryMeetingMembersByMeetingType(
      1, "",
      [&](const ECError& error,
          const std::optional<std::vector<std::shared_ptr<ECMeetingMember>>>& members) {
        // Notes whether a list was passed at all: a refusal gives no list, not an empty one.
        seen.push_back(error.errorDescription + (members ? " list" : " (none)"));
      });
  afterHalfASecond();
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "171130 8001", "170002  会议id为空", "170002  会议id为空",
                      "170002  会议id为空", "170002  会议id为空", "170002 (none) 成员为空",
                      "170002 (none) 会议名称为空", "会议id参数为空 (none)"}));
  EXPECT_EQ(removed, "成员账号参数为空 (none)");
}

TEST_F(ECMeetingManagerTest, AMemberListingSetsTheAccountPrefixOnce) {
  // Begins with the prefix 123456 but has only nine characters, so it does not count as a full
  // account and the prefix is still set.
  started_->username = "123456789";
  std::optional<size_t> count;
  auto listing = [&] {
    meetings_->queryMeetingMembersByMeetingType(
        1, "8001",
        [&](const ECError&,
            const std::optional<std::vector<std::shared_ptr<ECMeetingMember>>>& members) {
          // 99 stands for a missing list, so it cannot be mistaken for an empty one.
          count = members ? members->size() : 99;
        });
    const unsigned int clientNo = clientNoOf("queryMeetingMembers");
    fireAndDeliver([=](const ClientCallbackInterface& table) {
      table.onQueryMeetingMembers(clientNo, 200,
                                  R"({"voipprefix":"123456","members":[{"member":"a"}]})");
    });
  };
  listing();
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(ECShareData::sharedInstance().appPrefix, "123456");
  EXPECT_EQ(argumentsOf("setVideoConferenceLocalNamePrefix"), std::vector<std::string>{"123456$"});
  listing();
  // The prefix kept from the first listing stops the second from setting it again.
  EXPECT_EQ(core_.callsOf("setVideoConferenceLocalNamePrefix").size(), 1u);

  // An account that carries the prefix in full needs none.
  ECShareData::sharedInstance().appPrefix = "";
  // Fourteen characters, the six of the prefix and eight more. `appPrefix` was cleared first, so
  // it is the account's form that prevents the call here, not a prefix already stored.
  started_->username = "12345600000001";
  listing();
  EXPECT_EQ(core_.callsOf("setVideoConferenceLocalNamePrefix").size(), 1u);
}

// A dismissal of room 9999 is passed to the delegate but leaves the guard and the loudspeaker
// alone; only one naming the joined room 8001 ends the meeting.
TEST_F(ECMeetingManagerTest, ADismissalEndsOnlyTheRunningRoom) {
  meetings_->joinMeeting("8001", 1, "", nullptr);
  fireAndDeliver([](const ClientCallbackInterface& table) {
    table.onReceiveMultimediaMeetingMessage(303, R"({"var":303,"chatroomid":"9999"})");
  });
  EXPECT_EQ(running(), 2u);
  EXPECT_TRUE(core_.callsOf("enableLoudsSpeaker").empty());
  fireAndDeliver([](const ClientCallbackInterface& table) {
    table.onReceiveMultimediaMeetingMessage(303, R"({"var":303,"chatroomid":"8001"})");
    // These codes lie just outside the ranges of the three notice kinds and must produce no
    // notice, even with a readable body.
    for (int code : {207, 300, 307, 600, 610}) {
      table.onReceiveMultimediaMeetingMessage(code, R"({"who":"a"})");
    }
    table.onReceiveMultimediaMeetingMessage(205, R"({"who":"a"})");
    // A body that is not JSON, or is empty, is dropped without a notice, and the 604 after it
    // still arrives.
    table.onReceiveMultimediaMeetingMessage(601, "not json");
    table.onReceiveMultimediaMeetingMessage(601, "");
    table.onReceiveMultimediaMeetingMessage(604, R"({"who":"a"})");
  });
  EXPECT_EQ(running(), 0u);
  EXPECT_EQ(argumentsOf("enableLoudsSpeaker"), std::vector<std::string>{"0"});
  // "running 0" in the second entry shows that the guard is cleared before the delegate is called,
  // so the application can join another room from inside the notice.
  EXPECT_EQ(meetingDelegate_->notices,
            (std::vector<std::string>{"voice 303 9999 running 2", "voice 303 8001 running 0",
                                      "interphone 205", "video 604"}));
}

// An intercom needs no `autoJoin`: a successful answer leads straight to a call to the new number,
// and the completion waits for that call.
TEST_F(ECMeetingManagerTest, ACreatedIntercomIsJoinedByItsCreator) {
  std::vector<std::string> seen;
  meetings_->createInterphoneMeetingWithMembers({"1002", "1003"}, noting(seen));
  EXPECT_EQ(argumentsOf("createInterphoneMeeting"), (std::vector<std::string>{"1002,1003", "2"}));
  unsigned int clientNo = clientNoOf("createInterphoneMeeting");
  fireAndDeliver([=](const ClientCallbackInterface& table) {
    table.onCreateInterphoneMeeting(clientNo, 200, "70000001");
  });
  EXPECT_EQ(argumentsOf("makeCall"), (std::vector<std::string>{"0", "70000001"}));
  fireAndDeliver([](const ClientCallbackInterface& table) { table.onCallAnswered("callid-1"); });
  afterHalfASecond();
  EXPECT_EQ(seen, std::vector<std::string>{"200 70000001"});

  // The first intercom is still joined at this point, yet the request goes out: the guard holds
  // back joins, not creations.
  meetings_->createInterphoneMeetingWithMembers({"1002"}, noting(seen));
  clientNo = clientNoOf("createInterphoneMeeting");
  fireAndDeliver([=](const ClientCallbackInterface& table) {
    table.onCreateInterphoneMeeting(clientNo, 560016, "");
  });
  // A failed creation completes without the half-second delay, with an empty text, and places no
  // call.
  EXPECT_EQ(seen.back(), "560016 ");
  EXPECT_EQ(core_.callsOf("makeCall").size(), 1u);
}

}  // namespace
