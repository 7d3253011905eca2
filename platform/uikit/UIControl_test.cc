/*
 * Checks buttons, plain controls, labels and value controls through their public calls, and
 * compares what they report with what their subviews show. Several button and label tests build
 * two objects whose histories differ only in order, or in when they were asked, and require equal
 * results. Tests on a ScreenTest fixture put controls into its window and let TestUser press, tap
 * or slide, so events take the user's path; the others call the objects directly. The timed hold
 * runs on a manual clock, so its 70.5 seconds can be compared exactly.
 */
#include "platform/uikit/UIControl.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::TestUser;

TEST(UIButton, StatesWithoutTheirOwnValueShowTheNormalOnes) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setTitle("赞", UIControlStateNormal);
  button->setTitle("取消赞", UIControlStateSelected);
  button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  button->setImage(UIImage::imageNamed("Line5"), UIControlStateSelected);
  EXPECT_EQ(button->currentTitle(), "赞");
  // Only the selected state has an image, and the fallback runs towards normal, not away from it,
  // so an unselected button has none.
  EXPECT_EQ(button->currentImage(), nullptr);
  button->setSelected(true);
  EXPECT_EQ(button->currentTitle(), "取消赞");
  EXPECT_EQ(button->titleLabel()->text(), "取消赞");
  // No colour was given for selected, so the normal white shows beside the selected title.
  EXPECT_EQ(button->currentTitleColor(), UIColor::whiteColor());
  EXPECT_EQ(button->imageView()->image->name(), "Line5");
  button->setHighlighted(true);  // highlighted and selected falls back to selected
  EXPECT_EQ(button->currentTitle(), "取消赞");
  EXPECT_EQ(button->titleLabel()->text(), "取消赞");
  EXPECT_EQ(button->imageView()->image->name(), "Line5");
  // The button is still highlighted and selected here, so the lookup must now pass both states and
  // end at the normal title.
  button->setTitle(std::nullopt, UIControlStateSelected);
  EXPECT_EQ(button->currentTitle(), "赞");
  EXPECT_EQ(button->titleLabel()->text(), "赞");
  // An attributed title wins over the plain one; without either the label leaves the button.
  button->setAttributedTitle(NSAttributedString("顶"), UIControlStateNormal);
  EXPECT_EQ(button->titleLabel()->text(), "顶");
  button->setAttributedTitle(std::nullopt, UIControlStateNormal);
  button->setTitle(std::nullopt, UIControlStateNormal);
  EXPECT_EQ(button->titleLabel()->superview(), nullptr);
  // The selected image was not cleared, so the image view stays although the label has gone.
  EXPECT_EQ(button->imageView()->superview(), button);
}

TEST(UIButton, AColourGivenBeforeTheTitleShowsAsIfGivenAfterIt) {
  // A colour set while the button shows nothing yet reaches the label made later for the title.
  const struct {
    unsigned colourState;
    bool selected;
    bool withImage;
  } cases[] = {
      {UIControlStateNormal, false, false},
      {UIControlStateNormal, true, true},
      {UIControlStateSelected, true, false},
      {UIControlStateSelected, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.colourState << " " << c.selected << " " << c.withImage);
    // Builds the same button twice, with only the place of the colour call changed; any difference
    // between the two results comes from that order.
    auto build = [&](bool colourFirst) {
      auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 120, 44));
      if (c.selected) button->setSelected(true);
      if (colourFirst) {
        button->setTitleColor(UIColor::redColor(), c.colourState);
        // A colour alone must not create the label, otherwise the case under test, a label made
        // later, would not arise.
        EXPECT_TRUE(button->subviews().empty());
      }
      if (c.withImage) {
        button->setImage(UIImage::placeholderNamed("icon", CGSizeMake(20, 20)),
                         UIControlStateNormal);
      }
      button->setTitle("汉堡", UIControlStateNormal);
      if (!colourFirst) button->setTitleColor(UIColor::redColor(), c.colourState);
      // Frames are compared below, so the layout has to be done before the button is handed back.
      button->layoutIfNeeded();
      return button;
    };
    auto first = build(true);
    auto last = build(false);
    ASSERT_EQ(first->subviews().size(), last->subviews().size());
    EXPECT_EQ(first->titleLabel()->textColor, last->titleLabel()->textColor);
    EXPECT_EQ(first->titleLabel()->frame(), last->titleLabel()->frame());
    EXPECT_EQ(first->titleLabel()->superview(), first);
    // A normal colour shows in both states through the fallback, a selected one only while
    // selected: the second case (normal, selected) expects red, the fourth (selected, not
    // selected) does not.
    const bool red = c.colourState == UIControlStateNormal || c.selected;
    EXPECT_EQ(first->titleLabel()->textColor == UIColor::redColor(), red);
  }
}

