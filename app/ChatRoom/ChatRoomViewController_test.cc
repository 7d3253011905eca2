// The voice room screen on the manual clock with a recording meeting manager: its states and
// left button, creation and joining with their failures, the member area, the microphone, the
// loudspeaker, the level meter, the bar ring and leaving.

#include "app/ChatRoom/ChatRoomViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/ChatRoom/testing/RoomScreenTest.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationItem.h"

namespace {

using chatroom::test::roomError;
using chatroom::test::roomMember;
using platform::uikit::TestUser;
using std::chrono::milliseconds;

// Runs the screen against a meeting manager that records each request and leaves it pending until
// the test answers it, so the states before, between and after answers can be checked. `open()`
// shows a screen in a given starting state, and `inRoom()` takes it on through a granted join and
// both member fetches. The other helpers read members and lamps back from the view tree rather
// than from the screen's fields. Recorded requests add up within a test, so counts are cumulative
// unless `requests` is cleared.
class ChatRoomViewControllerTest : public chatroom::test::RoomScreenTest {
 protected:
  std::shared_ptr<ChatRoomViewController> open(std::optional<std::string> id, bool isJoin,
                                               bool isCreator = false) {
    auto room = std::make_shared<ChatRoomViewController>();
    // All fields are set before `show()`, because the appearance already reads them: the status
    // text, the left button and the first member fetch depend on the id and `isJoin`.
    room->navigationItem()->hidesBackButton = true;
    room->roomname = "Talk";
    // Returning from the room ends at `first`, which the tests compare with `top()`.
    room->backView = first;
    room->isCreator = isCreator;
    room->curChatroomId = std::move(id);
    room->isJoin = isJoin;
    return show(room);
  }
  // A screen that joined room "R1" and fetched the members `accounts`.
  std::shared_ptr<ChatRoomViewController> inRoom(std::vector<std::string> accounts,
                                                 bool isCreator = false) {
    auto room = open("R1", /*isJoin=*/true, isCreator);
    room->joinChatroomInRoom("R1", std::nullopt);
    // `EXPECT` and not `ASSERT`, since gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_TRUE(meetings->answerText("join R1", roomError(200), "R1"));
    std::vector<std::shared_ptr<ECMeetingMember>> members;
    for (const std::string& account : accounts) members.push_back(roomMember(account));
    // The fetch of the appearance and the one after the join.
    EXPECT_TRUE(meetings->answerMembers("members 1 R1", roomError(200), members));
    EXPECT_TRUE(meetings->answerMembers("members 1 R1", roomError(200), members));
    settle();
    return room;
  }
  static std::string leftTitle(ChatRoomViewController& room) {
    return room.navigationItem()->leftBarButtonItem()->title;
  }
  // Gives the names in subview order, which shows the order in which the entries were laid out;
  // the icons fail the cast and are skipped.
  static std::vector<std::string> shownMembers(ChatRoomViewController& room) {
    std::vector<std::string> names;
    for (const auto& view : room.membersListView->subviews()) {
      if (auto label = std::dynamic_pointer_cast<UILabel>(view)) names.push_back(label->text());
    }
    return names;
  }
  // The lit lamps' tags.
  static std::vector<int64_t> litLamps(ChatRoomViewController& room) {
    // Lit lamps are tagged 2000 + j, so tag 2006 yields 6. Unlit ones carry 1007, below the base,
    // and drop out.
    std::vector<int64_t> lit;
    for (const auto& lamp : room.amplitudeView->subviews()) {
      if (lamp->tag >= ChatRoomViewController::kLampOnTagBase && !lamp->isHidden()) {
        lit.push_back(lamp->tag - ChatRoomViewController::kLampOnTagBase);
      }
    }
    return lit;
  }
};

// The id and `isJoin` together choose the state. Without an id the status shows "(null)" and no
// members are fetched; only a joining screen gets the exit title on its left button.
TEST_F(ChatRoomViewControllerTest, StatesAndLeftButtonsAsOpened) {
  struct Case {
    const char* what;
    std::optional<std::string> id;
    bool isJoin;
    const char* status;
    const char* left;
    size_t fetches;
  };
  const Case cases[] = {
      {"creating", std::nullopt, false, "正在(null)房间", "返回", 0},
      {"joining", "R1", true, "正在R1房间", "退出", 1},
      {"managing", "R1", false, "正在R1房间", "返回", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the previous case's requests, so that `fetches` counts this case alone.
    meetings->requests.clear();
    auto room = open(c.id, c.isJoin);
    EXPECT_EQ(room->statusView->text(), c.status);
    EXPECT_EQ(leftTitle(*room), c.left);
    EXPECT_EQ(meetings->count("members"), c.fetches);
    // Nobody is a creator here, so the right button is the loudspeaker switch. Sound starts on the
    // loudspeaker, and the title offers the earpiece.
    EXPECT_EQ(room->navigationItem()->rightBarButtonItem()->title, " 听筒 ");
    navigation->popToRootViewControllerAnimated(false);
    settle();
  }
}

TEST_F(ChatRoomViewControllerTest, CreationAnsweredWithANumberEntersTheRoom) {
  auto room = open(std::nullopt, /*isJoin=*/false, /*isCreator=*/true);
  EXPECT_EQ(room->navigationItem()->rightBarButtonItem()->title, "管理");
  room->createChatroomWithChatroomName("Talk", "pw", 30, "", true, 2, true, true);
  EXPECT_EQ(room->statusView->text(), "连接中，请稍后....");
  // Exactly one request also proves that the appearance fetched no members while there was no room
  // number.
  ASSERT_EQ(meetings->requests.size(), 1u);
  // Refers into the recorded request, so it is read before the answer and before anything else is
  // recorded.
  const ECCreateMeetingParams& sent = *meetings->requests[0].params;
  EXPECT_EQ(sent.meetingType, 1);
  EXPECT_EQ(sent.meetingPwd, "pw");
  EXPECT_EQ(sent.square, 30);
  EXPECT_TRUE(sent.autoJoin);
  ASSERT_TRUE(meetings->answerText("create", roomError(200), "R9"));
  settle();
  EXPECT_EQ(room->curChatroomId, "R9");
  EXPECT_EQ(room->statusView->text(), "正在R9房间");
  EXPECT_EQ(leftTitle(*room), "退出");
  // One fetch, where `inRoom()` sees two: the appearance had no id, so only entering the room asks
  // for the members.
  EXPECT_EQ(meetings->count("members 1 R9"), 1u);
}

TEST_F(ChatRoomViewControllerTest, FailedCreationsAndJoinsAlertAndReturn) {
  struct Case {
    const char* what;
    bool join;
    int64_t code;
    const char* description;
    std::optional<std::string> answerNo;
    const char* title;
    const char* message;
  };
  // A 200 without a room number is still a failure, and an empty description leaves only the code.
  // Codes 707 and 708, also in their forms 175707 and 175708, get a text of their own in place of
  // the description, while the code is shown as received. The room in that text is the answer's R7
  // for the creation and the requested 12345678 for the joins, whose answers carry no number.
  const Case cases[] = {
      {"created without a number", false, 200, "", std::nullopt, "创建语音群聊失败",
       "errorCode:200"},
      {"creation refused as dismissed", false, 707, "x", "R7", "创建语音群聊失败",
       "errorCode:707\rerrorDescription:房间R7已解散或者不存在！"},
      {"wrong password", true, 708, "", std::nullopt, "加入群组失败",
       "errorCode:708\rerrorDescription:密码验证失败！"},
      {"room gone", true, 707, "", std::nullopt, "加入群组失败",
       "errorCode:707\rerrorDescription:房间12345678已解散或者不存在！"},
      {"room's refusal as the core reports it", true, 175708, "", std::nullopt, "加入群组失败",
       "errorCode:175708\rerrorDescription:密码验证失败！"},
      {"dismissed room as the core reports it", true, 175707, "", std::nullopt, "加入群组失败",
       "errorCode:175707\rerrorDescription:房间12345678已解散或者不存在！"},
      {"other code keeps its description", true, 170486, "本地线路忙!", std::nullopt,
       "加入群组失败", "errorCode:170486\rerrorDescription:本地线路忙!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    meetings->requests.clear();
    auto room = c.join ? open("12345678", true) : open(std::nullopt, false, true);
    if (c.join) {
      room->joinChatroomInRoom("12345678", "pw");
    } else {
      room->createChatroomWithChatroomName("Talk", "", 30, "", true, 2, true, true);
    }
    ASSERT_TRUE(meetings->answerText(c.join ? "join" : "create", roomError(c.code, c.description),
                                     c.answerNo));
    settle();
    auto alert = lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, c.title);
    EXPECT_EQ(alert->message, c.message);
    EXPECT_EQ(alert->tag, ChatRoomViewController::kAlertFailed);
    // Closing the failure alert is what takes the screen back.
    TestUser::chooseButton(*alert, 0);
    settle();
    EXPECT_EQ(top(), first);
    // The engine's meeting was not entered, so returning must not send an exit.
    EXPECT_EQ(meetings->count("exit"), 0u) << "never in the room";
  }
}

TEST_F(ChatRoomViewControllerTest, OwnEntryFirstAndFiveMembersInTwoColumns) {
  auto room = inRoom({"2001", "2002", "1001", "2003", "2004"});
  // The own entry 1001 trades places with the first one instead of pushing the others down: 2001
  // moves to the third place and 2002 stays second.
  EXPECT_EQ(shownMembers(*room),
            (std::vector<std::string>{"1001", "2002", "2001", "2003", "2004"}));
  std::vector<std::pair<CGFloat, CGFloat>> places;
  std::vector<std::string> pictures;
  for (const auto& view : room->membersListView->subviews()) {
    if (view->tag != ChatRoomViewController::kMemberIconTag) continue;
    places.emplace_back(view->frame().origin.x, view->frame().origin.y);
    pictures.push_back(std::static_pointer_cast<UIImageView>(view)->image->name());
  }
  // Entry i sits at x = 30 + 150 * (i % 2) and y = 20 + 20 * (i / 2), so the fifth, i = 4, opens a
  // third row at (30, 60).
  EXPECT_EQ(places, (std::vector<std::pair<CGFloat, CGFloat>>{
                        {30, 20}, {180, 20}, {30, 40}, {180, 40}, {30, 60}}));
  EXPECT_EQ(pictures[0], "touxiang.png");
  EXPECT_EQ(pictures[1], "status01_icon.png");

  // Not in the list: the first entry still shows the own picture; a failed fetch keeps them.
  auto other = inRoom({"2001", "2002"});
  EXPECT_EQ(shownMembers(*other), (std::vector<std::string>{"2001", "2002"}));
  other->querymeetingmember();
  // The failed answer brings an empty list, which would clear the member area if the screen
  // applied it.
  ASSERT_TRUE(meetings->answerMembers("members", roomError(171139), {}));
  settle();
  EXPECT_EQ(shownMembers(*other), (std::vector<std::string>{"2001", "2002"}));
  EXPECT_TRUE(overlayShows(*other->view(), "errorCode:171139"));
}

TEST_F(ChatRoomViewControllerTest, LiesUnderTheNavigationBarOpaqueOrNotWithTheMicrophoneOnScreen) {
  // The layout leaves the bar's offset itself: under an opaque bar the view would start below it
  // and push the microphone off the screen.
  for (const bool translucent : {true, false}) {
    SCOPED_TRACE(translucent);
    navigation->navigationBar()->translucent = translucent;
    auto room = open("R1", /*isJoin=*/true);
    EXPECT_EQ(room->view()->frame().origin.y, 0);
    // Converting to a null view gives window coordinates, so the button's lower edge can be
    // compared with the window's height.
    const CGRect mic = room->micButton()->convertRectToView(room->micButton()->bounds(), nullptr);
    EXPECT_LE(CGRectGetMaxY(mic), window->bounds().size.height);
    navigation->popViewControllerAnimated(false);
    settle();
  }
}

TEST_F(ChatRoomViewControllerTest, MuteDarkensTheLampsAndTheMeterLightsAlikeOnBothSides) {
  auto room = inRoom({"1001"});
  // The number of lit lamps is random, so twelve meter steps are checked against limits rather
  // than exact values.
  for (int step = 0; step < 12; ++step) {
    run(milliseconds(500));
    std::vector<int64_t> lit = litLamps(*room);
    // Lamps 0 to 6 lie left of the microphone button and 7 to 13 right of it.
    const auto left = std::count_if(lit.begin(), lit.end(), [](int64_t j) { return j <= 6; });
    const auto right = int64_t(lit.size()) - left;
    ASSERT_GE(left, 3);
    ASSERT_LE(left, 5);
    ASSERT_EQ(left, right);
    // Those nearest the microphone button: 6, 5, ... on the left, 7, 8, ... on the right.
    for (int64_t j : lit) EXPECT_TRUE(j <= 6 ? j >= 7 - left : j <= 6 + right) << j;
  }
  TestUser::tap(*room->micButton());
  EXPECT_TRUE(room->isMute);
  EXPECT_EQ(room->tipsLabel->text(), "麦克风已关闭，可点击开启");
  EXPECT_TRUE(litLamps(*room).empty());
  // Spans three meter periods, so a meter still running while muted would have lit lamps again.
  run(milliseconds(1500));
  EXPECT_TRUE(litLamps(*room).empty());
  TestUser::tap(*room->micButton());
  EXPECT_EQ(room->tipsLabel->text(), "可点击下方麦克风静音");
  // One period after unmuting is enough for the meter to show again.
  run(milliseconds(500));
  EXPECT_FALSE(litLamps(*room).empty());
  EXPECT_EQ(voip->lines(), (std::vector<std::string>{"setMute 1", "setMute 0"}));
}

TEST_F(ChatRoomViewControllerTest, LoudspeakerButtonSwitchesOutputAndTitle) {
  auto room = inRoom({"1001"});
  auto item = room->navigationItem()->rightBarButtonItem();
  // The room starts on the loudspeaker, so the first tap switches it off and the title then offers
  // it.
  item->sendAction();
  EXPECT_EQ(item->title, "扬声器");
  item->sendAction();
  EXPECT_EQ(item->title, " 听筒 ");
  // Compares the whole record, so joining the room must not have switched the output by itself.
  EXPECT_EQ(voip->lines(),
            (std::vector<std::string>{"enableLoudsSpeaker 0", "enableLoudsSpeaker 1"}));
}

TEST_F(ChatRoomViewControllerTest, BarsTurnAsOneRing) {
  auto room = inRoom({"1001"});
  auto bars = [&] {
    std::vector<std::tuple<int64_t, std::string, CGFloat>> seen;  // slot, picture, height
    for (const auto& view : room->animBackview->subviews()) {
      if (view->tag != ChatRoomViewController::kBarTag) continue;
      const CGRect frame = view->frame();
      EXPECT_EQ(frame.origin.y + frame.size.height, 55) << "one base line";
      // Slots are 13 apart starting at x = 2, so x = 15 is slot 1.
      seen.emplace_back(int64_t((frame.origin.x - 2) / 13),
                        std::static_pointer_cast<UIImageView>(view)->image->name(),
                        frame.size.height);
    }
    return seen;
  };
  const auto before = bars();
  ASSERT_EQ(before.size(), 24u);
  for (int step = 0; step < 3; ++step) {
    run(milliseconds(1000));
    const auto after = bars();
    ASSERT_EQ(after.size(), 24u);
    // Adding 24 keeps the difference from going negative: from slot 23 to slot 1 is -22, which
    // becomes a shift of 2.
    const int64_t shift = (std::get<0>(after[0]) - std::get<0>(before[0]) + 24) % 24;
    for (size_t i = 0; i < 24; ++i) {
      // Each bar must have moved by the first bar's shift, wrapping at 24, with its picture and
      // height unchanged. `before` stays the starting state, so the shift is the total over the
      // seconds so far.
      EXPECT_EQ(std::get<0>(after[i]), (std::get<0>(before[i]) + shift) % 24) << i;
      EXPECT_EQ(std::get<1>(after[i]), std::get<1>(before[i]));
      EXPECT_EQ(std::get<2>(after[i]), std::get<2>(before[i]));
    }
  }
}

TEST_F(ChatRoomViewControllerTest, LeavingAsksTheCreatorAndStopsTheScreen) {
  auto room = inRoom({"1001", "2001"}, /*isCreator=*/true);
  room->navigationItem()->leftBarButtonItem()->sendAction();
  auto ask = lastAlert();
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->tag, ChatRoomViewController::kAlertExit);
  // Cancelling must neither leave the screen nor send an exit, and the left button has to ask
  // again afterwards.
  TestUser::chooseButton(*ask, 0);  // "取消" stays
  settle();
  EXPECT_EQ(top(), room);
  EXPECT_EQ(meetings->count("exit"), 0u);
  room->navigationItem()->leftBarButtonItem()->sendAction();
  TestUser::chooseButton(*lastAlert(), 1);
  settle();
  EXPECT_EQ(top(), first);
  EXPECT_EQ(meetings->count("exit"), 1u);
  // Left, the screen lets its timers go and is not kept alive by them.
  std::weak_ptr<ChatRoomViewController> left = room;
  room.reset();
  // Covers two turns of the bar ring and four meter periods; a timer still holding the screen
  // would keep the weak pointer from expiring.
  run(milliseconds(2000));
  EXPECT_TRUE(left.expired());

  // A member who is not the creator goes back at once, with no alert to answer.
  auto member = inRoom({"1001"});
  member->navigationItem()->leftBarButtonItem()->sendAction();
  settle();
  EXPECT_EQ(top(), first);
  // Includes the creator's exit above, so this departure adds exactly one.
  EXPECT_EQ(meetings->count("exit"), 2u);

  meetings->requests.clear();
  // The creator only manages the room here and has not joined its meeting, so going back sends no
  // exit: the appearance's fetch is the only request.
  auto managing = open("R1", /*isJoin=*/false, /*isCreator=*/true);
  managing->navigationItem()->leftBarButtonItem()->sendAction();
  settle();
  EXPECT_EQ(top(), first);
  EXPECT_EQ(meetings->lines(), (std::vector<std::string>{"members 1 R1"}));
}

TEST_F(ChatRoomViewControllerTest, AJoinGrantedAfterLeavingIsLeftAgain) {
  auto room = open("R1", /*isJoin=*/true);
  room->joinChatroomInRoom("R1", std::nullopt);
  // Leaves while the join is still unanswered. No exit is due yet, because the user is not in the
  // meeting.
  room->navigationItem()->leftBarButtonItem()->sendAction();
  settle();
  EXPECT_EQ(top(), first);
  EXPECT_EQ(meetings->count("exit"), 0u);
  // The late grant puts the user into a meeting whose screen is gone, so the answer must lead to
  // one exit and not to the usual member fetch.
  ASSERT_TRUE(meetings->answerText("join R1", roomError(200), "R1"));
  settle();
  EXPECT_EQ(meetings->count("exit"), 1u);
  EXPECT_EQ(meetings->count("members"), 1u) << "only the appearance's fetch";
}

}  // namespace
