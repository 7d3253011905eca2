// Drives the video conference screen with arbitrary conference notices (every type, random
// accounts, member lists and video sources, this room or another), answers of every code to its
// requests, tile sheets, dialogs and leaving, over a meeting manager that keeps each request until
// the input answers it. No input may crash the screen; the count of member videos never goes below
// zero, and no member sits on two tiles.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/MultiVideoConfViewController.h"
#include "app/ChatRoom/MultiVideoView.h"
#include "engine/client/ECCreateMeetingParams.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMeetingManager.h"
#include "engine/client/ECMeetingMember.h"
#include "engine/client/ECMeetingMessages.h"
#include "engine/client/ECMeetingRoom.h"
#include "engine/client/testing/FakeCore.h"
#include "fuzz/FuzzReader.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Each input gets its own screen, while one World serves the whole process. A turn of the loop
// sends a notice, answers a request or dialog, or calls the screen, and check() then tests the
// tiles. Requests made by the screen wait as closures in FuzzMeetings::pending until a later turn
// runs the oldest, so other events can come between a request and its answer. At the end the
// screen is released, and the requests, dialogs and timers it left are worked off, because they
// would otherwise reach the next input.
std::string text(FuzzReader& in) {
  static const char* const kPool[] = {"R1", "1001",          "2001",  "2002", "13512345678", "abc",
                                      "",   "10.0.0.1:5000", "a:b:c", ":",    "10.0.0.2:"};
  const uint8_t pick = in.Byte();
  // Bytes below 200 pick from the eleven fixed strings, so the same accounts and rooms keep coming
  // back and can match each other: 13 % 11 = 2 gives "2001". Higher bytes give up to 15 raw bytes,
  // zeros included.
  if (pick < 200) return kPool[pick % (sizeof kPool / sizeof *kPool)];
  const std::vector<uint8_t> bytes = in.Bytes(in.Byte() % 16);
  return std::string(bytes.begin(), bytes.end());
}

std::shared_ptr<ECVoIPAccount> account(FuzzReader& in) {
  // A null account is a possible result, so the lists built from this can hold null entries.
  if (in.Byte() % 8 == 0) return nullptr;
  auto made = std::make_shared<ECVoIPAccount>();
  made->account = text(in);
  made->isVoIP = in.Byte() % 4 != 0;
  return made;
}

std::optional<std::vector<std::shared_ptr<ECVoIPAccount>>> accounts(FuzzReader& in) {
  const uint8_t count = in.Byte() % 8;
  // Seven stands for no list at all, which differs from a count of 0, an empty list. Otherwise
  // there are one to six entries, and duplicates can occur.
  if (count == 7) return std::nullopt;
  std::vector<std::shared_ptr<ECVoIPAccount>> list;
  for (uint8_t i = 0; i < count; ++i) list.push_back(account(in));
  return list;
}

ECError error(FuzzReader& in) {
  // 200 fills half of the table so that successes stay frequent; only the other codes get a
  // description.
  static const int64_t kCodes[] = {200, 200, 200, 171139, 170486, 0};
  ECError made;
  made.errorCode = kCodes[in.Byte() % (sizeof kCodes / sizeof *kCodes)];
  if (made.errorCode != 200) made.errorDescription = text(in);
  return made;
}

// Keeps every request; the input answers the oldest, with a code and data of its choosing.
class FuzzMeetings : public ECMeetingManager {
 public:
  using Answer = std::function<void(FuzzReader& in)>;
  // Oldest request first. Running an answer may append to this queue, as the completion can make
  // new requests.
  std::deque<Answer> pending;

  // Code and text are read from the input when the answer runs, not when the request is made. An
  // empty completion reads nothing, so the bytes go to the next operation.
  void keepText(TextCompletion completion) {
    pending.push_back([completion](FuzzReader& in) {
      if (completion) completion(error(in), text(in));
    });
  }
  void keepVideo(MemberVideoCompletion completion) {
    pending.push_back([completion](FuzzReader& in) {
      if (completion) completion(error(in), "", "");
    });
  }