TEST(UIButton, SubviewsAskedForLateShowWhatEarlyOnesWould) {
  // Two buttons with the same history: one's subviews are read from the start, the other's only
  // after its layout. Both must then show the same values in the same places.
  auto history = [](UIButton& button) {
    button.setFrame(CGRectMake(0, 0, 120, 44));
    button.setTitleColor(UIColor::redColor(), UIControlStateSelected);
    button.setImage(UIImage::placeholderNamed("icon", CGSizeMake(20, 20)), UIControlStateSelected);
    // Turning selection on and off again passes through the red colour and the icon, so a value
    // left over from the selected state would show up in the comparison.
    button.setSelected(true);
    button.setSelected(false);
    button.layoutIfNeeded();
  };
  for (UIButtonType type : {UIButtonTypeCustom, UIButtonTypeSystem}) {
    SCOPED_TRACE(type);
    auto early = UIButton::buttonWithType(type);
    // Asking is enough to have the subviews made, so the results are not needed.
    early->titleLabel();
    early->imageView();
    history(*early);
    auto late = UIButton::buttonWithType(type);
    history(*late);
    // Must come before the calls below, which ask this button for its subviews for the first time.
    // Nothing is due to show yet: there is no title, and the only image belongs to the selected
    // state.
    EXPECT_EQ(late->subviews().size(), 0u);
    EXPECT_EQ(late->titleLabel()->textColor, early->titleLabel()->textColor);
    EXPECT_EQ(late->titleLabel()->frame(), early->titleLabel()->frame());
    EXPECT_EQ(late->titleLabel()->font, early->titleLabel()->font);
    EXPECT_EQ(late->imageView()->frame(), early->imageView()->frame());
    EXPECT_EQ(late->imageView()->image, nullptr);
    // Selected again, both show the selected colour and image.
    for (const auto& button : {early, late}) {
      button->setSelected(true);
      button->layoutIfNeeded();
    }
    EXPECT_EQ(late->titleLabel()->textColor, UIColor::redColor());
    ASSERT_NE(late->imageView()->image, nullptr);
    EXPECT_EQ(late->imageView()->image->name(), "icon");
    EXPECT_EQ(late->imageView()->frame(), early->imageView()->frame());
    EXPECT_EQ(late->imageView()->superview(), late);
    // No title was ever set, so the label stays outside the button even after being asked for and
    // coloured.
    EXPECT_EQ(late->titleLabel()->superview(), nullptr);
  }
}

TEST(UIButton, ASubviewTakenOutComesBackWithTheNextValueUnlessAnotherViewHoldsIt) {
  auto image = UIImage::placeholderNamed("icon", CGSizeMake(20, 20));
  const struct {
    const char* step;
    bool label;         // the title's view, else the image's
    bool elsewhere;     // moved into another view, else removed
    bool backInButton;  // after the next value
  } cases[] = {
      {"label removed", true, false, true},
      {"label moved", true, true, false},
      {"image view removed", false, false, true},
      {"image view moved", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 120, 44));
    button->setTitle("A", UIControlStateNormal);
    button->setImage(image, UIControlStateNormal);
    // Both branches are converted to the base pointer because the conditional needs one common
    // type.
    std::shared_ptr<UIView> view = c.label ? std::shared_ptr<UIView>(button->titleLabel())
                                           : std::shared_ptr<UIView>(button->imageView());
    ASSERT_EQ(view->superview(), button);
    // Held until the end of the case, so that a moved view still has a living superview to compare
    // with.
    auto other = std::make_shared<UIView>();
    if (c.elsewhere) {
      other->addSubview(view);
    } else {
      view->removeFromSuperview();
    }
    // Both setters run in each case, whichever view was taken out. The image is the same object as
    // before, so setting an equal value must also bring its view back.
    button->setTitle("B", UIControlStateNormal);
    button->setImage(image, UIControlStateNormal);
    // A removed view is back in the button, and a moved one stays where it was put: the button
    // must not pull it out of the other view.
    EXPECT_EQ(view->superview(), c.backInButton ? button : c.elsewhere ? other : nullptr);
    if (c.backInButton && !c.label) {
      // The image view has to return as the first subview, ahead of the label, and not at the end
      // of the list.
      EXPECT_EQ(button->subviews().front(), view);
    }
    // The label takes the new text even while another view holds it.
    EXPECT_EQ(button->titleLabel()->text(), "B");
    // Without a value the view leaves the button; with one again it comes back.
    if (!c.backInButton) continue;
    if (c.label) {
      button->setTitle(std::nullopt, UIControlStateNormal);
    } else {
      button->setImage(nullptr, UIControlStateNormal);
    }
    EXPECT_EQ(view->superview(), nullptr);
    if (c.label) {
      button->setTitle("C", UIControlStateNormal);
    } else {
      button->setImage(image, UIControlStateNormal);
    }
    EXPECT_EQ(view->superview(), button);
  }
}

