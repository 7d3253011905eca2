/*
 * Drives the chat screen through whole scenarios on a controlled clock: messages go into the local
 * store, the screen is opened in a window, and its list, bar, alerts, menu and countdown are read
 * back. Input arrives by calling the screen's own handlers, by posting notifications or by firing
 * the client's send callback. Delayed work runs only when the test clock is advanced or settle()
 * is called, so an action comes first, then one of these, then the expectations. Several tests
 * loop over cases that share the one message store or even the one screen, so the order of their
 * steps matters.
 */
#include "app/ChatRoom/ChatViewController.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/ChatRoom/ChatViewCell.h"
#include "app/ChatRoom/CommonTools.h"
#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/UIResponderCustom.h"
#include "app/ChatRoom/testing/ChatRoomTestSupport.h"
#include "app/ChatRoom/testing/ChatScreenTest.h"
#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/ECMessage.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWindow.h"

namespace {

using chatroom::test::NotificationLog;
using chatroom::test::textMessage;
using platform::uikit::TestUser;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Base for message times, in milliseconds; tests add offsets to it, so kT0 + 180000 is exactly
// three minutes later.
constexpr int64_t kT0 = 1700000000000;

class ChatViewControllerTest : public chatroom::test::ChatScreenTest {
 protected:
  void dropScreens() override { screen.reset(); }

  // Stores `count` received messages of session 1002, a second apart (or `gap` ms).
  void store(int count, int64_t gap = 1000, int64_t from = kT0) {
    // Ids and texts count up with time, so the highest number is the newest message. With a gap of
    // 0 all timestamps are equal and only the ids tell the messages apart.
    for (int i = 0; i < count; ++i) {
      auto message =
          textMessage("1002", "m" + std::to_string(i), from + i * gap, "text " + std::to_string(i));
      DeviceDBHelper::sharedInstance().addNewMessage(*message, "1002");
    }
  }

  // Builds a new screen and makes it the window's root, replacing one from an earlier call. The
  // start time and chat data are set before the window gets the screen, so they are in place when
  // it is shown; settle() then runs the work that opening started.
  void open(const std::string& sessionId = "1002", int64_t startTime = 0) {
    screen = std::make_shared<ChatViewController>(sessionId);
    screen->setStartTime(startTime);
    screen->setChatDic({{"ChatPeopleNickName", "Amy"}, {"chatPeopleId", 1002}});
    navigation = std::make_shared<UINavigationController>(screen);
    window->setRootViewController(navigation);
    settle();
  }

  // The texts of the list, "marker" for the load-more row.
  std::vector<std::string> texts() const {
    // Rows are flattened to strings so that a test can compare order and content in one
    // expectation. A null entry is the load-more row, and a body that isn't text, such as a
    // picture, becomes "?".
    std::vector<std::string> out;
    for (const auto& message : screen->messageArray()) {
      if (!message) {
        out.push_back("marker");
        continue;
      }
      auto* text = dynamic_cast<ECTextMessageBody*>(message->messageBody.get());
      out.push_back(text ? text->text : "?");
    }
    return out;
  }

