/*
 * Checks the behaviour views have on their own and inside a window: subview order, layout marks,
 * event routing, coordinates, autoresizing, window hooks, touches, gestures and animations. The
 * plain tests build loose view trees, while those on the ViewsOnScreen fixture use its window,
 * which hooks and simulated touches need. Small view subclasses count or log their calls, so a
 * test compares exact counts or sequences and a surplus call fails as surely as a missing one.
 * Property changes show at once, but animation completions wait for drainRunLoop() and a timed
 * image animation for the manual clock.
 */
#include "platform/uikit/UIView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/uikit/CAAnimation.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/TestUser.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace {

using platform::uikit::TestUser;

// Views made without a tag carry 0, a value none of the tag lookups here searches for.
std::shared_ptr<UIView> viewAt(CGRect frame, int64_t tag = 0) {
  auto view = std::make_shared<UIView>(frame);
  view->tag = tag;
  return view;
}

TEST(UIView, SubviewsKeepTheirOrderAndTagsAreFoundDepthFirst) {
  auto root = viewAt(CGRectMake(0, 0, 100, 100), 1);
  auto a = viewAt(CGRectZero, 2), b = viewAt(CGRectZero, 3), c = viewAt(CGRectZero, 4);
  root->addSubview(a);
  root->addSubview(b);
  // Placed by neighbour and not by index: c goes directly under b, between a and b, giving a, c, b
  // from back to front.
  root->insertSubviewBelow(c, b.get());
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<UIView>>{a, c, b}));
  root->bringSubviewToFront(a.get());
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<UIView>>{c, b, a}));

  auto nested = viewAt(CGRectZero, 7);
  c->addSubview(nested);
  b->addSubview(viewAt(CGRectZero, 7));
  EXPECT_EQ(root->viewWithTag(7), nested);  // c comes first in the order
  // The search starts with the receiver itself, so a view can find its own tag.
  EXPECT_EQ(root->viewWithTag(1), root);
  EXPECT_EQ(root->viewWithTag(99), nullptr);

  // Adding to another superview moves the view.
  b->addSubview(nested);
  // The view was not removed from c by hand; adding it to b has to do that, or it would be listed
  // under two superviews.
  EXPECT_TRUE(c->subviews().empty());
  EXPECT_EQ(nested->superview(), b);
  nested->removeFromSuperview();
  EXPECT_EQ(nested->superview(), nullptr);
  // What remains in b is the other view with tag 7, which b alone keeps alive.
  EXPECT_EQ(b->subviews().size(), 1u);
}

// Counts its layout passes.
class CountingView : public UIView {
 public:
  // Counts and does nothing else, so the numbers show how often the layout system visited a view.
  void layoutSubviews() override { ++passes; }
  int passes = 0;
};

// A pass must walk through clean views to find marked ones below them, yet lay out just the marked
// ones. The counts are listed as root, middle, leaf, sibling.
TEST(UIView, LayoutReachesEveryMarkedViewHoweverDeepAndOnlyThose) {
  auto root = std::make_shared<CountingView>();
  auto middle = std::make_shared<CountingView>();
  auto leaf = std::make_shared<CountingView>();
  auto sibling = std::make_shared<CountingView>();
  root->addSubview(middle);
  middle->addSubview(leaf);
  root->addSubview(sibling);
  // New views start out marked, so the first pass visits each of them once.
  root->layoutIfNeeded();
  const auto passes = [&] {
    return std::vector<int>{root->passes, middle->passes, leaf->passes, sibling->passes};
  };
  EXPECT_EQ(passes(), (std::vector<int>{1, 1, 1, 1}));
  root->layoutIfNeeded();
  EXPECT_EQ(passes(), (std::vector<int>{1, 1, 1, 1}));  // nothing marked

  // Only the leaf is marked. Starting from the root, the pass has to go through the clean middle
  // view without counting it.
  leaf->setNeedsLayout();
  root->layoutIfNeeded();
  EXPECT_EQ(passes(), (std::vector<int>{1, 1, 2, 1}));

  // A marked tree moved under a laid-out view is reached through its new superview.
  auto moved = std::make_shared<CountingView>();
  auto inner = std::make_shared<CountingView>();
  moved->addSubview(inner);
  // Brings both to one pass, so that afterwards inner is the only marked view of this small tree
  // and its mark lies below a clean one.
  moved->layoutIfNeeded();
  inner->setNeedsLayout();
  leaf->addSubview(moved);
  root->layoutIfNeeded();
  EXPECT_EQ(moved->passes, 2);  // adding marks the view itself
  EXPECT_EQ(inner->passes, 2);
  // The leaf stays at 2: receiving a subview did not mark it, although the pass went through it.
  EXPECT_EQ(passes(), (std::vector<int>{1, 1, 2, 1}));

  // A view laid out on its own leaves its superviews' later passes whole.
  inner->setNeedsLayout();
  sibling->setNeedsLayout();
  // Clears the marks in this branch alone. The root's pass must still find the sibling, which goes
  // to 2, and must not lay out inner again, which stays at 3.
  moved->layoutIfNeeded();
  root->layoutIfNeeded();
  EXPECT_EQ(inner->passes, 3);
  EXPECT_EQ(sibling->passes, 2);
}

