// The voice room member list, creation form and room list with a recording meeting manager.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ChatRoom/ChatRoomViewController.h"
#include "app/ChatRoom/IntercomingViewController.h"
#include "app/ChatRoom/InterphoneViewController.h"
#include "app/ChatRoom/MainViewController.h"
#include "app/ChatRoom/MultiVideoConfListViewController.h"
#include "app/ChatRoom/RoomListViewController.h"
#include "app/ChatRoom/RoomMemberViewController.h"
#include "app/ChatRoom/RoomNameViewController.h"
#include "app/ChatRoom/testing/RoomScreenTest.h"
#include "app/shell/BaseViewController.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITextField.h"

namespace {

using chatroom::test::roomAccount;
using chatroom::test::roomError;
using chatroom::test::roomMember;
using platform::uikit::TestUser;

// Shared helpers that open a screen in a known state. The tests keep to one rhythm: act on the
// screen, check the request that `meetings` recorded, answer it by hand, call settle(), then check
// the screen. A request stays open until the test answers it, which lets a test look at the state
// in between.
class RoomScreensTest : public chatroom::test::RoomScreenTest {
 protected:
  // The room is "R1" for all these lists, which is why the recorded removals name it.
  std::shared_ptr<RoomMemberViewController> memberList(
      std::vector<std::shared_ptr<ECMultiVoiceMeetingMember>> members) {
    return show(std::make_shared<RoomMemberViewController>("R1", std::move(members)));
  }
  // Reads the screen's member array, not its cells, so the result doesn't depend on which rows are
  // on display.
  static std::vector<std::string> rows(RoomMemberViewController& list) {
    std::vector<std::string> out;
    for (const auto& member : list.chatMemberArray) out.push_back(*member->account->account);
    return out;
  }
  // Null when the table has no cell at `row`. The tests use the result unchecked, so the row must
  // exist.
  static std::shared_ptr<UIButton> kickButton(RoomMemberViewController& list, int64_t row) {
    auto cell = list.memberTable->cellForRowAtIndexPath(NSIndexPath{0, row});
    return cell ? std::static_pointer_cast<UIButton>(
                      cell->contentView()->viewWithTag(RoomMemberViewController::kKickButtonTag))
                : nullptr;
  }
  std::shared_ptr<RoomListViewController> roomList(
      std::vector<std::shared_ptr<ECMeetingRoom>> rooms) {
    auto list = show(std::make_shared<RoomListViewController>());
    // Opening the screen sends a list request, answered here. EXPECT is used because ASSERT can't
    // stand in a function that returns a value.
    EXPECT_TRUE(meetings->answerRooms(roomError(200), std::move(rooms)));
    settle();
    return list;
  }
  // The defaults describe an unlocked room with places left: 2 of 30 joined. A room is full when
  // `joined` reaches `square`.
  static std::shared_ptr<ECMeetingRoom> room(std::string no, std::string name, std::string creator,
                                             int64_t square = 30, int64_t joined = 2,
                                             bool locked = false) {
    return chatroom::test::listedRoom<ECMultiVoiceMeetingRoom>(std::move(no), std::move(name),
                                                               std::move(creator), square, joined,
                                                               locked);
  }
};
// Empty subclasses give each screen a suite name of its own to filter by, while the fixture stays
// shared.
class RoomMemberViewControllerTest : public RoomScreensTest {};
class RoomNameViewControllerTest : public RoomScreensTest {};
class RoomListViewControllerTest : public RoomScreensTest {};

// --- RoomMemberViewController

TEST_F(RoomMemberViewControllerTest, RemovesOnTouchDown) {
  auto list = memberList({roomMember("2001"), roomMember("2002"), roomMember("2003")});
  // The event is sent directly because the removal hangs on touch down; no release follows, which
  // shows that none is needed.
  kickButton(*list, 1)->sendActionsForControlEvents(UIControlEventTouchDown);
  EXPECT_EQ(meetings->lines(), (std::vector<std::string>{"remove 1 R1 2002"}));
  ASSERT_TRUE(meetings->answerRemoval(roomError(200)));
  settle();
  // The row goes on the strength of the answer alone: no member list was requested again.
  EXPECT_EQ(rows(*list), (std::vector<std::string>{"2001", "2003"}));
  EXPECT_EQ(meetings->count("members"), 0u);

  // Row 0 is "2001". This removal fails, so the rows have to stay as they are and the error code
  // is shown.
  kickButton(*list, 0)->sendActionsForControlEvents(UIControlEventTouchDown);
  ASSERT_TRUE(meetings->answerRemoval(roomError(171139)));
  settle();
  EXPECT_EQ(rows(*list), (std::vector<std::string>{"2001", "2003"}));
  EXPECT_TRUE(overlayShows(*list->view(), "errorCode:171139"));

  // A reused row carries one button.
  list->reloadTable();
  // Filling a row again must not add a second button to it, so the subviews with the button's tag
  // are counted after a reload.
  auto cell = list->memberTable->cellForRowAtIndexPath(NSIndexPath{0, 0});
  size_t buttons = 0;
  for (const auto& view : cell->contentView()->subviews()) {
    buttons += view->tag == RoomMemberViewController::kKickButtonTag ? 1 : 0;
  }
  EXPECT_EQ(buttons, 1u);
}

TEST_F(RoomMemberViewControllerTest, CreatorRemovingThemselfDismissesTheRoom) {
  // The list over the room screen over the room list: a dismissal returns to the room list and
  // ends the room screen it passes over.
  auto roomsScreen = show(std::make_shared<UIViewController>());
  auto room = std::make_shared<ChatRoomViewController>();
  room->roomname = "Talk";
  room->backView = roomsScreen;
  room->isCreator = true;
  // The room is set up as already created and entered by this user, so that leaving it later has a
  // meeting to exit.
  room->curChatroomId = "R1";
  room->isJoin = true;
  show(room);
  room->joinChatroomInRoom("R1", std::nullopt);
  ASSERT_TRUE(meetings->answerText("join", roomError(200), "R1"));
  settle();
  // The second argument marks a creator. "1001" is the user's own account, while "3001" is a
  // creator who is someone else.
  auto list = memberList({roomMember("2001"), roomMember("1001", 1), roomMember("3001", 1)});

  // Being marked as creator isn't enough to dismiss the room: removing "3001" just drops its row.
  kickButton(*list, 2)->sendActionsForControlEvents(UIControlEventTouchDown);
  ASSERT_TRUE(meetings->answerRemoval(roomError(200)));
  settle();
  EXPECT_EQ(rows(*list), (std::vector<std::string>{"2001", "1001"})) << "another creator: a row";

  // With "3001" gone, row 1 is the user's own entry. Its successful removal is followed by a
  // request to delete the room.
  kickButton(*list, 1)->sendActionsForControlEvents(UIControlEventTouchDown);
  ASSERT_TRUE(meetings->answerRemoval(roomError(200)));
  settle();
  EXPECT_EQ(meetings->lines().back(), "delete 1 R1");
  ASSERT_TRUE(meetings->answerText("delete", roomError(200)));
  settle();
  // Two screens are passed over at once, the member list and the room, down to the room's
  // backView.
  EXPECT_EQ(top(), roomsScreen);
  EXPECT_EQ(meetings->count("exit"), 1u) << "the passed-over room left the meeting";
  // A late notice about the same room. A room screen that was still listening would answer it with
  // an alert over an unrelated screen.
  auto dismissed = std::make_shared<ECMultiVoiceMeetingMsg>();
  dismissed->type = 303;
  dismissed->roomNo = "R1";
  postVoiceNotice(dismissed);
  settle();
  EXPECT_TRUE(UIAlertView::visibleAlertViews().empty()) << "no unseen alert later";
}

// --- RoomNameViewController

TEST_F(RoomNameViewControllerTest, SendsTheFormAsSet) {
  auto form = std::make_shared<RoomNameViewController>();
  // Set before the form is shown, as a caller would do; the auto-join path passes it on to the
  // room.
  form->backView = first;
  show(form);
  // The name is still empty, so the tap has to end in a notice with no request recorded.
  TestUser::tap(*form->createButton());
  EXPECT_TRUE(overlayShows(*form->view(), "请输入会议名称"));
  EXPECT_TRUE(meetings->requests.empty());
  // Outlasts the 2-second notice, so that a later overlay check can't be met by this one.
  run(std::chrono::milliseconds(2100));  // the notice goes

  form->nameTextField->setText("Talk");
  TestUser::tap(*form->createButton());
  ASSERT_EQ(meetings->requests.size(), 1u);
  {
    // No control has been touched yet, so these are the values set in loadView.
    const ECCreateMeetingParams& sent = *meetings->requests[0].params;
    EXPECT_EQ(sent.meetingType, 1);
    EXPECT_EQ(sent.square, 30);
    EXPECT_EQ(sent.voiceMod, 2);
    EXPECT_TRUE(sent.autoDelete);
    EXPECT_TRUE(sent.autoClose);
    EXPECT_FALSE(sent.autoJoin);
    // The form has no field for keywords and leaves them at their default.
    EXPECT_EQ(sent.keywords, "");
    EXPECT_EQ(sent.meetingPwd, "");
  }
  ASSERT_TRUE(meetings->answerText("create", roomError(171139)));
  settle();
  EXPECT_TRUE(overlayShows(*form->view(), "创建会议失败"));
  // A failure keeps the form and its text; the second creation below relies on the name still
  // being there.
  EXPECT_EQ(form->nameTextField->text(), "Talk");
  run(std::chrono::milliseconds(2100));

  auto voiceMode = std::static_pointer_cast<UISegmentedControl>(
      form->view()->viewWithTag(RoomNameViewController::kVoiceModeTag));
  auto roomType = std::static_pointer_cast<UISegmentedControl>(
      form->view()->viewWithTag(RoomNameViewController::kRoomTypeTag));
  // Setting the index from code sends no action, so segmentAction is called by hand. Segment 2
  // stands for voice mode 3, one more than its index.
  voiceMode->setSelectedSegmentIndex(2);
  form->segmentAction(*voiceMode);
  // The second segment of the room type turns automatic deletion off.
  roomType->setSelectedSegmentIndex(1);
  form->segmentAction(*roomType);
  TestUser::tap(*form->autoCloseButton());
  TestUser::tap(*form->createButton());
  {
    // The earlier request is still recorded, so the newest is taken from the back.
    const ECCreateMeetingParams& sent = *meetings->requests.back().params;
    EXPECT_EQ(sent.voiceMod, 3);
    EXPECT_FALSE(sent.autoDelete);
    EXPECT_FALSE(sent.autoClose);
  }
  ASSERT_TRUE(meetings->answerText("create", roomError(200), "R2"));
  settle();
  // Only the successful answer leads back to the screen below.
  EXPECT_EQ(top(), first);
}

TEST_F(RoomNameViewControllerTest, LengthRule) {
  auto form = show(std::make_shared<RoomNameViewController>());
  // Setting the text goes round the length rule and puts the field one unit short of its limit;
  // typing then asks the delegate.
  form->pwdTextField->setText("1234567");
  EXPECT_TRUE(TestUser::type(*form->pwdTextField, "8"));
  EXPECT_EQ(form->pwdTextField->text(), "12345678");
  TestUser::type(*form->pwdTextField, "9");
  EXPECT_EQ(form->pwdTextField->text(), "12345678") << "the ninth unit";
  // The field is full, and a backspace must still work: it replaces one unit and is taken before
  // any counting.
  TestUser::deleteBackward(*form->pwdTextField);
  EXPECT_EQ(form->pwdTextField->text(), "1234567");

  // The Chinese character is three bytes in UTF-8 but one UTF-16 unit, so 49 + 1 = 50 just fits. A
  // count of bytes would give 52 and refuse it.
  form->nameTextField->setText(std::string(49, 'a'));
  TestUser::type(*form->nameTextField, "房");
  TestUser::type(*form->nameTextField, "b");
  EXPECT_EQ(form->nameTextField->text(), std::string(49, 'a') + "房") << "the 51st unit";
  // The result would have 50 - 1 + 2 = 51 units, over the limit, yet an edit of length 1 is taken
  // whatever it inserts.
  EXPECT_TRUE(
      form->textFieldShouldChangeCharactersInRange(*form->nameTextField, NSRange{0, 1}, "xy"))
      << "replacing one unit is taken";
}

TEST_F(RoomNameViewControllerTest, AutoJoinPushesTheRoom) {
  auto form = std::make_shared<RoomNameViewController>();
  form->backView = first;
  show(form);
  form->nameTextField->setText("Talk");
  form->pwdTextField->setText("pw");
  TestUser::tap(*form->autoJoinButton());
  EXPECT_TRUE(form->isAutoJoin);
  TestUser::tap(*form->createButton());
  settle();
  // top() returns the base type; the cast proves that the room screen was pushed, and the ASSERT
  // stops the test before a null pointer is used.
  auto room = std::dynamic_pointer_cast<ChatRoomViewController>(top());
  ASSERT_TRUE(room);
  EXPECT_TRUE(room->isCreator);
  EXPECT_EQ(room->roomname, "Talk");
  EXPECT_EQ(room->backView.lock(), first);
  // A form that went on to send its own request would make this 2.
  ASSERT_EQ(meetings->requests.size(), 1u) << "only the room screen's creation";
  const ECCreateMeetingParams& sent = *meetings->requests[0].params;
  EXPECT_TRUE(sent.autoJoin);
  EXPECT_EQ(sent.keywords, "");
  // The password isn't a member set on the room by the form; it arrives through the creation call.
  EXPECT_EQ(sent.meetingPwd, "pw");
}

// --- RoomListViewController

TEST_F(RoomListViewControllerTest, Rows) {
  // A room without a name is titled by the last four characters of its number, and a number of
  // exactly four is used whole. A given name wins over both.
  EXPECT_EQ(RoomListViewController::titleOf(*room("12345678", "", "")), "5678房间");
  EXPECT_EQ(RoomListViewController::titleOf(*room("1234", "", "")), "1234房间");
  EXPECT_EQ(RoomListViewController::titleOf(*room("1234", "Talk", "")), "Talk");
  // The creator is shortened in the same way, "800001" to "0001". At 30 of 30 the room is marked
  // as full, at 29 of 30 it isn't.
  EXPECT_EQ(RoomListViewController::detailOf(*room("1", "", "800001", 30, 30)),
            "30人加入(已满),由0001创建");
  EXPECT_EQ(RoomListViewController::detailOf(*room("1", "", "1001", 30, 29)),
            "29人加入,由1001创建");

  auto empty = roomList({});
  // Table and panel both stay in the view, so their alpha tells which one is shown.
  EXPECT_EQ(empty->roomListView->alpha, 0);
  EXPECT_EQ(empty->noneView->alpha, 1);
  // The first list is popped and released so that it can't react to the notice posted below and
  // spoil the count of requests.
  navigation->popToRootViewControllerAnimated(false);
  empty.reset();
  auto list = roomList({room("12345678", "", "2001", 30, 2, true)});
  EXPECT_EQ(list->roomListView->alpha, 1);
  auto cell = list->roomListView->cellForRowAtIndexPath(NSIndexPath{0, 0});
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->contentView()->viewWithTag(RoomListViewController::kLockTag)->isHidden());
  EXPECT_EQ(std::static_pointer_cast<UILabel>(
                cell->contentView()->viewWithTag(RoomListViewController::kNameTag))
                ->text(),
            "5678房间");