TEST(UIControl, ActionsRunPerEventInTheOrderAdded) {
  UIControl control;
  std::vector<std::string> ran;
  control.addTarget([&] { ran.push_back("up"); }, UIControlEventTouchUpInside);
  // An action may take the sender or nothing. Both kinds share one list per event, which the
  // expected order below shows.
  control.addTarget(
      [&](UIControl& sender) { ran.push_back(sender.isSelected() ? "up2 selected" : "up2"); },
      UIControlEventTouchUpInside);
  control.addTarget([&] { ran.push_back("changed"); }, UIControlEventValueChanged);
  control.sendActionsForControlEvents(UIControlEventTouchUpInside);
  // The value-changed action was added too but must not run for another event.
  EXPECT_EQ(ran, (std::vector<std::string>{"up", "up2"}));
  // Removing by event drops both touch-up actions at once, so the mask of events that still have
  // actions is down to value changed.
  control.removeTarget(UIControlEventTouchUpInside);
  EXPECT_EQ(control.allControlEvents(), unsigned(UIControlEventValueChanged));
}

// Adds nothing to ScreenTest; the separate name gives these tests their own suite, with the window
// from the base.
class PressAndHold : public platform::uikit::test::ScreenTest {};

TEST_F(PressAndHold, HoldsOnTheManualClockAndLiftsInsideOrOutside) {
  struct Case {
    const char* what;
    TestUser::Lift lift;
    const char* lifted;
  };
  const Case cases[] = {
      {"inside", TestUser::Lift::kInside, "up inside"},
      {"outside", TestUser::Lift::kOutside, "up outside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the button and the timer, so it is destroyed after them. Each case gets its
    // own clock.
    platform::test::ScopedManualClock clock;
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(10, 10, 90, 90));
    window->addSubview(button);
    std::vector<std::string> seen;
    int ticks = 0;
    std::shared_ptr<platform::Timer> timer;
    button->addTarget(
        [&] {
          // Records whether the highlight is already on when the touch-down action runs; the
          // expected text below requires that it is.
          seen.push_back(button->isHighlighted() ? "down highlighted" : "down");
          // The timer starts at the moment of the press, so its ticks fall due 1, 2, 3 and so on
          // seconds into the hold.
          timer = platform::Timer::scheduledTimerWithTimeInterval(
              std::chrono::seconds(1), [&](platform::Timer&) { ++ticks; }, /*repeats=*/true);
        },
        UIControlEventTouchDown);
    button->addTarget([&] { seen.push_back("up inside"); }, UIControlEventTouchUpInside);
    button->addTarget([&] { seen.push_back("up outside"); }, UIControlEventTouchUpOutside);
    const auto start = clock.now();
    // The odd half second keeps the lift away from a tick: the 70th is due at 70 s and the 71st
    // only at 71 s, so the expected count does not depend on which of two simultaneous things
    // comes first.
    ASSERT_TRUE(TestUser::pressAndHold(*button, std::chrono::milliseconds(70500), c.lift));
    EXPECT_EQ(seen, (std::vector<std::string>{"down highlighted", c.lifted}));
    EXPECT_EQ(ticks, 70);  // every due tick ran while held
    // The clock moves by exactly the length of the hold; the press and the lift take no time of
    // their own.
    EXPECT_EQ(clock.now() - start, std::chrono::milliseconds(70500));
    EXPECT_FALSE(button->isHighlighted());
    // The timer repeats and its block refers to this case's tick counter, so it is stopped before
    // that goes out of scope.
    timer->invalidate();
    // The window lasts for the whole test. A button left in it would share its place with the next
    // case's button, and its actions refer to locals that end here.
    button->removeFromSuperview();
  }
}