// A screen that keeps the custom events reaching it.
class EventScreen : public UIViewController {
 public:
  void dispatchCustomEventWithName(const std::string& name,
                                   const platform::UserInfo& userInfo) override {
    // Stores the event as "name:value", so "tap" with 7 becomes "tap:7". The value must be an int,
    // as any_cast throws for another type.
    names.push_back(name + ":" + std::to_string(std::any_cast<int>(userInfo.at("key"))));
  }
  std::vector<std::string> names;
};

// The event starts at the innermost view and climbs through cell and the screen's view to the
// controller. The override there does not pass it on, so it ends with that screen.
TEST(UIView, CustomEventsClimbToTheScreenThatTakesThemAndEndWithTheChain) {
  auto screen = std::make_shared<EventScreen>();
  auto cell = viewAt(CGRectMake(0, 0, 10, 10));
  auto bubble = viewAt(CGRectMake(0, 0, 5, 5));
  cell->addSubview(bubble);
  screen->view()->addSubview(cell);
  bubble->dispatchCustomEventWithName("tap", {{"key", 7}});
  EXPECT_EQ(screen->names, std::vector<std::string>{"tap:7"});

  auto stray = viewAt(CGRectMake(0, 0, 5, 5));
  stray->dispatchCustomEventWithName("tap", {{"key", 8}});  // no screen above: dropped
  EXPECT_EQ(screen->names.size(), 1u);
}

TEST(UIView, FrameFollowsCentreBoundsAndTransformAndPointsConvert) {
  auto root = viewAt(CGRectMake(0, 0, 375, 667));
  auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 64, 375, 500));
  auto child = viewAt(CGRectMake(10, 200, 100, 50));
  root->addSubview(scroll);
  scroll->addSubview(child);
  scroll->setContentOffset(CGPointMake(0, 150));
  // The child's y 5 becomes 205 in the scroll view's content, 55 after taking off the offset of
  // 150, and 119 after adding the scroll view's 64. The next line runs the same path backwards.
  EXPECT_EQ(child->convertPointToView(CGPointMake(5, 5), root.get()), CGPointMake(15, 64 + 55));
  EXPECT_EQ(root->convertPointToView(CGPointMake(15, 119), child.get()), CGPointMake(5, 5));

  child->setTransform(CGAffineTransformMakeScale(2, 2));
  // The transform works about the centre, which is at (60, 225). Doubling 100 by 50 gives 200 by
  // 100, so the frame starts at 60 - 100 = -40 and 225 - 50 = 175, while the bounds keep their
  // size.
  EXPECT_EQ(child->frame(), CGRectMake(-40, 175, 200, 100));
  EXPECT_EQ(child->bounds().size, CGSizeMake(100, 50));
  child->setTransform(CGAffineTransformIdentity);
  // Centre and bounds were untouched by the scaling, so the identity transform brings back the
  // exact frame.
  EXPECT_EQ(child->frame(), CGRectMake(10, 200, 100, 50));
}