  double containerY() const { return screen->containerView()->frame().origin.y; }
  double tableHeight() const { return screen->tableView()->frame().size.height; }
  void tapBar(int64_t tag) {
    screen->switchToolbarDisplay(*screen->barButton(tag));
    settle();
  }
  std::shared_ptr<ChatViewCell> cellAt(int64_t row) {
    // Layout runs first so that the table has cells for its visible rows. The result is null when
    // the row has no cell or the cell is of another type, so callers check it before use.
    screen->tableView()->layoutIfNeeded();
    return std::dynamic_pointer_cast<ChatViewCell>(
        screen->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
  }

  std::shared_ptr<UINavigationController> navigation;
  std::shared_ptr<ChatViewController> screen;
};

// With 15 stored, the first page is 15 rows plus the marker, 16 in all; the older page is empty
// and the marker goes, leaving 15. With 16 stored, the size is 16 before and after, because one
// message takes the marker's place.
TEST_F(ChatViewControllerTest, PagesOfFifteenWithTheMarkerFirst) {
  struct Case {
    const char* what;
    int stored;
    int64_t gap;
    size_t firstPage;  // rows with the marker
    size_t afterMore;
  };
  const Case cases[] = {
      {"exactly a page: the older page is empty", 15, 1000, 16, 15},
      {"one more: it comes after the marker", 16, 1000, 16, 16},
      {"the page edge inside one millisecond", 17, 0, 16, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases reuse the ids m0, m1 and so on in one session, so the rows of the previous case
    // must go before the next store().
    DeviceDBHelper::sharedInstance().deleteAllMessageOfSession("1002");
    store(c.stored, c.gap);
    open();
    ASSERT_EQ(screen->messageArray().size(), c.firstPage);
    EXPECT_EQ(screen->messageArray().front(), nullptr);
    EXPECT_EQ(texts().back(), "text " + std::to_string(c.stored - 1));
    // The marker row asks for the older page a second after it shows.
    screen->tableView()->setContentOffset(CGPointMake(0, 0));
    screen->tableView()->layoutIfNeeded();
    clock_.advanceAndRun(seconds(1));
    settle();
    ASSERT_EQ(screen->messageArray().size(), c.afterMore);
    // The size alone can't show that the marker went, since the second case has 16 rows both
    // times; the first row must also be a real message.
    EXPECT_NE(screen->messageArray().front(), nullptr);
    std::vector<std::string> expected;
    for (int i = 0; i < c.stored; ++i) expected.push_back("text " + std::to_string(i));
    if (c.gap == 0) {
      // One millisecond: neither skipped nor shown twice.
      std::vector<std::string> sorted = texts();
      // Equal timestamps give no order to rely on, so both lists are sorted and compared by
      // content. The expected list needs sorting too, because as strings "text 10" comes before
      // "text 2".
      std::sort(sorted.begin(), sorted.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(sorted, expected);
    } else {
      EXPECT_EQ(texts(), expected);
    }
  }
}

TEST_F(ChatViewControllerTest, BothScrollsToTheBottomStopAtTheLastRowAndOnlyWhenTheListIsTaller) {
  struct Case {
    const char* what;
    int stored;
    // A plain function pointer is enough because the lambdas capture nothing; the screen is passed
    // in, as it doesn't exist yet when the table of cases is built.
    void (*scroll)(ChatViewController&);
  };
  const Case cases[] = {
      {"a page, scrollViewToBottom", 15, [](ChatViewController& s) { s.scrollViewToBottom(false); }},
      {"a page, scrollViewtobottom", 15, [](ChatViewController& s) { s.scrollViewtobottom(); }},
      {"one row, scrollViewToBottom", 1, [](ChatViewController& s) { s.scrollViewToBottom(false); }},
      {"one row, scrollViewtobottom", 1, [](ChatViewController& s) { s.scrollViewtobottom(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceDBHelper::sharedInstance().deleteAllMessageOfSession("1002");
    store(c.stored);
    open();
    UITableView& table = *screen->tableView();
    // Start from the top, so that reaching the bottom is the work of the scroll call and not a
    // position left by opening.
    table.setContentOffset(CGPointMake(0, 0));
    c.scroll(*screen);
    settle();
    const double height = table.bounds().size.height;
    const double content = table.contentSize.height;
    if (c.stored == 15) {
      ASSERT_GT(content, height);
      // The largest offset is content minus visible height: a list 1000 high in a 400 high table
      // stops at 600. For a list 60 high the same sum gives -340, which is why the short case must
      // stay at 0.
      EXPECT_EQ(table.contentOffset().y, content - height);
    } else {
      ASSERT_LT(content, height);
      EXPECT_EQ(table.contentOffset().y, 0);  // never above the first row
    }
  }
}

TEST_F(ChatViewControllerTest, ATimeLineAfterMoreThanThreeMinutes) {
  // The gaps are 180000 ms and 180001 ms, one on each side of the limit: exactly three minutes
  // adds no time line, one millisecond more does. The first message has none before it and gets a
  // line.
  const int64_t times[] = {kT0, kT0 + 180000, kT0 + 180000 + 180001};
  for (int i = 0; i < 3; ++i) {
    auto message = textMessage("1002", "t" + std::to_string(i), times[i], "hi");
    DeviceDBHelper::sharedInstance().addNewMessage(*message, "1002");
  }
  open();
  auto& table = *screen->tableView();
  // Three messages are less than a page, so there is no marker and row numbers match message
  // indexes. Row 1 has no time line and gives the plain height; row 0 must be 30 higher.
  const double plain =
      screen->tableViewHeightForRowAtIndexPath(table, NSIndexPath::indexPathForRow(1, 0));
  const double first =
      screen->tableViewHeightForRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 0));
  EXPECT_EQ(first, plain + 30);
  const bool shown[] = {true, false, true};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(
        ChatMessageFlags::value(*screen->messageArray()[i], ChatMessageFlags::kMessageShowTimeKey),
        shown[i])
        << i;
  }
}

TEST_F(ChatViewControllerTest, NewMessagesOfThisSessionOnlyAreAppendedAndAnnounced) {
  store(1);
  open();
  // The log starts after open(), so that a post made while opening isn't counted.
  NotificationLog posts({DeviceDBHelper::kMainViewDidAppearNotification});
  auto& center = platform::NotificationCenter::defaultCenter();
  center.postNotificationName(DeviceDelegateHelper::kMessageChanged,
                              textMessage("1003", "x", kT0 + 5000, "elsewhere"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"text 0"}));
  EXPECT_EQ(posts.count(DeviceDBHelper::kMainViewDidAppearNotification), 0u);
  // From the receiver's queue: handled on the main thread.
  auto queue = platform::DispatchQueue::createSerial("receiver");
  // sync() returns after the block has run, so the post is made before settle() runs the main
  // thread's work. The final list and the count of 1 also cover the message for session 1003,
  // should its handling have been put off until then.
  queue->sync([&] {
    center.postNotificationName(DeviceDelegateHelper::kMessageChanged,
                                textMessage("1002", "y", kT0 + 6000, "here"));
  });
  settle();
  EXPECT_EQ(texts(), (std::vector<std::string>{"text 0", "here"}));
  EXPECT_EQ(posts.count(DeviceDBHelper::kMainViewDidAppearNotification), 1u);
}

TEST_F(ChatViewControllerTest, TheMenuCopiesTextAndDeletingTheLastRowRewritesTheSession) {
  store(2);
  // The picture is two seconds after the first text, which puts it in row 2. Its body holds no
  // text to copy, so its menu offers only 删除 (delete), while a text row also offers 复制 (copy).
  auto picture =
      std::make_shared<ECMessage>("1002", std::make_shared<ECImageMessageBody>("", "p.jpg"));
  picture->messageId = "pic";
  picture->timestamp = std::to_string(kT0 + 2000);
  picture->messageState = kECMessageStateReceived;
  DeviceDBHelper::sharedInstance().addNewMessage(*picture, "1002");
  open();
  ASSERT_EQ(texts(), (std::vector<std::string>{"text 0", "text 1", "?"}));
  auto& menu = UIMenuController::sharedMenuController();
  auto titles = [&] {
    std::vector<std::string> out;
    for (const auto& item : menu.menuItems) out.push_back(item->title);
    return out;
  };
  screen->longPressRowForTest(2);
  EXPECT_EQ(titles(), (std::vector<std::string>{"删除"}));
  screen->longPressRowForTest(0);
  EXPECT_EQ(titles(), (std::vector<std::string>{"复制", "删除"}));
  EXPECT_TRUE(menu.performItem("复制"));
  EXPECT_EQ(UIPasteboard::generalPasteboard()->string, "text 0");

  // The last row: the session takes the row before it; the only one left: the session goes.
  screen->longPressRowForTest(2);
  EXPECT_TRUE(menu.performItem("删除"));
  auto sessions = DeviceDBHelper::sharedInstance().getMyCustomSession();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].text, "text 1");
  // Rows move up after a deletion: this removes "text 0", and the next long press on row 0 hits
  // "text 1", the last message left.
  screen->longPressRowForTest(0);
  EXPECT_TRUE(menu.performItem("删除"));
  EXPECT_EQ(IMMsgDBAccess::sharedInstance().getAllMessageOfSessionId("1002").size(), 1u);
  screen->longPressRowForTest(0);
  EXPECT_TRUE(menu.performItem("删除"));
  EXPECT_TRUE(screen->messageArray().empty());
  EXPECT_TRUE(DeviceDBHelper::sharedInstance().getMyCustomSession().empty());
}

TEST_F(ChatViewControllerTest, ARefusedSendShowsFailedAndResendingMovesItToTheEnd) {
  open();
  // Sends through the screen, then reports the result for the newest send call. The client number
  // taken from that call is what ties the result to the right message.
  auto send = [&](const std::string& text, int reason) {
    screen->inputTextView()->setText(text);
    screen->sendTextMessage();
    fireAndDeliver([&](const ClientCallbackInterface& table) {
      table.onSendMessage(core_.callsOf("sendTextMessage").back().clientNo, reason);
    });
  };
  send("first", 171137);
  clock_.advance(seconds(5));
  send("second", 200);
  ASSERT_EQ(texts(), (std::vector<std::string>{"first", "second"}));
  // Keeping the pointer lets the test show later that resending moves this same message object and
  // doesn't add a copy.
  auto failed = screen->messageArray()[0];
  EXPECT_EQ(failed->messageState, kECMessageStateSendFail);
  auto cell = cellAt(0);
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->retryBtnForTest()->hidden);
  const std::string before = failed->timestamp;