TEST_F(PressAndHold, ReachesOnlyEnabledControlsOnScreen) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(CGRectMake(10, 10, 90, 90));
  EXPECT_FALSE(TestUser::pressAndHold(*button, std::chrono::milliseconds(1)));  // no window
  window->addSubview(button);
  // Now in the window, so being disabled is the one thing left that can make the press fail.
  button->setEnabled(false);
  EXPECT_FALSE(TestUser::pressAndHold(*button, std::chrono::milliseconds(1)));
}

TEST(UILabel, SizeFollowsItsTextLinesAndLineSpacing) {
  UILabel label(CGRectMake(0, 0, 100, 20));
  label.font = UIFont::systemFontOfSize(14);
  label.setText("网络繁忙...\n刷新一下试试看！");
  // Zero lifts the limit on lines, so the line break in the text counts; with 1 below, the same
  // text measures a single line.
  label.numberOfLines = 0;
  CGSize two = label.sizeThatFits(CGSizeMake(200, 0));
  label.numberOfLines = 1;
  CGSize one = label.sizeThatFits(CGSizeMake(200, 0));
  // Slightly under twice the height, to leave room for rounding: if one line were 17 high, two
  // would have to exceed 30.6.
  EXPECT_GT(two.height, 1.8 * one.height);

  NSTextAttributes spaced;
  NSParagraphStyle paragraph;
  paragraph.lineSpacing = 5;
  spaced.paragraphStyle = paragraph;
  label.numberOfLines = 0;
  label.setAttributedText(NSAttributedString(label.text(), spaced));
  CGSize withSpacing = label.sizeThatFits(CGSizeMake(200, 0));
  // Two lines have one gap between them, so the spacing of 5 is added once and not per line.
  EXPECT_NEAR(withSpacing.height - two.height, 5, 1);
  EXPECT_EQ(label.text(), "网络繁忙...\n刷新一下试试看！");
  label.setText("plain");
  // Setting a plain text discards the attributed one together with its spacing.
  EXPECT_FALSE(label.attributedText().has_value());
}

TEST(UILabel, RepeatedSizesFollowEachChangeOfTextFontAndLines) {
  // Each step changes one thing the size depends on; the label, asked after every step, must
  // answer as a new label set up with all the steps so far.
  struct Step {
    const char* what;
    std::function<void(UILabel&)> change;
  };
  // Declared before the steps because one of them captures it by reference.
  NSTextAttributes large;
  large.font = UIFont::systemFontOfSize(30);
  // The order matters, as each step must alter the size left by the one before. The attributed
  // step needs a larger font than the 20 points already set, and the plain one returns to those 20
  // points.
  const Step steps[] = {
      {"text", [](UILabel& l) { l.setText("一二三四五六七八九十 and words"); }},
      {"font size", [](UILabel& l) { l.font = UIFont::systemFontOfSize(20); }},
      {"any lines", [](UILabel& l) { l.numberOfLines = 0; }},
      {"attributed", [&](UILabel& l) { l.setAttributedText(NSAttributedString(l.text(), large)); }},
      {"plain again", [](UILabel& l) { l.setText(l.text()); }},
      {"one line", [](UILabel& l) { l.numberOfLines = 1; }},
  };
  const CGSize width = CGSizeMake(80, 0);
  UILabel label;
  label.font = UIFont::systemFontOfSize(14);
  label.setText("一二三");
  // Asking before the first change gives the label an earlier answer that it must not repeat.
  CGSize before = label.sizeThatFits(width);
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].what);
    steps[i].change(label);
    UILabel fresh;
    fresh.font = UIFont::systemFontOfSize(14);
    fresh.setText("一二三");
    // Replays the steps from the start on a label that has never been measured: for the third
    // step, steps 0, 1 and 2.
    for (size_t j = 0; j <= i; ++j) steps[j].change(fresh);
    const CGSize size = label.sizeThatFits(width);
    EXPECT_EQ(size, fresh.sizeThatFits(width));
    // Shows that the step really affects the size; without this, a label repeating its old answer
    // could pass the comparison above.
    EXPECT_NE(size, before);
    // Asking again with nothing changed must give the same size.
    EXPECT_EQ(label.sizeThatFits(width), size);
    before = size;
  }
}