TEST(UIView, AutoresizingSpreadsAChangeOverTheFlexibleParts) {
  auto parent = viewAt(CGRectMake(0, 0, 300, 200));
  auto wide = viewAt(CGRectMake(10, 10, 280, 20));
  wide->autoresizingMask = UIViewAutoresizingFlexibleWidth;
  auto centred = viewAt(CGRectMake(100, 50, 100, 100));
  centred->autoresizingMask =
      UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin;
  auto fixed = viewAt(CGRectMake(5, 5, 10, 10));
  parent->addSubview(wide);
  parent->addSubview(centred);
  parent->addSubview(fixed);
  parent->setFrame(CGRectMake(0, 0, 400, 200));
  // The parent grows by 100. Here the width is the one flexible part and takes it all, 280 to 380,
  // while both margins stay at 10.
  EXPECT_EQ(wide->frame(), CGRectMake(10, 10, 380, 20));
  // Two equal flexible margins share the 100, 50 each, so the view moves from x 100 to 150 and
  // keeps its width.
  EXPECT_EQ(centred->frame(), CGRectMake(150, 50, 100, 100));
  EXPECT_EQ(fixed->frame(), CGRectMake(5, 5, 10, 10));
}

// Adds nothing to the base fixture; it gives these tests a window and a group name of their own.
class ViewsOnScreen : public platform::uikit::test::ScreenTest {};