  // Without this step the clock could give the resent message its old time, and the strict
  // comparison at the end would fail.
  clock_.advance(seconds(5));
  cell->resendBtnTap();
  auto alerts = UIAlertView::visibleAlertViews();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->message, "重发该消息？");
  EXPECT_TRUE(alerts[0]->clickButtonAtIndex(1));
  EXPECT_EQ(texts(), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(screen->messageArray()[1], failed);
  // Timestamps are stored as strings, so they are converted to compare them as numbers.
  EXPECT_GT(std::stoll(failed->timestamp), std::stoll(before));
}

TEST_F(ChatViewControllerTest, ModesPlaceTheBar) {
  open();
  // V 603 (667 - 64), A 153, keyboard top K 451.
  struct Case {
    const char* what;
    int64_t tag;  // -1: the text input takes the keyboard
    int64_t mode;
    double y;
  };
  // The cases run in turn on one screen, and the fourth depends on the third: tapping voice a
  // second time leaves voice mode for the keyboard. The expected positions work out as 407, 347,
  // 560 and 344.
  const Case cases[] = {
      {"extra panel", ChatViewController::kMore, 2, 603 - 153 - 43},
      {"emoji keyboard", ChatViewController::kEmoji, 1, 603 - 153 - 103},
      {"voice", ChatViewController::kVoice, 3, 603 - 43},
      {"voice again: the keyboard", ChatViewController::kVoice, 0, 451 - 153 + 110 - 64},
  };
  // At rest the bar is at 560, the same place as in voice mode, because 153 - 110 leaves the same
  // 43 points above the bottom edge.
  EXPECT_EQ(containerY(), 603 - 153 + 110);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tapBar(c.tag);
    EXPECT_EQ(screen->toolbarDisplay(), c.mode);
    EXPECT_EQ(containerY(), c.y);
    // The list ends 20 points above the bar's top, so it must be resized with each move: for the
    // extra panel 407 gives a height of 387.
    EXPECT_EQ(tableHeight(), c.y - 20);
  }
  // Dragging the list closes the keyboard; the bar goes back to rest.
  screen->scrollViewWillBeginDragging(*screen->tableView());
  settle();
  EXPECT_EQ(containerY(), 603 - 153 + 110);

  // Emoji twice: the emoji keyboard, then the system keyboard.
  tapBar(ChatViewController::kEmoji);
  clock_.advanceAndRun(milliseconds(400));
  // The emoji keyboard is 216 high and its top is at 387, the same as the system keyboard's 451
  // less the 64 above the view. When hidden, it sits at 603, just below the visible area.
  EXPECT_EQ(screen->emojiView()->frame().origin.y, 603 - 216);
  tapBar(ChatViewController::kEmoji);
  EXPECT_EQ(screen->toolbarDisplay(), 0);
  EXPECT_EQ(containerY(), 451 - 153 + 110 - 64);
  EXPECT_EQ(screen->emojiView()->frame().origin.y, 603);
}

