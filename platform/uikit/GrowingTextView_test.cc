/*
 * Drives the input both by simulated typing and by setText(), and compares heights with each other
 * instead of with fixed numbers, so the font's metrics do not matter. A recording delegate logs
 * the calls it gets, and the log is checked at the end for order and content.
 */
#include "platform/uikit/GrowingTextView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uikit/Snapshot.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::Snapshot;
using platform::uikit::TestUser;

class Recorder : public GrowingTextViewDelegate {
 public:
  void growingTextViewWillChangeHeight(GrowingTextView& view, CGFloat height) override {
    // Logs the frame's height next to the announced one; the old value there proves that the call
    // comes before the resize.
    events.push_back("will " + std::to_string(int(view.frame().size.height)) + "->" +
                     std::to_string(int(height)));
  }
  bool growingTextViewShouldChangeTextInRange(GrowingTextView&, NSRange,
                                              const std::string& replacement) override {
    // Refusing the newline is how an owner turns the return key into a send key.
    if (replacement == "\n") {
      events.push_back("send");
      return false;
    }
    return true;
  }
  void growingTextViewDidBeginEditing(GrowingTextView&) override { events.push_back("begin"); }
  std::vector<std::string> events;
};

class GrowingTextViewTest : public platform::uikit::test::ScreenTest {};

TEST_F(GrowingTextViewTest, GrowsLineByLineUpToItsMaximumKeepingItsTop) {
  auto input = std::make_shared<GrowingTextView>(CGRectMake(40, 300, 200, 30));
  input->setFont(UIFont::systemFontOfSize(16));
  input->setMinNumberOfLines(1);
  input->setMaxNumberOfLines(4);
  input->setBackgroundColor(UIColor::colorWithWhite(0.98, 1));
  window->addSubview(input);
  auto recorder = std::make_shared<Recorder>();
  // Set after the configuration, so height changes made by the setters above are not logged and
  // "begin" comes first.
  input->setDelegate(recorder);
  // The setters have already measured, so this is the height of one line, not necessarily the 30
  // passed in.
  const CGFloat oneLine = input->frame().size.height;
  ASSERT_GT(oneLine, 0);

  ASSERT_TRUE(TestUser::type(*input->internalTextView(), "one"));
  EXPECT_EQ(input->frame().size.height, oneLine);
  TestUser::type(*input->internalTextView(), "\n");  // the Send key, refused by the owner
  EXPECT_EQ(input->text(), "one");

  input->setText("1\n2\n3");
  const CGFloat threeLines = input->frame().size.height;
  EXPECT_GT(threeLines, oneLine);
  input->setText("1\n2\n3\n4\n5\n6\n7");
  const CGFloat capped = input->frame().size.height;
  EXPECT_GT(capped, threeLines);
  // Both seven and nine lines exceed the maximum of 4, so the height stays and no event is logged.
  input->setText("1\n2\n3\n4\n5\n6\n7\n8\n9");
  EXPECT_EQ(input->frame().size.height, capped);
  EXPECT_EQ(input->frame().origin.y, 300);
  EXPECT_TRUE(Snapshot::writePNG(*window, artifactPath("four-lines.png")));
  input->setText("");
  EXPECT_EQ(input->frame().size.height, oneLine);

  // Begin, send, one line to three, three to the cap, and the cap back to one line.
  ASSERT_GE(recorder->events.size(), 5u);
  EXPECT_EQ(recorder->events[0], "begin");
  EXPECT_EQ(recorder->events[1], "send");
  EXPECT_EQ(recorder->events[2],
            "will " + std::to_string(int(oneLine)) + "->" + std::to_string(int(threeLines)));
  EXPECT_EQ(recorder->events.back(),
            "will " + std::to_string(int(capped)) + "->" + std::to_string(int(oneLine)));
}

}  // namespace
