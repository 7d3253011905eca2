/*
 * Checks the message rows from the outside: where their parts lie, what the time line says, which
 * events and links a tap sets off, and whether the drawn text can be read. Each layout test places
 * real text or call cells in a view that records their events, lets one layout pass run and then
 * compares frames with sums worked out from the portrait, the margins and the measured text. The
 * date test needs no cell and works on a fixed clock, and the last test reads the pixels of a
 * snapshot.
 */
#include "app/ChatRoom/ChatViewCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <functional>

#include "app/ChatRoom/ChatViewTextCell.h"
#include "app/ChatRoom/UIResponderCustom.h"
#include "platform/foundation/CivilDate.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::TestUser;

// Stands in for the chat screen: collects the events the cells send up.
class EventSink : public UIView {
 public:
  // A cell's event climbs from the cell to this view, its superview, and stops here, as nothing is
  // passed on. Both lists grow together, so the same index in each belongs to one event.
  void dispatchCustomEventWithName(const std::string& name,
                                   const platform::UserInfo& userInfo) override {
    names.push_back(name);
    infos.push_back(userInfo);
  }
  std::vector<std::string> names;
  std::vector<platform::UserInfo> infos;
};

std::shared_ptr<ECMessage> message(std::shared_ptr<ECMessageBody> body, int64_t state,
                                   bool group = false) {
  auto m = std::make_shared<ECMessage>("13800000000", std::move(body));
  m->from = "13900000000";
  m->messageState = state;
  m->isGroup = group;
  m->timestamp = "1456790400000";
  return m;
}

std::shared_ptr<ECMessage> text(const std::string& body, int64_t state, bool group = false) {
  return message(std::make_shared<ECTextMessageBody>(body), state, group);
}

class ChatCellTest : public platform::uikit::test::ScreenTest {
 protected:
  // The zone is fixed at +8 so that the expected clock times don't depend on the machine. It is a
  // process-wide default, which is why TearDown must put it back.
  void SetUp() override {
    ScreenTest::SetUp();
    platform::TimeZone::setDefaultTimeZone(platform::TimeZone::timeZoneForSecondsFromGMT(8 * 3600));
    sink = std::make_shared<EventSink>();
    sink->setFrame(CGRectMake(0, 0, 375, 667));
    window->addSubview(sink);
  }
  void TearDown() override {
    platform::TimeZone::resetDefaultTimeZone();
    ScreenTest::TearDown();
  }

  // The cell joins the sink before its layout, so its events have somewhere to go, and
  // layoutIfNeeded runs at once the pass that bubbleViewWithData only asked for. Every cell gets
  // the same frame and lies over the earlier ones, so the tests tap a cell before they place the
  // next.
  template <class Cell>
  std::shared_ptr<Cell> place(bool sender, std::shared_ptr<ECMessage> m) {
    auto cell = std::make_shared<Cell>(sender, "cell");
    cell->setFrame(CGRectMake(0, 0, 375, 200));
    sink->addSubview(cell);
    cell->bubbleViewWithData(std::move(m));
    cell->layoutIfNeeded();
    return cell;
  }

  platform::test::ScopedTemporaryHome home;
  std::shared_ptr<EventSink> sink;
};