class ControlsOnScreen : public platform::uikit::test::ScreenTest {};

TEST_F(ControlsOnScreen, UserChangesValuesAndProgramChangesSendNothing) {
  // One running total for all the controls below, so each expected count builds on the one before:
  // 1, 2, 4, then 5.
  int changes = 0;
  auto count = [&] { ++changes; };

  auto toggle = std::make_shared<UISwitch>(CGRectMake(300, 20, 10, 10));
  // The switch keeps its own fixed size and ignores the 10 by 10 it was given.
  EXPECT_EQ(toggle->bounds().size, CGSizeMake(51, 31));
  toggle->addTarget(count, UIControlEventValueChanged);
  window->addSubview(toggle);
  toggle->setOn(true, false);
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(TestUser::tap(*toggle));
  EXPECT_FALSE(toggle->isOn());
  EXPECT_EQ(changes, 1);

  auto segments =
      std::make_shared<UISegmentedControl>(std::vector<std::string>{"评论", "纸条", "系统"});
  segments->setFrame(CGRectMake(0, 100, 300, 29));
  segments->addTarget(count, UIControlEventValueChanged);
  window->addSubview(segments);
  EXPECT_EQ(segments->selectedSegmentIndex(), UISegmentedControlNoSegment);
  // Three segments share 300 points, 100 each, so x 250 falls in the third, index 2; y 110 lies
  // within the control's 100 to 129.
  EXPECT_TRUE(TestUser::tapAt(*window, CGPointMake(250, 110)));
  EXPECT_EQ(segments->selectedSegmentIndex(), 2);
  EXPECT_EQ(changes, 2);
  segments->setSelectedSegmentIndex(0);
  EXPECT_EQ(changes, 2);

  auto pages = std::make_shared<UIPageControl>(CGRectMake(100, 200, 100, 20));
  pages->setNumberOfPages(3);
  pages->addTarget(count, UIControlEventValueChanged);
  window->addSubview(pages);
  // x 190 is near the right end of a control spanning 100 to 200, where a tap goes one page
  // forward. The pages go 0, 1, 2 and then stay, so three taps add only two events.
  EXPECT_TRUE(TestUser::tapAt(*window, CGPointMake(190, 210)));
  EXPECT_TRUE(TestUser::tapAt(*window, CGPointMake(190, 210)));
  EXPECT_TRUE(TestUser::tapAt(*window, CGPointMake(190, 210)));  // already on the last page
  EXPECT_EQ(pages->currentPage(), 2);
  EXPECT_EQ(changes, 4);

  auto slider = std::make_shared<UISlider>(CGRectMake(0, 300, 300, 30));
  slider->maximumValue = 10;
  slider->addTarget(count, UIControlEventValueChanged);
  window->addSubview(slider);
  // The user drags beyond the maximum of 10; the value stops there and the slide counts as one
  // change.
  EXPECT_TRUE(TestUser::slide(*slider, 12));
  EXPECT_EQ(slider->value(), 10);
  EXPECT_EQ(changes, 5);

  UIProgressView progress(CGRectMake(0, 0, 100, 2));
  // Progress is limited to 1, so 1.5 is stored as a full bar.
  progress.setProgress(1.5);
  EXPECT_EQ(progress.progress(), 1);

  UIActivityIndicatorView spinner(UIActivityIndicatorViewStyleGray);
  // The spinner is hidden whenever it is not animating, including before its first start.
  EXPECT_TRUE(spinner.hidden);
  spinner.startAnimating();
  EXPECT_FALSE(spinner.hidden);
  spinner.stopAnimating();
  EXPECT_TRUE(spinner.hidden);
}

}  // namespace
