// The voice room screen's notices and the creator's menu, with a recording meeting manager:
// who is shown after each notice, the alerts that end the stay (and leave the engine's meeting),
// the menu's entries, the invitation prompts, the member list and the dismissal answers.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ChatRoom/ChatRoomViewController.h"
#include "app/ChatRoom/RoomMemberViewController.h"
#include "app/ChatRoom/testing/RoomScreenTest.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITextField.h"

namespace {

using chatroom::test::roomAccount;
using chatroom::test::roomError;
using chatroom::test::roomMember;
using platform::uikit::TestUser;

// Base of both suites: inRoom() brings a screen into room R1 by answering the recorded engine
// requests itself, and post() sends a notice the way the engine's messages reach the screen.
// Requests wait in the meeting manager until a test answers them, so the answers must follow the
// order in which the screen asks.
class ChatRoomNoticeTest : public chatroom::test::RoomScreenTest {
 protected:
  std::shared_ptr<ChatRoomViewController> inRoom(
      std::vector<std::shared_ptr<ECMeetingMember>> members, bool isCreator = false) {
    auto room = std::make_shared<ChatRoomViewController>();
    room->roomname = "Talk";
    room->backView = first;
    room->isCreator = isCreator;
    // Set before show(), because viewWillAppear fetches members just when a room number is known;
    // notices are matched against it as well.
    room->curChatroomId = "R1";
    room->isJoin = true;
    show(room);
    room->joinChatroomInRoom("R1", std::nullopt);
    EXPECT_TRUE(meetings->answerText("join R1", roomError(200), "R1"));
    // The fetch of the appearance and the one after the join.
    EXPECT_TRUE(meetings->answerMembers("members 1 R1", roomError(200), members));
    EXPECT_TRUE(meetings->answerMembers("members 1 R1", roomError(200), members));
    settle();
    return room;
  }
  static std::shared_ptr<ECMultiVoiceMeetingMsg> notice(uint64_t type, std::string roomNo = "R1") {
    auto msg = std::make_shared<ECMultiVoiceMeetingMsg>();
    msg->type = type;
    msg->roomNo = std::move(roomNo);
    return msg;
  }
  void post(std::shared_ptr<ECMultiVoiceMeetingMsg> msg) {
    postVoiceNotice(std::move(msg));
    settle();
  }
  // Account text and flag of each shown entry: "2001v" (VoIP) or "2001p" (phone).
  static std::vector<std::string> entries(const ChatRoomViewController& room) {
    std::vector<std::string> out;
    for (const auto& member : room.membersArray) {
      out.push_back(member->account->account.value_or("") + (member->account->isVoIP ? "v" : "p"));
    }
    return out;
  }
  // Runs management() first, so a title read from the result reflects the present state. The index
  // is the place in the menu: 0 invites a phone, 1 a VoIP account, 2 lists members, 3 dismisses
  // the room, 4 switches the loudspeaker.
  std::shared_ptr<UIButton> menuEntry(ChatRoomViewController& room, int64_t index) {
    room.management();
    return std::static_pointer_cast<UIButton>(
        room.menuView->viewWithTag(50)->subviews()[size_t(index)]);
  }
};
class ChatRoomViewControllerNoticeTest : public ChatRoomNoticeTest {};
class ChatRoomViewControllerMenuTest : public ChatRoomNoticeTest {};

// The steps share one screen and build on each other, so each expected list starts from the one
// before it; reordering them changes the results.
TEST_F(ChatRoomViewControllerNoticeTest, NoticesKeepTheMembersInStep) {
  auto room = inRoom({roomMember("1001"), roomMember("2001"), roomMember("2002")});
  struct Step {
    const char* what;
    std::shared_ptr<ECMultiVoiceMeetingMsg> msg;
    const char* status;
    std::vector<std::string> shown;
  };
  auto joined = notice(301);
  // 2001 as VoIP is listed already and is skipped, 2001 as phone counts as someone else, and the
  // second 3001 meets the entry the first one has just added.
  joined->joinArr = {roomAccount("2001"), roomAccount("2001", false), roomAccount("3001"),
                     roomAccount("3001")};
  auto left = notice(302);
  left->exitArr = {roomAccount("3001"), roomAccount("3001"), roomAccount("2002", false)};
  // Room numbers are compared exactly, so "r1" is not R1 and even the status text of the step
  // before stays.
  auto otherRoom = notice(301, "r1");
  otherRoom->joinArr = {roomAccount("4001")};
  auto removedOther = notice(304);
  // Removal compares the account text alone, unlike leaving, so the phone flag here takes out both
  // 2001v and 2001p.
  removedOther->who = roomAccount("2001", false);
  auto removedOwnAsPhone = notice(304);
  // The own text with the phone flag is not the own VoIP account: the entry goes from the list,
  // but no alert ends the stay.
  removedOwnAsPhone->who = roomAccount("1001", false);
  const Step steps[] = {
      {"301: the same person once, the other flag added",
       joined,
       "有人加入房间",
       {"1001v", "2001v", "2002v", "2001p", "3001v"}},
      {"302: that person; a phone entry of 2002 is not 2002's account",
       left,
       "有人退出房间",
       {"1001v", "2001v", "2002v", "2001p"}},
      {"another room, differing in case",
       otherRoom,
       "有人退出房间",
       {"1001v", "2001v", "2002v", "2001p"}},
      {"304 of another member: every entry with the text",
       removedOther,
       "有人被踢出房间",
       {"1001v", "2002v"}},
      {"304 of the own text as a phone number", removedOwnAsPhone, "有人被踢出房间", {"2002v"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    post(step.msg);
    EXPECT_EQ(room->statusView->text(), step.status);
    EXPECT_EQ(entries(*room), step.shown);
  }
  EXPECT_TRUE(UIAlertView::visibleAlertViews().empty());
  // A type the screen has no case for leaves the last status standing.
  post(notice(305));
  EXPECT_EQ(room->statusView->text(), "有人被踢出房间");
}

TEST_F(ChatRoomViewControllerNoticeTest, RemovalAndDismissalAlertsLeaveTheMeeting) {
  struct Case {
    const char* what;
    uint64_t type;
    bool creatorExit;
    const char* title;  // empty: no alert, back at once
  };
  const Case cases[] = {
      {"own VoIP account removed", 304, false, "您已被请出房间"},
      {"dismissed by the creator", 303, false, "房间被解散"},
      {"own dismissal", 303, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the previous case's requests, so the exit count at the end belongs to this case alone.
    meetings->requests.clear();
    auto room = inRoom({roomMember("1001"), roomMember("2001")});
    room->isCreatorExit = c.creatorExit;
    auto msg = notice(c.type);
    // Read for 304 only; the handling of 303 never looks at it.
    msg->who = roomAccount("1001");
    post(msg);
    if (*c.title) {
      auto alert = lastAlert();
      ASSERT_TRUE(alert);
      EXPECT_EQ(alert->title, c.title);
      // While the alert is up nothing has changed yet: the own removal returns before it touches
      // the list, and the screen goes back when the alert is answered.
      EXPECT_EQ(entries(*room).size(), 2u);
      EXPECT_EQ(top(), room);
      TestUser::chooseButton(*alert, 0);
      settle();
    }
    EXPECT_TRUE(UIAlertView::visibleAlertViews().empty());
    EXPECT_EQ(top(), first);
    // Exactly one, although several paths try to leave: the screen clears its in-room flag with
    // the first exit.
    EXPECT_EQ(meetings->count("exit"), 1u);
  }
}

TEST_F(ChatRoomViewControllerNoticeTest, RefusedInvitationAlertsOnly) {
  auto room = inRoom({roomMember("1001")});
  post(notice(306));
  auto alert = lastAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, "拒接");
  TestUser::chooseButton(*alert, 0);
  settle();
  EXPECT_EQ(top(), room);
  // This alert's tag has no case in the click handler, so closing it neither goes back nor leaves
  // the meeting.
  EXPECT_EQ(meetings->count("exit"), 0u);
}

TEST_F(ChatRoomViewControllerMenuTest, MenuEntriesAndInvitationPrompts) {
  auto room = inRoom({roomMember("1001")}, /*isCreator=*/true);
  room->navigationItem()->rightBarButtonItem()->sendAction();
  ASSERT_TRUE(room->menuView);
  EXPECT_TRUE(room->menuView->window());
  // The title names what a tap switches to. The screen starts on the loudspeaker, so the entry
  // offers 听筒; after the tap the engine gets 0 and the entry offers 扬声器.
  EXPECT_EQ(menuEntry(*room, 4)->currentTitle(), "听筒");
  TestUser::tap(*menuEntry(*room, 4));
  EXPECT_FALSE(room->menuView) << "an entry closes the menu";
  EXPECT_EQ(voip->lines().back(), "enableLoudsSpeaker 0");
  EXPECT_EQ(menuEntry(*room, 4)->currentTitle(), "扬声器");
  room->ClearView();

  struct Case {
    const char* what;
    int64_t entry;
    std::string typed;
    int64_t tag;
    const char* sent;  // empty: the 9993 alert instead
  };
  const Case cases[] = {
      {"phone, empty", 0, "", 9998, ""},
      {"phone", 0, "13800000000", 9998, "invite R1 phone 13800000000"},
      {"VoIP", 1, "2001", 9900, "invite R1 voip 2001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken before the prompt, so the empty number can be shown to have sent nothing.
    const size_t invites = meetings->count("invite");
    TestUser::tap(*menuEntry(*room, c.entry));
    auto prompt = lastAlert();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->tag, c.tag);
    prompt->textFieldAtIndex(0)->setText(c.typed);
    // Button 1 confirms the prompt; with 0 the click handler would do nothing.
    TestUser::chooseButton(*prompt, 1);
    settle();
    if (*c.sent) {
      EXPECT_EQ(meetings->lines().back(), c.sent);
    } else {
      EXPECT_EQ(meetings->count("invite"), invites);
      ASSERT_TRUE(lastAlert());
      EXPECT_EQ(lastAlert()->tag, ChatRoomViewController::kAlertInviteEmpty);
      EXPECT_EQ(lastAlert()->message, "邀请的号码不能为空");
      closeAlerts();
    }
  }
  ASSERT_TRUE(meetings->answerText("invite", roomError(170486, "本地线路忙!")));
  settle();
  EXPECT_TRUE(overlayShows(*room->view(), "errorCode:170486\rerrorDescription:本地线路忙!"));
}

TEST_F(ChatRoomViewControllerMenuTest, ManagingMembersLeavesOutTheFirstOwnEntry) {
  auto alone = inRoom({roomMember("1001")}, /*isCreator=*/true);
  TestUser::tap(*menuEntry(*alone, 2));
  ASSERT_TRUE(lastAlert());
  EXPECT_EQ(lastAlert()->message, "没有可以管理的成员");
  closeAlerts();

  // The fetch swaps the first own entry to the front, giving 1001, 2001, 2002, 1001. Leaving out
  // that one entry keeps the second 1001 in the managed list.
  auto room =
      inRoom({roomMember("2001"), roomMember("1001", 1), roomMember("2002"), roomMember("1001")},
             /*isCreator=*/true);
  TestUser::tap(*menuEntry(*room, 2));
  settle();
  auto list = std::dynamic_pointer_cast<RoomMemberViewController>(top());
  ASSERT_TRUE(list);
  std::vector<std::string> listed;
  for (const auto& member : list->chatMemberArray) {
    listed.push_back(member->account->account.value_or(""));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"2001", "2002", "1001"}));
  EXPECT_EQ(list->curRoomNo, "R1");
  const size_t fetches = meetings->count("members");
  // Returning makes the room appear again, and viewWillAppear asks for the members anew, so
  // changes made in the list show up.
  navigation->popViewControllerAnimated(false);
  settle();
  EXPECT_EQ(meetings->count("members"), fetches + 1) << "fetched again on return";
}

// Covers what the screen does with each answer to a dismissal: wait for the notice, go back, show
// an alert, leave the meeting but stay, or show a toast.
TEST_F(ChatRoomViewControllerMenuTest, DismissalAnswers) {
  struct Case {
    int64_t code;
    bool returns;
    size_t exits;
    const char* alert;
    const char* toast;
  };
  const Case cases[] = {
      {200, false, 0, "", ""},
      {101020, true, 1, "", ""},
      {110183, true, 1, "", ""},
      {110095, false, 0, "解散会议失败，权限验证失败，只有创建者才能解散", ""},
      {170005, false, 1, "", ""},
      {171139, false, 0, "", "errorCode:171139"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    meetings->requests.clear();
    auto room = inRoom({roomMember("1001"), roomMember("2001")}, /*isCreator=*/true);
    TestUser::tap(*menuEntry(*room, 3));
    auto confirm = lastAlert();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->tag, ChatRoomViewController::kAlertDismiss);
    TestUser::chooseButton(*confirm, 1);
    settle();
    ASSERT_TRUE(meetings->answerText("delete 1 R1", roomError(c.code)));
    settle();
    EXPECT_EQ(top() == first, c.returns);
    EXPECT_EQ(meetings->count("exit"), c.exits);
    // The flag is set by success alone; after a refused dismissal a later 303 must still raise the
    // alert.
    EXPECT_EQ(room->isCreatorExit, c.code == 200);
    if (*c.alert) {
      ASSERT_TRUE(lastAlert());
      EXPECT_EQ(lastAlert()->message, c.alert);
    } else {
      EXPECT_TRUE(UIAlertView::visibleAlertViews().empty());
    }
    if (*c.toast) {
      EXPECT_TRUE(overlayShows(*room->view(), c.toast));
    }
    // Success by itself neither goes back nor leaves. The 303 notice that follows does both,
    // without an alert, because the flag marks the dismissal as the creator's own.
    if (c.code == 200) {
      post(notice(303));
      EXPECT_EQ(top(), first);
      EXPECT_TRUE(UIAlertView::visibleAlertViews().empty());
      EXPECT_EQ(meetings->count("exit"), 1u);
    }
    closeAlerts();
    // Some cases stay on the room screen, so it is popped before the next case shows a new one.
    navigation->popToRootViewControllerAnimated(false);
    settle();
  }
}

}  // namespace