TEST_F(ChatCellTest, TimeLineGroupNameAndSendMarks) {
  auto shown = text("hi", kECMessageStateSending);
  // The flag has to be set before place(), because the layout that reads it runs in there.
  ChatMessageFlags::setValue(shown, ChatMessageFlags::kMessageShowTimeKey, true);
  auto sending = place<ChatViewTextCell>(true, shown);
  EXPECT_EQ(sending->bubbleView->frame().origin.y, 40);
  EXPECT_EQ(sending->portraitImg->frame().origin.y, 40);
  EXPECT_FALSE(sending->timeLabelForTest()->hidden);
  EXPECT_FALSE(sending->sendStatusViewForTest()->hidden);
  EXPECT_TRUE(sending->activityViewForTest()->isAnimating());
  EXPECT_TRUE(sending->retryBtnForTest()->hidden);
  CGRect bubble = sending->bubbleView->frame();
  EXPECT_EQ(
      sending->sendStatusViewForTest()->frame(),
      CGRectMake(bubble.origin.x - 30, bubble.origin.y + bubble.size.height / 2 - 14, 30, 28));

  auto failed = place<ChatViewTextCell>(true, text("hi", kECMessageStateSendFail));
  EXPECT_EQ(failed->bubbleView->frame().origin.y, 10);
  EXPECT_TRUE(failed->timeLabelForTest()->hidden);
  EXPECT_FALSE(failed->activityViewForTest()->isAnimating());
  EXPECT_FALSE(failed->retryBtnForTest()->hidden);
  ASSERT_TRUE(TestUser::tap(*failed->retryBtnForTest()));
  ASSERT_EQ(sink->names.back(), UIResponderCustom::kChatViewCellResendEvent);
  // The cast names the base class, the type under which the cell was stored; a cast to the text
  // cell's pointer would throw.
  EXPECT_EQ(std::any_cast<std::shared_ptr<ChatViewCell>>(
                sink->infos.back().at(UIResponderCustom::kTableCellKey)),
            failed);

  auto sent = place<ChatViewTextCell>(true, text("hi", kECMessageStateSendSuccess));
  EXPECT_TRUE(sent->sendStatusViewForTest()->hidden);
  EXPECT_TRUE(sent->retryBtnForTest()->hidden);

  auto group = place<ChatViewTextCell>(false, text("hi", kECMessageStateReceived, true));
  EXPECT_FALSE(group->fromId->hidden);
  EXPECT_EQ(group->fromId->frame().origin, CGPointMake(60, 10));
  EXPECT_EQ(group->bubbleView->frame().origin.y, 25);
  EXPECT_EQ(group->portraitImg->frame().origin.y, 10);
  auto single = place<ChatViewTextCell>(false, text("hi", kECMessageStateReceived));
  EXPECT_TRUE(single->fromId->hidden);
  EXPECT_EQ(single->bubbleView->frame().origin.y, 10);

  ASSERT_TRUE(TestUser::tap(*single->portraitImg));
  EXPECT_EQ(sink->names.back(), UIResponderCustom::kECMessagePortraitImgKey);
}

TEST_F(ChatCellTest, TimeLineTextAgainstTheCurrentDate) {
  using namespace std::chrono;
  // 2016-03-15 12:00:00 at +8.
  platform::test::ScopedManualClock clock(platform::Clock::SystemTimePoint(seconds(1458014400)));
  auto at = [](int64_t seconds) { return ChatViewCell::getDateDisplayString(seconds * 1000); };
  const int64_t now = 1458014400;
  EXPECT_EQ(at(now - 3600), "今天 11:00:00");
  EXPECT_EQ(at(now - 86400), "昨天 12:00:00");
  EXPECT_EQ(at(now - 2 * 86400), "03-13 12:00:00");
  EXPECT_EQ(at(now - 29 * 86400), "02-15 12:00:00");  // the same day a month ago
  // February 2016 has 29 days, so 29 days back is 15 February and 366 days back is 15 March 2015.
  // Both would read 今天 if the month or the year were left out of the comparison.
  EXPECT_EQ(at(now - 366 * 86400), "2015-03-15 12:00:00");
  // Milliseconds count to the second below.
  EXPECT_EQ(ChatViewCell::getDateDisplayString(int64_t{1458014400} * 1000 + 999), "今天 12:00:00");
  // Times beyond the dates the platform holds show the nearest one it holds.
  EXPECT_EQ(ChatViewCell::getDateDisplayString(INT64_MAX).size(), 19u);
  // The full form yyyy-MM-dd HH:mm:ss has 10 + 1 + 8 = 19 characters, so the year keeps four
  // digits and no sign even at the limits.
  EXPECT_EQ(ChatViewCell::getDateDisplayString(INT64_MIN).size(), 19u);
}