  // A notice reloads without an overlay.
  postVoiceNotice(std::make_shared<ECMultiVoiceMeetingMsg>());
  settle();
  // One request from each of the two lists opened and one for the notice.
  EXPECT_EQ(meetings->count("list 1"), 3u);
  // The third request is still unanswered here, so a busy overlay would be visible now if the
  // reload had put one up.
  EXPECT_TRUE(overlayTexts(*list->view()).empty());
  ASSERT_TRUE(meetings->answerRooms(roomError(200), {}));
  settle();
  EXPECT_EQ(list->noneView->alpha, 1);
}

TEST_F(RoomListViewControllerTest, ChoosingARoom) {
  // One room for each way a tap can go: full, free to enter, locked, and the user's own. The row
  // numbers below follow this order.
  const std::vector<std::shared_ptr<ECMeetingRoom>> rooms = {
      room("R1", "Full", "1001", 30, 30), room("R2", "Open", "2001"),
      room("R3", "Locked", "2001", 30, 2, true), room("R4", "Mine", "1001")};
  auto list = roomList(rooms);
  // Returning to the list sends another request. It is answered with the same rooms, so the row
  // numbers stay valid for the next step.
  auto backToList = [&] {
    navigation->popToViewController(list.get(), false);
    settle();
    EXPECT_TRUE(meetings->answerRooms(roomError(200), rooms));  // listed again on return
    settle();
  };
  // A full room does nothing, for its creator too.
  TestUser::selectRow(*list->roomListView, NSIndexPath{0, 0});
  EXPECT_EQ(top(), list);
  // The full room is the user's own, so this also shows that fullness is checked before the
  // creator's sheet is offered.
  EXPECT_TRUE(UIActionSheet::visibleActionSheets().empty());

  TestUser::selectRow(*list->roomListView, NSIndexPath{0, 1});
  settle();
  auto entered = std::dynamic_pointer_cast<ChatRoomViewController>(top());
  ASSERT_TRUE(entered);
  EXPECT_TRUE(entered->isJoin);
  // The password comes last in the line; the room isn't locked, so nothing follows the final
  // space.
  EXPECT_EQ(meetings->count("join R2 1 "), 1u);
  backToList();

  // A locked room isn't entered on the tap; the screen changes only after the prompt.
  TestUser::selectRow(*list->roomListView, NSIndexPath{0, 2});
  auto prompt = lastAlert();
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->title, "输入密码");
  auto entry = prompt->textFieldAtIndex(0);
  EXPECT_TRUE(entry->isSecureTextEntry());
  // The prompt has the same limit of eight as the creation form, so the ninth digit is dropped.
  TestUser::type(*entry, "123456789");
  EXPECT_EQ(entry->text(), "12345678");
  // Confirming with no password brings up a second alert instead of a join request, and the list
  // stays on top.
  entry->setText("");
  TestUser::chooseButton(*prompt, 1);
  ASSERT_TRUE(lastAlert());
  EXPECT_EQ(lastAlert()->title, "提示");
  closeAlerts();
  EXPECT_EQ(top(), list);
  TestUser::selectRow(*list->roomListView, NSIndexPath{0, 2});
  lastAlert()->textFieldAtIndex(0)->setText("pw");
  TestUser::chooseButton(*lastAlert(), 1);
  settle();
  EXPECT_EQ(meetings->count("join R3 1 pw"), 1u);
  backToList();

  // The creator's sheet: manage opens the room without joining; dismiss lists again.
  TestUser::selectRow(*list->roomListView, NSIndexPath{0, 3});
  auto sheet = UIActionSheet::visibleActionSheets();
  ASSERT_EQ(sheet.size(), 1u);
  EXPECT_EQ(sheet[0]->tag, RoomListViewController::kCreatorSheetTag);
  // Counted beforehand, because the earlier steps have already joined two rooms; managing must add
  // none.
  const size_t joins = meetings->count("join");
  // In this sheet button 2 manages the room and button 1, used further down, dismisses it.
  TestUser::chooseButton(*sheet[0], 2);
  settle();
  auto managed = std::dynamic_pointer_cast<ChatRoomViewController>(top());
  ASSERT_TRUE(managed);
  EXPECT_FALSE(managed->isJoin);
  EXPECT_TRUE(managed->isCreator);
  EXPECT_EQ(meetings->count("join"), joins);
  backToList();
  TestUser::selectRow(*list->roomListView, NSIndexPath{0, 3});
  TestUser::chooseButton(*UIActionSheet::visibleActionSheets()[0], 1);
  EXPECT_EQ(meetings->lines().back(), "delete 1 R4");
  // Taken while the deletion is still open, so the one extra listing can only come from its
  // successful answer.
  const size_t listings = meetings->count("list");
  ASSERT_TRUE(meetings->answerText("delete", roomError(200)));
  settle();
  EXPECT_EQ(meetings->count("list"), listings + 1);
}