TEST_F(ChatViewControllerTest, VoiceModeAfterAFourLineInputAndBack) {
  open();
  screen->inputTextView()->setText("a\nb\nc\nd");
  screen->inputTextView()->refreshHeight();
  settle();
  // The grown height is kept because leaving voice mode must bring it back: voice mode shrinks the
  // bar to its base of 153, but the four lines are still in the input.
  const double grown = screen->containerView()->frame().size.height;
  ASSERT_GT(grown, 153);
  tapBar(ChatViewController::kVoice);
  EXPECT_EQ(screen->containerView()->frame().size.height, 153);
  EXPECT_TRUE(screen->inputView()->hidden);
  EXPECT_FALSE(screen->recordBtn()->hidden);
  tapBar(ChatViewController::kVoice);
  EXPECT_EQ(screen->containerView()->frame().size.height, grown);
  EXPECT_FALSE(screen->inputView()->hidden);
  EXPECT_TRUE(screen->recordBtn()->hidden);
}

TEST_F(ChatViewControllerTest, SendingRefusesBlankAndChineseTexts) {
  open();
  struct Case {
    const char* text;
    const char* alert;  // null: sent
  };
  // Spaces and tabs are trimmed, newlines are not. So " \t " becomes blank and is refused, "\n\n"
  // goes out unchanged, and "  hello  " is sent as "hello". A single Chinese character within
  // other text is enough for a refusal.
  const Case cases[] = {
      {" \t ", "不能发送空白消息"},
      {"abc中def", "不能发送中文"},
      {"\n\n", nullptr},
      {"  hello  ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Calls add up over the cases, so the count is taken before the send; a refused text must
    // leave it as it was and a sent one raises it by one.
    const size_t sent = core_.callsOf("sendTextMessage").size();
    screen->inputTextView()->setText(c.text);
    // The Send key sends and empties the input either way.
    EXPECT_FALSE(screen->growingTextViewShouldChangeTextInRange(*screen->inputTextView(),
                                                                NSMakeRange(0, 0), "\n"));
    EXPECT_EQ(screen->inputTextView()->text(), "");
    settle();
    std::string shown;
    // The alert may come as a UIAlertView or as a presented UIAlertController, so both are looked
    // for. Whichever is found is dismissed, or the next case would read it as its own.
    if (auto alerts = UIAlertView::visibleAlertViews(); !alerts.empty()) {
      shown = alerts[0]->message;
      alerts[0]->dismissWithClickedButtonIndex(0, /*animated=*/false);
    }
    if (auto presented =
            std::dynamic_pointer_cast<UIAlertController>(navigation->presentedViewController())) {
      shown = presented->message;
      navigation->dismissViewControllerAnimated(false);
      settle();
    }
    EXPECT_EQ(shown, c.alert ? c.alert : "");
    EXPECT_EQ(core_.callsOf("sendTextMessage").size(), sent + (c.alert ? 0 : 1));
  }
  EXPECT_EQ(texts(), (std::vector<std::string>{"\n\n", "hello"}));
}

TEST_F(ChatViewControllerTest, EmojiKeysAppendAndDeleteOneCharacter) {
  open();
  for (int64_t key : {0, 27, 170}) screen->emojiBtnInput(key);
  EXPECT_EQ(screen->inputTextView()->text(), CommonTools::getExpressionStrById(0) +
                                                 CommonTools::getExpressionStrById(27) +
                                                 CommonTools::getExpressionStrById(170));
  // The second character takes four bytes in UTF-8. One backspace must remove all four, since
  // removing a single byte would leave broken text behind.
  screen->inputTextView()->setText("a\xF0\x9F\x98\x84");
  screen->backspaceText();
  EXPECT_EQ(screen->inputTextView()->text(), "a");
  screen->backspaceText();
  // This backspace meets an empty input and must change nothing.
  screen->backspaceText();
  EXPECT_EQ(screen->inputTextView()->text(), "");
}

TEST_F(ChatViewControllerTest, CountDownFromTheStartOffset) {
  struct Case {
    int64_t startTime;
    const char* first;
    const char* second;
  };
  // The chat lasts 30 minutes and the start offset is in seconds: -300 leaves 1800 - 300 = 1500
  // seconds, shown as 25:00, and one tick later 24:59.
  const Case cases[] = {{-300, "距聊天结束还有25:00", "距聊天结束还有24:59"},
                        {0, "距聊天结束还有30:00", "距聊天结束还有29:59"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startTime);
    open("1002", c.startTime);
    EXPECT_EQ(screen->chatDaoJiShiLabel()->text(), c.first);
    clock_.advanceAndRun(seconds(1));
    EXPECT_EQ(screen->chatDaoJiShiLabel()->text(), c.second);
  }
  // The shell's 1 ends the chat at the next tick; later values are not shown.
  screen->setTime(1);
  clock_.advanceAndRun(seconds(1));
  EXPECT_EQ(screen->chatDaoJiShiLabel()->text(), "距聊天结束还有00:00");
  EXPECT_TRUE(screen->endChatView());
  EXPECT_FALSE(screen->isCounting());
  screen->setTime(900);
  clock_.advanceAndRun(seconds(2));
  EXPECT_EQ(screen->chatDaoJiShiLabel()->text(), "距聊天结束还有00:00");
}

}  // namespace