TEST_F(ChatCellTest, TextBubbleSizesFollowTheMeasuredText) {
  auto one = place<ChatViewTextCell>(false, text("short", kECMessageStateReceived));
  EXPECT_EQ(one->labelForTest()->frame().size.height, 40);
  EXPECT_EQ(one->bubbleView->frame().size.height, 52);
  EXPECT_EQ(ChatViewTextCell::getHightOfCellViewWith(one->displayMessage->messageBody.get()), 65);
  EXPECT_EQ(one->bubbleView->frame().origin.x, 10 + 40 + 5);
  EXPECT_EQ(one->labelForTest()->frame().origin, CGPointMake(16, 5));

  // One run of 200 letters without a space and then 40 short words, so the text wraps both inside
  // a word and between words.
  std::string longText(200, 'x');
  for (int i = 0; i < 40; ++i) longText += " word";
  double h = NSStringDrawing::sizeWithFont(longText, UIFont::systemFontOfSize(15),
                                           CGSizeMake(375 * 3 / 5.0, 1000))
                 .height;
  // Up to 45 the row height h + 20 would not pass the 65 points of a short text, and the checks
  // below could not tell the two apart.
  ASSERT_GT(h, 45);
  auto tall = place<ChatViewTextCell>(true, text(longText, kECMessageStateSendSuccess));
  EXPECT_EQ(tall->bubbleView->frame().size.height, h + 12);
  EXPECT_EQ(ChatViewTextCell::getHightOfCellViewWith(tall->displayMessage->messageBody.get()),
            h + 20);
  CGRect label = tall->labelForTest()->frame();
  // With the width below, the right edge is 325 - 35 + 28 = 318 whatever the label's width, 7
  // points short of the portrait at 325.
  EXPECT_EQ(tall->bubbleView->frame().origin.x, 325 - label.size.width - 35);
  EXPECT_EQ(tall->bubbleView->frame().size.width, label.size.width + 28);

  // No text: the minimum bubble.
  auto empty = place<ChatViewTextCell>(false, text("", kECMessageStateReceived));
  // An empty label is 0 wide but keeps its 40 points of height, which gives 0 + 28 and 40 + 12.
  EXPECT_EQ(empty->bubbleView->frame().size, CGSizeMake(28, 52));

  // Call records: 10 points from the portrait on either side.
  auto call = [](const std::string& t) { return std::make_shared<ECCallMessageBody>(t); };
  auto sentCall = place<ChatViewCallTextCell>(true, message(call("通话时长 00:12"), 0));
  CGRect sentBubble = sentCall->bubbleView->frame();
  EXPECT_EQ(sentBubble.origin.x + sentBubble.size.width, 325 - 10);
  EXPECT_EQ(sentCall->labelForTest()->frame().origin, CGPointMake(9, 2));
  auto gotCall = place<ChatViewCallTextCell>(false, message(call("未接听"), 2));
  EXPECT_EQ(gotCall->bubbleView->frame().origin.x, 10 + 40 + 10);
  EXPECT_EQ(gotCall->bubbleView->frame().size.height, 46);
  EXPECT_EQ(ChatViewCallTextCell::getHightOfCellViewWith(call("未接听").get()), 65);
}

TEST_F(ChatCellTest, TapsOpenOnlyTheLinkUnderThem) {
  // The link covers characters 3 to 13: "ab " takes 0 to 2, the address is 11 characters long, and
  // 14 is the space after it.
  auto cell = place<ChatViewTextCell>(false, text("ab http://x.cn cd", kECMessageStateReceived));
  ASSERT_EQ(cell->urlMatches.size(), 1u);
  auto label = cell->labelForTest();
  auto& application = *UIApplication::sharedApplication();
  // The application object is shared and may already hold addresses, so the checks count from
  // here.
  const size_t opened = application.openedURLs().size();

  // The points of characters on the one line, read back through the index function.
  auto pointOf = [&](uint64_t index, bool rightEdge) -> std::optional<CGPoint> {
    // The text is laid out from the label's top: its one line holds y 10.
    for (double x = 0; x <= label->bounds().size.width; x += 0.5) {
      // Goes right in half-point steps to the first x with the wanted index, and returns a point
      // half a step further in. If no x gives that index, the result is nullopt and the test stops
      // at its assert.
      uint64_t at = cell->characterIndexAtPoint(CGPointMake(x, 10));
      if (at == (rightEdge ? index + 1 : index)) return CGPointMake(x + 0.5, 10);
    }
    return std::nullopt;
  };
  EXPECT_EQ(cell->characterIndexAtPoint(CGPointMake(-1, 5)), NSNotFound);
  EXPECT_EQ(cell->characterIndexAtPoint(CGPointMake(1, 1000)), NSNotFound);

  auto first = pointOf(3, false);
  ASSERT_TRUE(first);
  CGPoint inWindow = label->convertPointToView(*first, nullptr);
  ASSERT_TRUE(TestUser::tapAt(*window, inWindow));
  EXPECT_EQ(sink->names.back(), UIResponderCustom::kChatViewTextCellBubbleViewEvent);
  ASSERT_EQ(application.openedURLs().size(), opened + 1);
  EXPECT_EQ(application.openedURLs().back(), "http://x.cn");

  // Just after the link's last character (index 14, the space): the event, nothing opened.
  auto after = pointOf(14, true);
  // With rightEdge set, the scan looks for index 15, so the point lies where the space ends and
  // not on the link.
  ASSERT_TRUE(after);
  ASSERT_TRUE(TestUser::tapAt(*window, label->convertPointToView(*after, nullptr)));
  EXPECT_EQ(application.openedURLs().size(), opened + 1);
  EXPECT_EQ(sink->names.size(), 2u);
}