TEST_F(RoomListViewControllerTest, HomeMenuOpensTheRoomIntercomAndConferenceLists) {
  auto home = std::make_shared<MainViewController>();
  auto homeNavigation = std::make_shared<UINavigationController>(home);
  // The home screen gets a navigation controller of its own in place of the fixture's, so pushed
  // screens are looked for in homeNavigation.
  window->setRootViewController(homeNavigation);
  settle();
  // The click handler goes by the button's title, so a bare button with the entry's text can stand
  // for the menu's own.
  const auto choose = [&](const std::string& entry) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setTitle(entry, UIControlStateNormal);
    home->menuListBtnClicked(*button);
    settle();
    return homeNavigation->topViewController();
  };
  EXPECT_TRUE(std::dynamic_pointer_cast<RoomListViewController>(choose("语音群聊")));
  // Back to the home screen first, so that the next top screen can only come from the next choice.
  homeNavigation->popToRootViewControllerAnimated(false);
  EXPECT_TRUE(std::dynamic_pointer_cast<InterphoneViewController>(choose("实时对讲")));
  homeNavigation->popToRootViewControllerAnimated(false);
  EXPECT_TRUE(std::dynamic_pointer_cast<MultiVideoConfListViewController>(choose("视频会议")));
}

// --- The bar over the room and intercom screens