// Logs its window hooks (with whether it has a window then) and its end; a hook may run an action.
class HookView : public UIView {
 public:
  HookView(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  // Logging the end makes it visible when the last reference goes. The log must therefore outlive
  // the view.
  ~HookView() override { log_->push_back("gone " + name_); }
  void willMoveToWindow(UIWindow* newWindow) override {
    log_->push_back("will " + name_ + (newWindow ? " in" : " out"));
  }
  void didMoveToWindow() override {
    log_->push_back("did " + name_ + (window() ? " in" : " out"));
    // The action is taken out of the member before it runs, so a hook that comes again during it
    // finds nothing to run. It also keeps the function alive through the call.
    if (onDidMove) std::exchange(onDidMove, nullptr)();
  }
  std::function<void()> onDidMove;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// Adding a tree to a window first sends willMoveToWindow through the whole tree and then walks it
// with didMoveToWindow. This test changes the tree in the middle of the second walk.
TEST_F(ViewsOnScreen, WindowHooksReachTheSubviewsListedAfterEachHookAndKeepThemAlive) {
  std::vector<std::string> log;
  auto root = std::make_shared<HookView>("root", &log);
  auto first = std::make_shared<HookView>("first", &log);
  auto nested = std::make_shared<HookView>("nested", &log);
  root->addSubview(first);
  first->addSubview(nested);
  {
    // The block limits the test's own reference, so after it root is the only owner of second.
    auto second = std::make_shared<HookView>("second", &log);
    root->addSubview(second);
    // The first subview's hook removes its sibling and its own child, which nothing
    // else holds.
    first->onDidMove = [&log, weak = std::weak_ptr<UIView>(second), nested = nested.get()] {
      weak.lock()->removeFromSuperview();
      nested->removeFromSuperview();
      log.push_back("removed");
    };
  }
  // Leaves first as the only owner of nested, so removing it inside the hook ends it there, before
  // "removed" is logged.
  nested.reset();
  window->addSubview(root);
  // "did second out" comes twice: once from the removal inside the hook, and once when the outer
  // walk reaches second, which by then has no window. Only after that visit may it go.
  const std::vector<std::string> expected = {
      "will root in", "will first in", "will nested in", "will second in", "did root in",
      "did first in", "will second out", "did second out", "will nested out", "did nested out",
      // The child, removed before its parent's subviews were listed, is not visited again; the
      // sibling, listed before the hook ran, stays alive until the walk has visited it.
      "gone nested", "removed", "did second out", "gone second"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(root->subviews().size(), 1u);
  root->removeFromSuperview();  // the views go before the log
}

TEST_F(ViewsOnScreen, TouchesReachOnlyVisibleInteractiveViews) {
  auto panel = viewAt(CGRectMake(0, 0, 200, 200));
  window->addSubview(panel);
  int panelTaps = 0;
  panel->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([&] { ++panelTaps; }));

  // A label takes no touches: a tap on it goes to the panel below.
  auto label = std::make_shared<UILabel>(CGRectMake(10, 10, 50, 20));
  panel->addSubview(label);
  EXPECT_FALSE(TestUser::tap(*label));  // the hit view is the panel, not inside the label
  // The point (20, 20) lies inside the label, which spans 10 to 60 across and 10 to 30 down, so
  // the label must have let the tap pass.
  EXPECT_TRUE(TestUser::tapAt(*window, CGPointMake(20, 20)));
  EXPECT_EQ(panelTaps, 1);

  // A button wins over its superview's recogniser; disabled, it lets the tap through.
  int buttonTaps = 0;
  auto button = std::make_shared<UIButton>(CGRectMake(100, 100, 80, 40));
  button->addTarget([&] { ++buttonTaps; }, UIControlEventTouchUpInside);
  panel->addSubview(button);
  EXPECT_TRUE(TestUser::tap(*button));
  EXPECT_EQ(buttonTaps, 1);
  // The button took the tap for itself, and the panel's count stays where the label check left it.
  EXPECT_EQ(panelTaps, 1);
  button->setEnabled(false);
  EXPECT_FALSE(TestUser::tap(*button));
  // The same spot, the middle of the button at 100 + 40 and 100 + 20, now reaches the panel, as a
  // disabled button is passed over.
  EXPECT_TRUE(TestUser::tapAt(*window, CGPointMake(140, 120)));
  EXPECT_EQ(buttonTaps, 1);
  EXPECT_EQ(panelTaps, 2);

  button->setEnabled(true);
  for (auto hide : std::vector<std::function<void()>>{
           [&] { button->hidden = true; }, [&] { button->alpha = 0; },
           [&] { button->userInteractionEnabled = false; }}) {
    // Each round first makes the button fully tappable again, so a refused tap is due to the one
    // property that hide() then changes.
    button->hidden = false;
    button->alpha = 1;
    button->userInteractionEnabled = true;
    hide();
    EXPECT_FALSE(TestUser::tap(*button));
  }
  EXPECT_EQ(buttonTaps, 1);
}

TEST_F(ViewsOnScreen, GesturesReportTheirStatesAndWaitForTheOnesTheyRequire) {
  auto photo = std::make_shared<UIImageView>(CGRectMake(0, 100, 300, 300));
  // Image views ignore touches by default, and without this no recogniser on the photo would
  // receive a gesture.
  photo->userInteractionEnabled = true;
  window->addSubview(photo);
  std::vector<std::string> seen;
  auto single = std::make_shared<UITapGestureRecognizer>([&] { seen.push_back("tap"); });
  auto twice = std::make_shared<UITapGestureRecognizer>([&] { seen.push_back("double"); });
  twice->numberOfTapsRequired = 2;
  // Without this the first tap of a double tap would also be reported as a single one, and "tap"
  // would appear again before "double".
  single->requireGestureRecognizerToFail(twice);
  auto press = std::make_shared<UILongPressGestureRecognizer>([&](UIGestureRecognizer& r) {
    // States other than Began are written as "press-ended", so a surplus report during the press
    // would show as an extra entry.
    seen.push_back(r.state() == UIGestureRecognizerStateBegan ? "press-began" : "press-ended");
  });
  auto left = std::make_shared<UISwipeGestureRecognizer>([&] { seen.push_back("left"); });
  left->direction = UISwipeGestureRecognizerDirectionLeft;
  CGFloat lastScale = 0;
  // The handler receives the base type. The cast holds because this handler is given to the pinch
  // recogniser alone.
  auto pinch = std::make_shared<UIPinchGestureRecognizer>(
      [&](UIGestureRecognizer& r) { lastScale = static_cast<UIPinchGestureRecognizer&>(r).scale; });
  for (const auto& r :
       std::vector<std::shared_ptr<UIGestureRecognizer>>{single, twice, press, left, pinch}) {
    photo->addGestureRecognizer(r);
  }

  EXPECT_TRUE(TestUser::tap(*photo));
  EXPECT_TRUE(TestUser::doubleTap(*photo));
  EXPECT_TRUE(TestUser::longPress(*photo));
  // The recogniser accepts left swipes only, so this one must be turned down and leave no entry in
  // seen.
  EXPECT_FALSE(TestUser::swipe(*photo, UISwipeGestureRecognizerDirectionRight));
  EXPECT_TRUE(TestUser::swipe(*photo, UISwipeGestureRecognizerDirectionLeft));
  EXPECT_TRUE(TestUser::pinch(*photo, 1.5));
  EXPECT_EQ(seen,
            (std::vector<std::string>{"tap", "double", "press-began", "press-ended", "left"}));
  EXPECT_EQ(lastScale, 1.5);
  // The middle of the 300 by 300 photo in its own coordinates. In the window the same point would
  // have y 250.
  EXPECT_EQ(single->locationInView(photo.get()), CGPointMake(150, 150));
}

// Turns the finished flag into a word, which separates an animation that ran out from one that was
// removed.
class Recorder : public CAAnimationDelegate {
 public:
  void animationDidStart(CAAnimation&) override { events.push_back("start"); }
  void animationDidStop(CAAnimation&, bool finished) override {
    events.push_back(finished ? "finished" : "stopped");
  }
  std::vector<std::string> events;
};

TEST_F(ViewsOnScreen, AnimationsEndAtOnceAndCompleteOnTheRunLoop) {
  auto box = viewAt(CGRectMake(0, 0, 10, 10));
  window->addSubview(box);
  bool done = false;
  UIView::animateWithDuration(
      0.25, [&] { box->setFrame(CGRectMake(0, 100, 10, 10)); },
      [&](bool finished) { done = finished; });
  // The new frame is in force as soon as the call returns; only the completion block is left for
  // the run loop.
  EXPECT_EQ(box->frame().origin.y, 100);
  EXPECT_FALSE(done);
  drainRunLoop();
  EXPECT_TRUE(done);

  auto recorder = std::make_shared<Recorder>();
  auto fade = CATransition::animation();
  fade->type = "rippleEffect";
  fade->setDelegate(recorder);
  box->layer().addAnimation(fade, "animation");
  // The animation stays listed under its key until the run loop has ended it, after which the key
  // is free again.
  EXPECT_EQ(box->layer().animationForKey("animation"), fade);
  drainRunLoop();
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", "finished"}));
  EXPECT_EQ(box->layer().animationForKey("animation"), nullptr);

  auto spin = CABasicAnimation::animationWithKeyPath("transform.rotation.z");
  // With endless repeats the animation has no end of its own, so draining the run loop must leave
  // it listed. Removing it is what stops it, and the delegate then hears false for finished.
  spin->repeatCount = std::numeric_limits<float>::infinity();
  spin->setDelegate(recorder);
  box->layer().addAnimation(spin, "spin");
  drainRunLoop();
  EXPECT_EQ(box->layer().animationKeys(), (std::vector<std::string>{"spin"}));
  box->layer().removeAllAnimations();
  // Only the last entry is compared, as the recorder still holds the events of the fade before it.
  EXPECT_EQ(recorder->events.back(), "stopped");
}

// The duration is for one round of the ten images and not for each image. One round of 2 seconds
// is still running at 1999 ms and over at 2000 ms.
TEST_F(ViewsOnScreen, ImageAnimationWithARepeatCountStopsAfterItsDuration) {
  // Time moves only when the test advances it, so the last millisecond can be checked exactly and
  // without waiting.
  platform::test::ScopedManualClock clock;
  auto frames = std::make_shared<UIImageView>(CGRectMake(0, 0, 80, 50));
  window->addSubview(frames);
  for (int i = 0; i < 10; ++i)
    frames->animationImages.push_back(UIImage::imageNamed(std::to_string(i)));
  frames->animationDuration = 2;
  frames->animationRepeatCount = 1;
  frames->startAnimating();
  EXPECT_TRUE(frames->isAnimating());
  // The first image shows as soon as the animation starts, before the clock has moved.
  EXPECT_EQ(frames->displayedImage()->name(), "0");
  clock.advanceAndRun(std::chrono::milliseconds(1999));
  EXPECT_TRUE(frames->isAnimating());
  clock.advanceAndRun(std::chrono::milliseconds(1));
  EXPECT_FALSE(frames->isAnimating());

  frames->animationRepeatCount = 0;  // until stopped
  frames->startAnimating();
  // Sixty seconds are thirty rounds of 2 seconds, far past the point where a counted animation
  // would have stopped.
  clock.advanceAndRun(std::chrono::seconds(60));
  EXPECT_TRUE(frames->isAnimating());
  frames->stopAnimating();
  EXPECT_FALSE(frames->isAnimating());
}

}  // namespace