  void createMultMeetingByType(const std::shared_ptr<ECCreateMeetingParams>&,
                               TextCompletion completion) override {
    keepText(std::move(completion));
  }
  void joinMeeting(const std::string&, int64_t, const std::string&,
                   TextCompletion completion) override {
    keepText(std::move(completion));
  }
  void queryMeetingMembersByMeetingType(int64_t, const std::string&,
                                        MembersCompletion completion) override {
    pending.push_back([completion](FuzzReader& in) {
      std::vector<std::shared_ptr<ECMeetingMember>> members;
      for (uint8_t count = in.Byte() % 9; count > 0; --count) {
        // Mixes in members of the voice type, which lack the video fields set below, so the
        // completion cannot take every entry for a video member.
        if (in.Byte() % 10 == 0) {
          members.push_back(std::make_shared<ECMultiVoiceMeetingMember>());
          continue;
        }
        auto member = std::make_shared<ECMultiVideoMeetingMember>();
        member->voipAccount = account(in);
        member->videoState = in.Byte() % 4;
        member->videoSource = text(in);
        members.push_back(member);
      }
      // The members go along whatever the code is, so a failure can arrive with a filled list.
      if (completion) completion(error(in), members);
    });
  }
  void removeMemberFromMultMeetingByMeetingType(int64_t, const std::string&,
                                                const std::shared_ptr<ECVoIPAccount>&,
                                                AccountCompletion completion) override {
    // The account handed back is null even when the code is 200.
    pending.push_back([completion](FuzzReader& in) {
      if (completion) completion(error(in), nullptr);
    });
  }
  // Answers at once and queues nothing, unlike the requests around it.
  bool exitMeeting() override { return true; }
  void deleteMultMeetingByMeetingType(int64_t, const std::string&,
                                      TextCompletion completion) override {
    keepText(std::move(completion));
  }
  void listAllMultMeetingsByMeetingType(int64_t, const std::optional<std::string>&,
                                        RoomsCompletion) override {}
  void inviteMembersJoinToVoiceMeeting(const std::string&, bool, const std::vector<std::string>&,
                                       TextCompletion completion) override {
    keepText(std::move(completion));
  }
  void inviteMembersJoinMultiMediaMeeting(const std::string&, bool, const std::vector<std::string>&,
                                          TextCompletion completion) override {
    keepText(std::move(completion));
  }
  void createInterphoneMeetingWithMembers(const std::vector<std::string>&,
                                          TextCompletion completion) override {
    keepText(std::move(completion));
  }
  void controlMicInInterphoneMeeting(const std::string&, TextCompletion completion) override {
    keepText(std::move(completion));
  }
  void releaseMicInInterphoneMeeting(const std::string&, TextCompletion completion) override {
    keepText(std::move(completion));
  }
  void publishSelfVideoFrameInVideoMeeting(const std::string&, TextCompletion completion) override {
    keepText(std::move(completion));
  }
  void cancelPublishSelfVideoFrameInVideoMeeting(const std::string&,
                                                 TextCompletion completion) override {
    keepText(std::move(completion));
  }
  int setVideoConferenceAddr(const std::string&) override { return 0; }
  // The view is not kept, so a late answer holds nothing but the completion and what that
  // captured.
  void requestMemberVideoWithAccount(const std::string&, UIView*, const std::string&,
                                     const std::optional<std::string>&, int64_t,
                                     MemberVideoCompletion completion) override {
    keepVideo(std::move(completion));
  }
  void cancelMemberVideoWithAccount(const std::string&, const std::string&,
                                    const std::optional<std::string>&,
                                    MemberVideoCompletion completion) override {
    keepVideo(std::move(completion));
  }
};

// The members are built in the order of their declaration and before the constructor's body, so
// the temporary home, the manual clock and the fake core are in place when the body reaches for
// the shared instances. The meeting manager must be set before a screen makes its first request.
struct World {
  World() {
    DemoGlobalClass::sharedInstance().setUserName("1001");
    ECDevice::sharedInstance()->meetingManager = meetings;
    window->makeKeyAndVisible();
  }
  platform::test::ScopedTemporaryHome home;
  platform::test::ScopedManualClock clock;
  FakeCore core;
  std::shared_ptr<FuzzMeetings> meetings = std::make_shared<FuzzMeetings>();
  std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
};

void notice(MultiVideoConfViewController& screen, FuzzReader& in) {
  auto msg = std::make_shared<ECMultiVideoMeetingMsg>();
  // Gives 600 to 610: a byte of 12 becomes 12 % 11 = 1, type 601.
  msg->type = 600 + in.Byte() % 11;
  // The room stays unset for one byte in eight; otherwise one in four gets a text from the input
  // and the rest "R1", the room that the joining path enters. Most notices thus concern that room,
  // while others name a different one or none.
  if (in.Byte() % 8 != 0) msg->roomNo = in.Byte() % 4 == 0 ? text(in) : "R1";
  msg->joinArr = accounts(in);
  msg->exitArr = accounts(in);
  msg->who = account(in);
  msg->videoState = in.Byte() % 4;
  if (in.Byte() % 4 != 0) msg->videoSource = text(in);
  platform::Notification posted("KNOTIFICATION_onReceiveMultiVideoMeetingMsg");
  posted.object = msg;
  // Calls the handler directly, so the notice is handled before this returns and does not depend
  // on the screen being registered as an observer.
  screen.receiveMultiVideoMeetingMsg(posted);
}

