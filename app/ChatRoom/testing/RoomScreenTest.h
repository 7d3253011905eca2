/*
 * Runs room and intercom screens against managers that record requests and leave the answers to
 * the test. A screen's call reaches RecordingMeetingManager, which appends a Request holding a
 * text line and the caller's completion. The test checks the lines, then calls one of the answer
 * methods, which finds the newest open request by prefix and runs its completion. RoomScreenTest
 * installs the managers after the base fixture is set up and removes them once the screens are
 * dropped. Its post helpers deliver meeting notices directly through the notification center.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ChatRoom/ChatRoomViewController.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/testing/ChatRoomTestSupport.h"
#include "app/ChatRoom/testing/GroupScreenTest.h"
#include "engine/client/ECCreateMeetingParams.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMeetingManager.h"
#include "engine/client/ECMeetingMember.h"
#include "engine/client/ECMeetingMessages.h"
#include "engine/client/ECMeetingRoom.h"
#include "engine/client/ECVoIPAccount.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/PlayedSounds.h"

namespace chatroom::test {

// The meeting manager's stand-in: keeps each request as a line and its completion, so that a
// test answers it when it chooses. Main thread only.
class RecordingMeetingManager : public ECMeetingManager {
 public:
  // At most one of the completions is set, according to the kind of call that made the request.
  // Entries stay in the list after being answered, so the history remains complete.
  struct Request {
    std::string line;
    TextCompletion text;
    MembersCompletion members;
    RoomsCompletion rooms;
    AccountCompletion account;
    // Set by create requests only. It is the caller's own object, so later changes to it show here
    // too.
    std::shared_ptr<ECCreateMeetingParams> params;
    bool answered = false;
    MemberVideoCompletion video;
    // Set by video requests only, and not owned.
    UIView* displayView = nullptr;
  };

  // A request that has no completion to wait for.
  void answered(std::string line) {
    // Starts out answered, so pending() skips it while lines() and count() still include it.
    Request request;
    request.line = std::move(line);
    request.answered = true;
    requests.push_back(std::move(request));
  }

  // Lists requests in the order they were made, answered or not.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const Request& request : requests) out.push_back(request.line);
    return out;
  }
  // Counts answered requests too. The prefix "invite" also matches "invite-video 100"; "invite "
  // with a trailing space does not.
  size_t count(const std::string& prefix) const {
    size_t n = 0;
    // rfind from position 0 can match only at the start of the line, so "publish" does not count
    // "unpublish 100".
    for (const Request& request : requests) n += request.line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // The last unanswered request whose line starts with `prefix`; null when none.
  Request* pending(const std::string& prefix) {
    // Searching backwards gives the newest match; once that is answered, the same prefix reaches
    // the one before it. The pointer is valid only until another request is appended, since the
    // vector may then move its elements.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
      if (!it->answered && it->line.rfind(prefix, 0) == 0) return &*it;
    }
    return nullptr;
  }
  // Returns false and calls nothing when no request is open under the prefix, or when the newest
  // one takes another kind of completion; older matches are not tried in that case.
  bool answerText(const std::string& prefix, const ECError& error,
                  std::optional<std::string> text = std::nullopt) {
    Request* request = pending(prefix);
    if (!request || !request->text) return false;
    // Marked before the completion runs, because the completion may make a new request. That
    // append can move the vector's elements and leave `request` dangling, so it is not touched
    // after the call.
    request->answered = true;
    // Moved into a local so that the running function does not live inside an element that may
    // move. It also frees whatever the completion captured when this method returns.
    TextCompletion completion = std::exchange(request->text, nullptr);
    completion(error, text);
    return true;
  }
  // Follows the same order as answerText: mark, take the completion out, then call. An error is
  // delivered together with whatever members are passed.
  bool answerMembers(const std::string& prefix, const ECError& error,
                     std::vector<std::shared_ptr<ECMeetingMember>> members) {
    Request* request = pending(prefix);
    if (!request || !request->members) return false;
    request->answered = true;
    MembersCompletion completion = std::exchange(request->members, nullptr);
    completion(error, std::move(members));
    return true;
  }
  // Takes the newest open listing whatever its meeting type, since the prefix carries no number.
  bool answerRooms(const ECError& error, std::vector<std::shared_ptr<ECMeetingRoom>> rooms) {
    Request* request = pending("list");
    if (!request || !request->rooms) return false;
    request->answered = true;
    RoomsCompletion completion = std::exchange(request->rooms, nullptr);
    completion(error, std::move(rooms));
    return true;
  }
  // Serves both video requests and their cancellations: "video" finds only the former and
  // "cancel-video" only the latter. The completion gets empty strings for its two text arguments.
  bool answerVideo(const std::string& prefix, const ECError& error) {
    Request* request = pending(prefix);
    if (!request || !request->video) return false;
    request->answered = true;
    MemberVideoCompletion completion = std::exchange(request->video, nullptr);
    completion(error, "", "");
    return true;
  }
  // Passes a null account even on success, so the screen has to know from its own request whom it
  // removed.
  bool answerRemoval(const ECError& error) {
    Request* request = pending("remove");
    if (!request || !request->account) return false;
    request->answered = true;
    AccountCompletion completion = std::exchange(request->account, nullptr);
    completion(error, nullptr);
    return true;
  }

  // `params` must not be null, as it is read for the line. Type 1 with the name "Team" gives
  // "create 1 Team".
  void createMultMeetingByType(const std::shared_ptr<ECCreateMeetingParams>& params,
                               TextCompletion completion) override {
    Request request;
    request.line = "create " + std::to_string(params->meetingType) + " " + params->meetingName;
    request.params = params;
    request.text = std::move(completion);
    requests.push_back(std::move(request));
  }
  // The number comes before the type here, while the member query, removal and deletion put the
  // type first. An empty password leaves a trailing space, as in "join 100 1 ".
  void joinMeeting(const std::string& meetingNumber, int64_t meetingType,
                   const std::string& password, TextCompletion completion) override {
    addText("join " + meetingNumber + " " + std::to_string(meetingType) + " " + password,
            std::move(completion));
  }
  void queryMeetingMembersByMeetingType(int64_t meetingType, const std::string& meetingNumber,
                                        MembersCompletion completion) override {
    Request request;
    request.line = "members " + std::to_string(meetingType) + " " + meetingNumber;
    request.members = std::move(completion);
    requests.push_back(std::move(request));
  }
  void removeMemberFromMultMeetingByMeetingType(int64_t meetingType,
                                                const std::string& meetingNumber,
                                                const std::shared_ptr<ECVoIPAccount>& member,
                                                AccountCompletion completion) override {
    Request request;
    // A null member, or one without an account, leaves the line ending in a space instead of
    // failing.
    request.line = "remove " + std::to_string(meetingType) + " " + meetingNumber + " " +
                   (member ? member->account.value_or("") : "");
    request.account = std::move(completion);
    requests.push_back(std::move(request));
  }
  bool exitMeeting() override {
    answered("exit");
    return true;
  }
  void deleteMultMeetingByMeetingType(int64_t meetingType, const std::string& meetingNumber,
                                      TextCompletion completion) override {
    addText("delete " + std::to_string(meetingType) + " " + meetingNumber, std::move(completion));
  }
  void listAllMultMeetingsByMeetingType(int64_t meetingType,
                                        const std::optional<std::string>& keywords,
                                        RoomsCompletion completion) override {
    Request request;
    // Absent keywords give "list 1", but present and empty ones give "list 1 " with a trailing
    // space, so a test can tell them apart.
    request.line = "list " + std::to_string(meetingType) + (keywords ? " " + *keywords : "");
    request.rooms = std::move(completion);
    requests.push_back(std::move(request));
  }
  void inviteMembersJoinToVoiceMeeting(const std::string& meetingNumber, bool isLandingCall,
                                       const std::vector<std::string>& members,
                                       TextCompletion completion) override {
    // Inviting 1002 and 1003 to room 100 with isLandingCall false gives "invite 100 voip 1002
    // 1003".
    std::string line = "invite " + meetingNumber + (isLandingCall ? " phone" : " voip");
    for (const std::string& member : members) line += " " + member;
    addText(line, std::move(completion));
  }
  // The flag and the member list are not recorded, so a test can check only the room number.
  void inviteMembersJoinMultiMediaMeeting(const std::string& meetingNumber, bool,
                                          const std::vector<std::string>&,
                                          TextCompletion completion) override {
    addText("invite-video " + meetingNumber, std::move(completion));
  }
  // Members appear in the order given; an empty list leaves just "intercom".
  void createInterphoneMeetingWithMembers(const std::vector<std::string>& members,
                                          TextCompletion completion) override {
    std::string line = "intercom";
    for (const std::string& member : members) line += " " + member;
    addText(line, std::move(completion));
  }
  void controlMicInInterphoneMeeting(const std::string& interphoneId,
                                     TextCompletion completion) override {
    addText("take " + interphoneId, std::move(completion));
  }
  void releaseMicInInterphoneMeeting(const std::string& interphoneId,
                                     TextCompletion completion) override {
    addText("release " + interphoneId, std::move(completion));
  }
  void publishSelfVideoFrameInVideoMeeting(const std::string& meetingNumber,
                                           TextCompletion completion) override {
    addText("publish " + meetingNumber, std::move(completion));
  }
  void cancelPublishSelfVideoFrameInVideoMeeting(const std::string& meetingNumber,
                                                 TextCompletion completion) override {
    addText("unpublish " + meetingNumber, std::move(completion));
  }
  // Has no completion, so it is recorded as already answered and reports 0.
  int setVideoConferenceAddr(const std::string& address) override {
    answered("address " + address);
    return 0;
  }
  // "video <member> <meeting> <port>" and "cancel-video <member> <meeting>".
  void requestMemberVideoWithAccount(const std::string& account, UIView* displayView,
                                     const std::string& meetingNumber,
                                     const std::optional<std::string>&, int64_t port,
                                     MemberVideoCompletion completion) override {
    // The optional string is left out of the line. The view is kept beside it, so a test can check
    // where the picture was to go.
    Request request;
    request.line = "video " + account + " " + meetingNumber + " " + std::to_string(port);
    request.video = std::move(completion);
    request.displayView = displayView;
    requests.push_back(std::move(request));
  }
  void cancelMemberVideoWithAccount(const std::string& account, const std::string& meetingNumber,
                                    const std::optional<std::string>&,
                                    MemberVideoCompletion completion) override {
    Request request;
    request.line = "cancel-video " + account + " " + meetingNumber;
    request.video = std::move(completion);
    requests.push_back(std::move(request));
  }

  // Public so that a test can read params or displayView of a request, which the lines do not
  // show.
  std::vector<Request> requests;

 private:
  // Shared by the requests that end in a TextCompletion and need nothing else kept; answerText
  // completes them.
  void addText(std::string line, TextCompletion completion) {
    Request request;
    request.line = std::move(line);
    request.text = std::move(completion);
    requests.push_back(std::move(request));
  }
};

inline ECError roomError(int64_t code, std::string description = "") {
  ECError error;
  error.errorCode = code;
  error.errorDescription = std::move(description);
  return error;
}

// A test uses isVoIP = false for a member who is not on a VoIP account.
inline std::shared_ptr<ECVoIPAccount> roomAccount(std::string account, bool isVoIP = true) {
  auto made = std::make_shared<ECVoIPAccount>();
  made->account = std::move(account);
  made->isVoIP = isVoIP;
  return made;
}

// Builds the voice member type, but answerMembers takes base pointers, so the result goes into a
// vector of ECMeetingMember.
inline std::shared_ptr<ECMultiVoiceMeetingMember> roomMember(std::string account, int64_t role = 0,
                                                             bool isVoIP = true) {
  auto member = std::make_shared<ECMultiVoiceMeetingMember>();
  member->account = roomAccount(std::move(account), isVoIP);
  member->role = role;
  return member;
}

// A room of a listing, of kind `Room` (a voice room or a video conference).
template <typename Room>
std::shared_ptr<ECMeetingRoom> listedRoom(std::string no, std::string name, std::string creator,
                                          int64_t square, int64_t joined, bool locked) {
  // Built as `Room` and returned as its base, so code that casts the listed room back to its kind
  // still succeeds. `Room` must derive from ECMeetingRoom.
  auto made = std::make_shared<Room>();
  made->roomNo = std::move(no);
  made->roomName = std::move(name);
  made->creator = std::move(creator);
  made->square = square;
  made->joinNum = joined;
  made->isValidate = locked;
  return made;
}

// A voice room or intercom screen's test: the group screen test (user 1001, a navigation stack
// over a first screen) with the recording meeting and call managers in the engine and the random
// source seeded.
class RoomScreenTest : public GroupScreenTest {
 protected:
  // The base comes first because it prepares the device whose managers are then replaced. A test
  // creates its screen after this, so the screen meets the recording managers from the start. The
  // fixed seed makes random choices repeat from run to run, and the current intercom id is cleared
  // because the shared object outlives a test.
  void SetUp() override {
    GroupScreenTest::SetUp();
    device()->meetingManager = meetings;
    device()->VoIPManager = voip;
    ChatRoomViewController::seedRandomForTest(7);
    DemoGlobalClass::sharedInstance().setCurinterphoneid(std::nullopt);
  }
  // The seed and the intercom list belong to the process, not the fixture, so they are reset for
  // the next test. The base call goes last: it runs dropScreens() and then shuts the engine down.
  void TearDown() override {
    ChatRoomViewController::seedRandomForTest(std::nullopt);
    for (const std::string& id : DemoGlobalClass::sharedInstance().interphoneArray()) {
      DemoGlobalClass::sharedInstance().removeInterphone(id);
    }
    GroupScreenTest::TearDown();
  }
  // The screens go first, so one that calls a manager while being destroyed still finds it. The
  // fixture's own pointers keep both recorders alive beyond this point.
  void dropScreens() override {
    GroupScreenTest::dropScreens();
    device()->meetingManager = nullptr;
    device()->VoIPManager = nullptr;
  }

  // Moves the test clock forward, so timers on a screen fire without real waiting, then settles
  // what they started.
  void run(std::chrono::milliseconds span) {
    clock_.advanceAndRun(span);
    settle();
  }
  // Goes straight to the observers under the name the delegate helper defines, bypassing the
  // engine's own message path.
  static void postVoiceNotice(std::shared_ptr<ECMultiVoiceMeetingMsg> msg) {
    platform::NotificationCenter::defaultCenter().postNotificationName(
        DeviceDelegateHelper::kReceiveMultiVoiceMeetingMsg, std::move(msg));
  }
  static void postVideoNotice(std::shared_ptr<ECMultiVideoMeetingMsg> msg) {
    platform::NotificationCenter::defaultCenter().postNotificationName(
        DeviceDelegateHelper::kReceiveMultiVideoMeetingMsg, std::move(msg));
  }
  // Intercom notices have a name of their own, so observers of the voice or video names do not get
  // them.
  static void postIntercomNotice(std::shared_ptr<ECInterphoneMeetingMsg> msg) {
    platform::NotificationCenter::defaultCenter().postNotificationName(
        DeviceDelegateHelper::kReceiveInterphoneMeetingMsg, std::move(msg));
  }

  // GoogleTest builds a new fixture for each test, so the recordings start empty. Both exist
  // before SetUp, and a test can set voip's answers before it shows a screen.
  std::shared_ptr<RecordingMeetingManager> meetings = std::make_shared<RecordingMeetingManager>();
  std::shared_ptr<RecordingVoIPManager> voip = std::make_shared<RecordingVoIPManager>();
};

}  // namespace chatroom::test