// A sent and a received text each lie on their bubble's picture, readable: every glyph pixel of
// the text (white on the sent bubble, dark on the received one) has the bubble's ground on its
// row to either side, and the bubble is wider and taller than the text.
TEST_F(ChatCellTest, BubblesHoldTheirTextsReadably) {
  // The two tests of a case must not both accept a pixel. White ink on the sent bubble isn't
  // ground, since 255 is not above 255 + 80; dark ink on the received bubble isn't the exact white
  // its ground requires. The cell's own grey, 0.93 or about 237 of 255, is neither ground nor ink
  // in both cases, and so are many blended pixels at the edges of letters.
  struct Case {
    bool sender;
    std::function<bool(uint32_t)> bubble;  // a pixel of the bubble's ground
    std::function<bool(uint32_t)> glyph;   // a pixel of the text's ink
  } cases[] = {
      {true, [](uint32_t p) { return (p & 0xFF) > ((p >> 16) & 0xFF) + 80; },
       [](uint32_t p) { return (p & 0xFFFFFF) >= 0xF8F8F8; }},
      {false, [](uint32_t p) { return (p & 0xFFFFFF) == 0xFFFFFF; },
       [](uint32_t p) { return ((p >> 8) & 0xFF) < 100; }},
  };
  for (const Case& c : cases) {
    auto cell = place<ChatViewTextCell>(
        c.sender, text("你好, see you at eight",
                       c.sender ? kECMessageStateSendSuccess : kECMessageStateReceived));
    // Drawn at scale 2, so a point in the frame is two pixels here and the bounds below are
    // doubled.
    std::shared_ptr<UIImage> picture = platform::uikit::Snapshot::imageOfView(*cell, 2);
    // Only the bubble's frame and a margin round it: the head picture lies beyond.
    const CGRect frame = CGRectInset(cell->bubbleView->frame(), -4, -4);
    // Starts inside out, so the first pixel added sets all four sides. A box that stays empty
    // measures -1 - INT32_MAX, which still fits an int and fails the size check if it is the
    // ground's.
    struct Box {
      int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
      void add(int x, int y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    } ground, ink;
    int glyphs = 0, bare = 0;
    const int left = int(2 * frame.origin.x), right = int(2 * CGRectGetMaxX(frame));
    for (int y = int(2 * frame.origin.y); y < int(2 * CGRectGetMaxY(frame)); ++y) {
      // The bubble's ground on this row, from its first pixel to its last.
      int first = INT32_MAX, last = -1;
      // The row's ground must be known in full before its ink is judged, hence two passes over the
      // same pixels.
      for (int x = left; x < right; ++x) {
        if (!c.bubble(picture->pixelAt(x, y))) continue;
        first = std::min(first, x), last = std::max(last, x);
        ground.add(x, y);
      }
      for (int x = left; x < right; ++x) {
        if (!c.glyph(picture->pixelAt(x, y))) continue;
        ++glyphs;
        ink.add(x, y);
        // On a row without ground, first is still INT32_MAX, so each glyph pixel there counts as
        // bare.
        if (x <= first || x >= last) ++bare;  // off the bubble, or at its very edge
      }
    }
    SCOPED_TRACE(c.sender ? "sent" : "received");
    // Without enough ink the check for bare pixels would pass on a bubble with no text at all.
    EXPECT_GT(glyphs, 100);
    EXPECT_EQ(bare, 0);
    // In points, the bubble must be more than 8 wider and more than 4 taller than the ink.
    EXPECT_GT(ground.x1 - ground.x0, ink.x1 - ink.x0 + 16);
    EXPECT_GT(ground.y1 - ground.y0, ink.y1 - ink.y0 + 8);
  }
}

}  // namespace