void answerSheet(FuzzReader& in) {
  auto sheets = UIActionSheet::visibleActionSheets();
  if (sheets.empty()) return;
  auto sheet = sheets.back();
  const int64_t buttons = sheet->numberOfButtons();
  // With no buttons the index is 0, which avoids a division by zero and still sends a click.
  sheet->clickButtonAtIndex(buttons > 0 ? in.Byte() % buttons : 0);
}

void answerAlert(FuzzReader& in) {
  auto alerts = UIAlertView::visibleAlertViews();
  if (alerts.empty()) return;
  auto alert = alerts.back();
  // The text goes in before the click, since the click is what sets off the handling of the alert.
  // Alerts without a text field skip this.
  if (auto entry = alert->textFieldAtIndex(0)) entry->setText(text(in));
  const int64_t buttons = alert->numberOfButtons();
  alert->clickButtonAtIndex(buttons > 0 ? in.Byte() % buttons : 0);
}

// Compares each pair of tiles once, as b starts behind a; empty tiles are passed over. Two
// accounts are the same only if both the text and isVoIP agree, so "1001" may appear once as a
// VoIP account and once as a phone number. Each tag in the range must have a tile, because the
// lookup is dereferenced untested.
void check(const MultiVideoConfViewController& screen) {
  if (screen.videoCount < 0) std::abort();
  for (int64_t a = MultiVideoConfViewController::kOwnTileTag;
       a <= MultiVideoConfViewController::kLastMemberTileTag; ++a) {
    const auto& first = screen.tileWithTag(a)->strVoip;
    if (!first) continue;
    for (int64_t b = a + 1; b <= MultiVideoConfViewController::kLastMemberTileTag; ++b) {
      const auto& second = screen.tileWithTag(b)->strVoip;
      if (second && second->account == first->account && second->isVoIP == first->isVoIP) {
        std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and never destroyed, so the shared instances are set up once.
  // Whatever one input leaves in it is seen by the next.
  static World* world = new World;
  FuzzReader in(data, size);
  auto screen = std::make_shared<MultiVideoConfViewController>();
  screen->isCreator = in.Byte() & 1;
  // The view is loaded before anything looks up a tile by its tag.
  screen->loadViewIfNeeded();
  if (in.Byte() & 1) {
    // Must be set before the join; it is the room that notice() uses most.
    screen->curVideoConfId = "R1";
    screen->joinInVideoConf();
  } else {
    screen->createMultiVideoWithAutoClose(true, false, 1, true, true);
  }
  while (!in.Done()) {
    switch (in.Byte() % 9) {
      case 0:
      case 1:
        notice(*screen, in);
        break;
      case 2:
        if (!world->meetings->pending.empty()) {
          // Taken off the queue before it runs, so that requests made by the completion meet a
          // queue without the one being answered.
          auto answer = std::move(world->meetings->pending.front());
          world->meetings->pending.pop_front();
          answer(in);
        }
        break;
      case 3:
        // Touches one of six consecutive tags. A sheet opened by the touch is answered in the same
        // turn; if there is none to answer, answerSheet returns without reading input.
        screen->tileWithTag(MultiVideoConfViewController::kMainViewTag + in.Byte() % 6)
            ->touchesBegan({}, nullptr);
        answerSheet(in);
        break;
      case 4:
        answerAlert(in);
        break;
      case 5:
        screen->exitAlert();
        break;
      case 6:
        screen->queryMemberInVideoMeeting();
        break;
      case 7:
        if (in.Byte() & 1) {
          screen->management();
          screen->addMember(in.Byte() & 1);
        } else {
          screen->muteMic(nullptr);
        }
        break;
      default:
        // The loop goes on afterwards, so notices, answers and touches also reach a screen that
        // has been told to leave.
        screen->exitVideoConf();
        break;
    }
    // Runs after every operation, so an abort points to the operation that broke the rule.
    check(*screen);
  }
  // Late answers to a screen nobody holds any more.
  screen->ClearView();
  screen.reset();
  FuzzReader zeros(nullptr, 0);
  // Tests for an empty queue instead of counting, as an answer may queue another request.
  while (!world->meetings->pending.empty()) {
    auto answer = std::move(world->meetings->pending.front());
    world->meetings->pending.pop_front();
    answer(zeros);
  }
  // Visible dialogs belong to the whole process: one left open would be picked by answerAlert or
  // answerSheet in the next input.
  for (const auto& alert : UIAlertView::visibleAlertViews())
    alert->dismissWithClickedButtonIndex(0, false);
  for (const auto& sheet : UIActionSheet::visibleActionSheets()) {
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
  }
  // Lets delayed work due within three seconds run now, after the dialogs are dismissed, rather
  // than during the next input.
  world->clock.advanceAndRun(std::chrono::seconds(3));
  // The fake core's log of calls would otherwise grow through the whole run, and libFuzzer, seeing
  // memory kept after every input, would hunt a leak after every input.
  world->core.clearCalls();
  return 0;
}