// The chat module's home opens in a navigation controller of its own over a screen of the
// application, whose bar has a white background image; it paints its own bar red, and the room
// and intercom screens pushed over it put white items on that bar, which must stand out from it.
TEST_F(RoomScreensTest, WhiteBarItemsStandOutFromTheBar) {
  auto appNavigation =
      std::make_shared<UINavigationController>(std::make_shared<BaseViewController>());
  window->setRootViewController(appNavigation);
  settle();
  // A precondition: without the background image on the application's bar the test wouldn't show
  // that the chat module's bar is independent of it.
  ASSERT_TRUE(appNavigation->navigationBar()->backgroundImageForBarMetrics(UIBarMetricsDefault));
  auto chatNavigation =
      std::make_shared<UINavigationController>(std::make_shared<MainViewController>());
  appNavigation->presentViewController(chatNavigation, false);
  settle();
  // Every white item shown: the share of its box drawn near white, and the box's usual colour
  // (its ground, the bar) far from white.
  const auto expectStandsOut = [&](const std::string& title) {
    // The lambda runs for many items, and the trace names the one that failed.
    SCOPED_TRACE(title);
    auto bar = chatNavigation->navigationBar();
    // Pending layout is carried out first, since the item's frame is read and the window is drawn
    // below.
    window->layoutIfNeeded();
    std::shared_ptr<UIButton> item;
    for (const auto& side : {bar->leftItemViews(), bar->rightItemViews()}) {
      for (const auto& view : side) {
        auto button = std::dynamic_pointer_cast<UIButton>(view);
        if (button && button->currentTitle() == title) item = button;
      }
    }
    // An ASSERT in a lambda leaves only the lambda, so the remaining items are still checked.
    ASSERT_TRUE(item);
    ASSERT_EQ(item->titleColorForState(UIControlStateNormal), UIColor::whiteColor());
    // A null target means window coordinates, which match the picture taken of the whole window.
    const CGRect box = item->convertRectToView(item->bounds(), nullptr);
    auto drawn = platform::uikit::Snapshot::imageOfView(*window);
    std::map<uint32_t, int> colours;
    int whiteish = 0;
    for (int64_t x = int64_t(box.origin.x); x < int64_t(CGRectGetMaxX(box)); ++x) {
      for (int64_t y = int64_t(box.origin.y); y < int64_t(CGRectGetMaxY(box)); ++y) {
        // Keeps the 24 colour bits and drops the top byte, so that equal colours share one map
        // entry.
        const uint32_t rgb = drawn->pixelAt(x, y) & 0xFFFFFF;
        ++colours[rgb];
        // Adds 1 when all three channels are above 220, which leaves room for title pixels
        // slightly dimmed by smoothing.
        whiteish += ((rgb >> 16) & 0xFF) > 220 && ((rgb >> 8) & 0xFF) > 220 && (rgb & 0xFF) > 220;
      }
    }
    // The strokes of a title cover fewer pixels than the bar behind them, so the most frequent
    // colour is the bar's. The box must contain at least one pixel, or there is no maximum to
    // read.
    const uint32_t ground =
        std::max_element(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
          return a.second < b.second;
        })->first;
    // The sum of the three channels' gaps to 255: white gives 0, pure red 0 + 255 + 255 = 510, and
    // a light grey of 0xEEEEEE only 3 * 17 = 51, which would fail.
    const int distance = (255 - int((ground >> 16) & 0xFF)) + (255 - int((ground >> 8) & 0xFF)) +
                         (255 - int(ground & 0xFF));
    EXPECT_GT(distance, 200) << "the bar behind it is " << std::hex << ground;
    // The title colour was checked above; this shows that white pixels really reach the screen.
    EXPECT_GT(whiteish, 20) << "its title is drawn";
  };

  // Each screen is pushed over the home and popped back to it.
  const auto open = [&](std::shared_ptr<UIViewController> screen) {
    chatNavigation->pushViewController(screen, false);
    settle();
  };
  const auto close = [&] {
    chatNavigation->popViewControllerAnimated(false);
    settle();
  };
  // A creator starts out joined and with a room id, a guest with neither, which leads to different
  // bar items.
  const auto room = [&](bool creator) {
    auto made = std::make_shared<ChatRoomViewController>();
    made->roomname = "Talk";
    made->backView = chatNavigation->topViewController();
    made->isCreator = creator;
    made->isJoin = creator;
    if (creator) made->curChatroomId = "R1";
    open(made);
    return made;
  };

  // The creator in the room: "退出" and "管理", also with the creator's menu open.
  auto creator = room(true);
  expectStandsOut("退出");
  expectStandsOut("管理");
  // The open menu must not cover or dim the item that opened it, so the same item is checked
  // again.
  creator->management();
  settle();
  expectStandsOut("管理");
  close();

  // A member before joining: "返回" and the loudspeaker switch, either way.
  auto guest = room(false);
  expectStandsOut("返回");
  // Titles are compared exactly, so the spaces around this one belong to it; the title after the
  // switch has none.
  expectStandsOut(" 听筒 ");
  // The switch is called with the bar's own item as its sender, as a tap would do.
  guest->loudSperker(guest->navigationItem()->rightBarButtonItem().get());
  settle();
  expectStandsOut("扬声器");
  close();

  // The intercom: "退出".
  auto intercom = std::make_shared<IntercomingViewController>();
  // Given before the screen is pushed, so that it opens on an existing intercom.
  intercom->curInterphoneId = "IC12345678";
  intercom->backView = chatNavigation->topViewController();
  open(intercom);
  expectStandsOut("退出");
}

}  // namespace
