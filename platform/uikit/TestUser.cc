/*
 * Plays a user's input against an in-process view tree and calls views, recognisers and delegates
 * directly. Pointer actions go through reachable, which lays out the window and hit-tests the
 * view's centre; firstRecognizer then climbs from the view that was hit to find a handler. Typing
 * works on the first responder, scrolling replays the delegate's drag sequence, and alerts are
 * operated by button index or action title. Handlers run synchronously inside these calls and may
 * tear down the views involved, which is why many methods hold a shared pointer until they return.
 */
#include "platform/uikit/TestUser.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPageViewController.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIWindow.h"

namespace platform::uikit {
namespace {

// Splits UTF-8 text into its characters (code points), as keys would type them.
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length: 0xC3 & 0xE0 is 0xC0, so "é" (C3 A9) is taken as
    // two bytes. A stray continuation byte falls through to 1, so the loop still moves forward on
    // malformed text.
    size_t n = lead < 0x80             ? 1
               : (lead & 0xE0) == 0xC0 ? 2
               : (lead & 0xF0) == 0xE0 ? 3
               : (lead & 0xF8) == 0xF0 ? 4
                                       : 1;
    // A sequence cut off at the end of the string is shortened to the bytes that remain.
    n = std::min(n, text.size() - i);
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// A recogniser acts unless one it waits for would recognise the same gesture.
bool blockedByRequired(UIGestureRecognizer& recognizer,
                       const std::function<bool(UIGestureRecognizer&)>& wants) {
  for (const auto& weak : recognizer.requiredToFail()) {
    auto other = weak.lock();
    // Only a live, enabled and attached recogniser can block. The same `wants` test is applied to
    // it, so a single tap that waits for a double tap is not held back here: the double-tap
    // recogniser does not match a request for one tap.
    if (other && other->isEnabled() && other->view() && wants(*other)) return true;
  }
  return false;
}

// Without a delegate nobody can veto, so the recogniser may begin.
bool willBegin(UIGestureRecognizer& recognizer) {
  auto d = recognizer.delegate();
  return !d || d->gestureRecognizerShouldBegin(recognizer);
}

// The first recogniser on the way up from `hit` that wants the gesture and may begin.
UIGestureRecognizer* firstRecognizer(UIView* hit,
                                     const std::function<bool(UIGestureRecognizer&)>& wants,
                                     bool stopAtControl) {
  for (UIView* v = hit; v; v = v->superview().get()) {
    for (const auto& recognizer : v->gestureRecognizers()) {
      if (!recognizer->isEnabled() || !wants(*recognizer)) continue;
      // The delegate is asked last, so it only hears about recognisers that match the gesture and
      // are not blocked.
      if (blockedByRequired(*recognizer, wants) || !willBegin(*recognizer)) continue;
      return recognizer.get();
    }
    // The control's own recognisers were tried just above, so this stops only the climb to its
    // ancestors. A tap on a button therefore does not trigger a tap recogniser on the view behind
    // it.
    if (stopAtControl && dynamic_cast<UIControl*>(v)) return nullptr;
  }
  return nullptr;
}

// The tap count must match exactly: a request for 2 skips recognisers that need 1 or 3.
std::function<bool(UIGestureRecognizer&)> tapsOf(int64_t taps) {
  return [taps](UIGestureRecognizer& r) {
    auto* tap = dynamic_cast<UITapGestureRecognizer*>(&r);
    return tap && tap->numberOfTapsRequired == taps;
  };
}

// Offers the tap to recognisers up to and including the nearest control, then to that control, and
// last to the touch methods of the view that was hit. `point` is in window coordinates. True means
// the tap was delivered, not that a handler reacted to it; only a null `hit` gives false.
bool deliverTap(UIView* hit, CGPoint point, int64_t taps) {
  if (!hit) return false;
  // A handler may remove the view from its tree, so this reference keeps it alive until the touch
  // sequence is over.
  std::shared_ptr<UIView> keep = hit->sharedAs<UIView>();
  if (UIGestureRecognizer* recognizer =
          firstRecognizer(hit, tapsOf(taps), /*stopAtControl=*/true)) {
    recognizer->report(UIGestureRecognizerStateEnded, point);
    return true;
  }
  for (UIView* v = hit; v; v = v->superview().get()) {
    if (auto* control = dynamic_cast<UIControl*>(v)) {
      // A null source view means window coordinates; the control receives the point in its own.
      control->tapped(control->convertPointFromView(point, nullptr));
      return true;
    }
  }
  std::vector<std::shared_ptr<UITouch>> touches{
      std::make_shared<UITouch>(hit, point, UITouchPhaseBegan, taps)};
  UIEvent event(touches);
  hit->touchesBegan(touches, &event);
  // The ended phase gets new touch and event objects, so the ones handed to touchesBegan are not
  // altered.
  touches = {std::make_shared<UITouch>(hit, point, UITouchPhaseEnded, taps)};
  UIEvent ended(touches);
  hit->touchesEnded(touches, &ended);
  return true;
}

}  // namespace

// Returns the deepest view hit at the centre of `view`, or null if the window is missing or
// hidden, or if something outside the view's subtree takes the hit. Callers that only need the
// visibility check pass null for `windowPoint`.
UIView* TestUser::reachable(UIView& view, CGPoint* windowPoint) {
  UIWindow* window = view.window();
  if (!window || window->hidden) return nullptr;
  // Layout has to come first, because the hit test and the conversion below rely on current
  // frames.
  window->layoutIfNeeded();
  CGRect b = view.bounds();
  // The middle is taken from the bounds with their origin included. For bounds at (0, 300) sized
  // 100 by 200 it is (50, 400), the centre of what a scrolled view currently shows.
  CGPoint centre =
      view.convertPointToView(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), nullptr);
  UIView* hit = window->hitTest(centre, nullptr);
  if (!hit || !(hit == &view || hit->isDescendantOfView(&view))) return nullptr;
  if (windowPoint) *windowPoint = centre;
  return hit;
}

bool TestUser::tap(UIView& view) {
  CGPoint point;
  UIView* hit = reachable(view, &point);
  return hit && deliverTap(hit, point, 1);
}

// Unlike tap, this accepts whatever view lies at the window point.
bool TestUser::tapAt(UIWindow& window, CGPoint point) {
  if (window.hidden) return false;
  window.layoutIfNeeded();
  return deliverTap(window.hitTest(point, nullptr), point, 1);
}

bool TestUser::doubleTap(UIView& view) {
  CGPoint point;
  UIView* hit = reachable(view, &point);
  if (!hit) return false;
  // A two-tap recogniser gets one Ended report for the whole gesture. If none is found, the
  // gesture falls back to two single taps, so a one-tap recogniser or a control reacts twice.
  if (UIGestureRecognizer* recognizer = firstRecognizer(hit, tapsOf(2), /*stopAtControl=*/true)) {
    recognizer->report(UIGestureRecognizerStateEnded, point);
    return true;
  }
  return deliverTap(hit, point, 1) && deliverTap(hit, point, 1);
}

namespace {

// Lets `hold` of run-loop time pass on the main run loop.
void passTime(std::chrono::milliseconds hold) {
  RunLoop& loop = RunLoop::main();
  auto* manual = dynamic_cast<ManualClock*>(&Clock::current());
  if (!manual) {
    // The condition is never true, so the loop runs until the time limit.
    loop.runUntil([] { return false; }, hold);
    return;
  }
  // The end is fixed up front, so time that handlers add to the manual clock counts towards the
  // hold.
  const Clock::TimePoint end = manual->now() + hold;
  for (;;) {
    // Work that is ready now runs before the clock moves, since it may schedule or cancel timers
    // and so change the next date.
    while (loop.runOnce()) {
    }
    const std::optional<Clock::TimePoint> next = loop.limitDate();
    const Clock::TimePoint now = manual->now();
    // A timer that is due but did not run is stepped past, so the hold always ends.
    const Clock::TimePoint to = next && *next > now ? *next : now + std::chrono::milliseconds(1);
    // With a 200 ms repeating timer and a 500 ms hold, the clock steps 200 and 200; the next date,
    // 600, is past the end, so the last step is 100. A timer due exactly at the end also lands
    // here and gets its turn in the final drain.
    if (!next || to >= end) {
      // The clock may already be at or past the end, after a zero hold or when a handler advanced
      // it; it is then left alone.
      if (end > now) manual->advance(end - now);
      while (loop.runOnce()) {
      }
      return;
    }
    manual->advance(to - now);
  }
}

}  // namespace

bool TestUser::pressAndHold(UIView& view, std::chrono::milliseconds hold, Lift lift) {
  CGPoint point;
  UIView* hit = reachable(view, &point);
  UIControl* control = nullptr;
  // Picks the nearest control at or above the hit view. If that one is disabled the press fails,
  // without trying controls further up.
  for (UIView* v = hit; v && !control; v = v->superview().get()) {
    control = dynamic_cast<UIControl*>(v);
  }
  if (!control || !control->isEnabled()) return false;
  // Actions sent on touch down or during the hold may drop the control, which is still used
  // afterwards.
  std::shared_ptr<UIView> keep = control->sharedAs<UIView>();
  control->setHighlighted(true);
  control->sendActionsForControlEvents(UIControlEventTouchDown);
  passTime(hold);
  // The drag exit goes out while the control is still highlighted, ahead of the touch up outside
  // that ends the press.
  if (lift == Lift::kOutside) control->sendActionsForControlEvents(UIControlEventTouchDragExit);
  control->setHighlighted(false);
  control->sendActionsForControlEvents(lift == Lift::kInside ? UIControlEventTouchUpInside
                                                             : UIControlEventTouchUpOutside);
  return true;
}

// Shared path for the non-tap gestures: `wants` selects the recogniser and `perform` replays its
// states at the view's window centre. The climb does not stop at controls, so a swipe that starts
// on a button can still reach a recogniser on a container.
bool TestUser::gesture(UIView& view, const std::function<bool(UIGestureRecognizer&)>& wants,
                       const std::function<void(UIGestureRecognizer&, CGPoint)>& perform) {
  CGPoint point;
  UIView* hit = reachable(view, &point);
  if (!hit) return false;
  UIGestureRecognizer* recognizer = firstRecognizer(hit, wants, /*stopAtControl=*/false);
  if (!recognizer) return false;
  std::shared_ptr<UIView> keep = hit->sharedAs<UIView>();
  perform(*recognizer, point);
  return true;
}

// Both states are reported back to back, without letting any run-loop time pass.
bool TestUser::longPress(UIView& view) {
  return gesture(
      view, [](UIGestureRecognizer& r) { return dynamic_cast<UILongPressGestureRecognizer*>(&r); },
      [](UIGestureRecognizer& r, CGPoint point) {
        r.report(UIGestureRecognizerStateBegan, point);
        r.report(UIGestureRecognizerStateEnded, point);
      });
}

bool TestUser::swipe(UIView& view, UISwipeGestureRecognizerDirection direction) {
  return gesture(
      view,
      [direction](UIGestureRecognizer& r) {
        auto* swipe = dynamic_cast<UISwipeGestureRecognizer*>(&r);
        // Directions are bit flags, so a recogniser set to left and right accepts a swipe in
        // either one.
        return swipe && (swipe->direction & direction);
      },
      [](UIGestureRecognizer& r, CGPoint point) {
        r.report(UIGestureRecognizerStateEnded, point);
      });
}

bool TestUser::pan(UIView& view, CGPoint translation) {
  return gesture(
      view, [](UIGestureRecognizer& r) { return dynamic_cast<UIPanGestureRecognizer*>(&r); },
      [translation](UIGestureRecognizer& r, CGPoint point) {
        // The cast holds because the filter above admits only pan recognisers; pinch relies on the
        // same rule.
        auto& pan = static_cast<UIPanGestureRecognizer&>(r);
        // A translation left by an earlier pan is cleared, so the Began handler sees no movement
        // yet.
        pan.translation_ = CGPointZero;
        pan.report(UIGestureRecognizerStateBegan, point);
        pan.translation_ = translation;
        // The translation is measured from the start, and the location moves with it: a start at
        // (50, 50) with a translation of (30, -10) reports (80, 40) for both Changed and Ended.
        pan.report(UIGestureRecognizerStateChanged,
                   CGPointMake(point.x + translation.x, point.y + translation.y));
        pan.report(UIGestureRecognizerStateEnded,
                   CGPointMake(point.x + translation.x, point.y + translation.y));
      });
}

bool TestUser::pinch(UIView& view, CGFloat scale) {
  return gesture(
      view, [](UIGestureRecognizer& r) { return dynamic_cast<UIPinchGestureRecognizer*>(&r); },
      [scale](UIGestureRecognizer& r, CGPoint point) {
        auto& pinch = static_cast<UIPinchGestureRecognizer&>(r);
        // Scale is relative to the start of the gesture, so Began reports 1 and the later states
        // the requested factor. The touch point does not move.
        pinch.scale = 1;
        pinch.report(UIGestureRecognizerStateBegan, point);
        pinch.scale = scale;
        pinch.report(UIGestureRecognizerStateChanged, point);
        pinch.report(UIGestureRecognizerStateEnded, point);
      });
}

bool TestUser::type(UITextField& field, const std::string& text) {
  if (!field.isFirstResponder() && !field.becomeFirstResponder()) return false;
  std::shared_ptr<UITextField> keep = field.sharedAs<UITextField>();
  for (const std::string& character : characters(text)) {
    // Input handlers can resign the field midway. Typing then stops with false, and the characters
    // already entered stay.
    if (!field.isFirstResponder()) return false;
    field.insertText(character);
  }
  return true;
}

bool TestUser::type(UITextView& view, const std::string& text) {
  if (!view.isFirstResponder() && !view.becomeFirstResponder()) return false;
  std::shared_ptr<UITextView> keep = view.sharedAs<UITextView>();
  for (const std::string& character : characters(text)) {
    if (!view.isFirstResponder()) return false;
    view.insertText(character);
  }
  return true;
}

bool TestUser::type(UISearchBar& bar, const std::string& text) {
  return type(*bar.searchField(), text);
}

// The field must already have focus; unlike type, this does not ask for it. A count of zero or
// less deletes nothing and still returns true.
bool TestUser::deleteBackward(UITextField& field, int count) {
  if (!field.isFirstResponder()) return false;
  for (int i = 0; i < count; ++i) field.deleteBackward();
  return true;
}

bool TestUser::pressReturn(UITextField& field) {
  if (!field.isFirstResponder()) return false;
  // Return takes the same path as typed text, as a newline, and it is up to the field to interpret
  // it.
  field.insertText("\n");
  return true;
}

bool TestUser::pressReturn(UITextView& view) {
  if (!view.isFirstResponder()) return false;
  view.insertText("\n");
  return true;
}

bool TestUser::pressSearch(UISearchBar& bar) { return pressReturn(*bar.searchField()); }

bool TestUser::drag(UIScrollView& view, CGPoint offset) {
  if (!view.scrollEnabled || !view.userInteractionEnabled || view.hidden) return false;
  std::shared_ptr<UIScrollView> keep = view.sharedAs<UIScrollView>();
  std::shared_ptr<UIScrollViewDelegate> d = view.scrollDelegate();
  if (view.keyboardDismissMode != UIScrollViewKeyboardDismissModeNone) view.endEditing(true);
  view.setDragging(true);
  if (d) d->scrollViewWillBeginDragging(view);
  // The raw offset is applied first, even beyond the ends, so the delegate can see the overscroll
  // before the content settles.
  view.setContentOffset(offset);

  // Works out where the content comes to rest: first the nearest page, then the allowed range.
  // With pages 320 wide, x = 500 is 1.56 pages, rounds to 2 and gives 640, unless the maximum is
  // lower. An axis of zero size is not paged, which avoids a division by zero.
  auto rest = [&view](CGPoint at) {
    if (view.pagingEnabled) {
      CGSize page = view.bounds().size;
      if (page.width > 0) at.x = std::round(at.x / page.width) * page.width;
      if (page.height > 0) at.y = std::round(at.y / page.height) * page.height;
    }
    CGPoint minimum = view.minimumContentOffset(), maximum = view.maximumContentOffset();
    return CGPointMake(std::clamp(at.x, minimum.x, maximum.x),
                       std::clamp(at.y, minimum.y, maximum.y));
  };
  const CGPoint provisional = rest(offset);
  CGPoint target = provisional;
  // The delegate may overwrite the target; comparing it with the provisional one shows whether it
  // did.
  if (d) d->scrollViewWillEndDragging(view, CGPointZero, &target);
  bool redirected = !(target == provisional);
  view.setDragging(false);
  // Content that already sits at its target needs no deceleration, so that phase and its callbacks
  // are skipped.
  bool decelerate = !(target == offset);
  if (d) d->scrollViewDidEndDragging(view, decelerate);
  if (!decelerate) return true;
  // The rest position follows insets changed when the drag ended (a refresh header's).
  target = rest(redirected ? target : offset);
  view.decelerating_ = true;
  if (d) d->scrollViewWillBeginDecelerating(view);
  view.setContentOffset(target);
  view.decelerating_ = false;
  if (d) d->scrollViewDidEndDecelerating(view);
  return true;
}

bool TestUser::selectRow(UITableView& table, const NSIndexPath& indexPath) {
  std::shared_ptr<UITableViewCell> cell = table.cellForRowAtIndexPath(indexPath);
  // The cell's centre must be reachable, so a row covered by another view is refused before the
  // table is asked to select it.
  if (!cell || !reachable(*cell, nullptr)) return false;
  return table.userSelectRow(indexPath);
}

bool TestUser::selectItem(UICollectionView& collection, const NSIndexPath& indexPath) {
  std::shared_ptr<UICollectionViewCell> cell = collection.cellForItemAtIndexPath(indexPath);
  if (!cell || !reachable(*cell, nullptr)) return false;
  return collection.userSelectItem(indexPath);
}

std::optional<std::string> TestUser::swipeToDelete(UITableView& table,
                                                   const NSIndexPath& indexPath) {
  std::shared_ptr<UITableViewCell> cell = table.cellForRowAtIndexPath(indexPath);
  if (!cell || !reachable(*cell, nullptr)) return std::nullopt;
  return table.userSwipeToDelete(indexPath);
}

bool TestUser::slide(UISlider& slider, float value) {
  if (!reachable(slider, nullptr)) return false;
  std::shared_ptr<UISlider> keep = slider.sharedAs<UISlider>();
  // The value is set before the event goes out, so handlers read the new one.
  slider.setValue(value);
  slider.sendActionsForControlEvents(UIControlEventValueChanged);
  return true;
}

bool TestUser::turnPage(UIPageViewController& pager, bool forward) {
  // Checking that the view is loaded comes first, so the test does not itself cause an unused
  // pager to load its view.
  if (!pager.isViewLoaded() || !reachable(*pager.view(), nullptr)) return false;
  return pager.userTurnPage(forward ? UIPageViewControllerNavigationDirectionForward
                                    : UIPageViewControllerNavigationDirectionReverse);
}

bool TestUser::tapBack(UINavigationController& navigation) {
  std::shared_ptr<UINavigationBar> bar = navigation.navigationBar();
  // Pending layout is finished before the button is looked up; tapBarButton and tapTab do the
  // same.
  if (UIWindow* window = bar->window()) window->layoutIfNeeded();
  std::shared_ptr<UIButton> back = bar->backButton();
  return back && tap(*back);
}

bool TestUser::tapBarButton(UINavigationController& navigation, const UIBarButtonItem& item) {
  std::shared_ptr<UINavigationBar> bar = navigation.navigationBar();
  if (UIWindow* window = bar->window()) window->layoutIfNeeded();
  std::shared_ptr<UIView> view = bar->viewForBarButtonItem(&item);
  return view && tap(*view);
}

bool TestUser::tapTab(UITabBarController& tabs, int64_t index) {
  std::shared_ptr<UITabBar> bar = tabs.tabBar();
  if (UIWindow* window = bar->window()) window->layoutIfNeeded();
  const auto& buttons = bar->itemButtons();
  // The range check precedes the cast to size_t, which would turn a negative index into a huge
  // one.
  if (index < 0 || index >= int64_t(buttons.size())) return false;
  if (!reachable(*buttons[size_t(index)], nullptr)) return false;
  return tabs.userSelectedIndex(index);
}

std::vector<std::shared_ptr<UIAlertView>> TestUser::alertViews() {
  return UIAlertView::visibleAlertViews();
}

std::vector<std::shared_ptr<UIActionSheet>> TestUser::actionSheets() {
  return UIActionSheet::visibleActionSheets();
}

std::shared_ptr<UIAlertController> TestUser::presentedAlert() {
  UIWindow* window = UIWindow::keyWindow();
  if (!window || !window->rootViewController()) return nullptr;
  std::shared_ptr<UIViewController> top = window->rootViewController();
  while (top->presentedViewController()) top = top->presentedViewController();
  return std::dynamic_pointer_cast<UIAlertController>(top);
}

bool TestUser::chooseButton(UIAlertView& alert, int64_t index) {
  return alert.clickButtonAtIndex(index);
}

bool TestUser::chooseButton(UIActionSheet& sheet, int64_t index) {
  return sheet.clickButtonAtIndex(index);
}

bool TestUser::chooseAction(UIAlertController& alert, const std::string& title) {
  // Titles are compared exactly, and the first match decides the result even if the alert refuses
  // it.
  for (const auto& action : alert.actions()) {
    if (action->title() == title) return alert.chooseAction(action.get());
  }
  return false;
}

void TestUser::visit(UIView& view, const std::function<void(UIView&)>& visitor) {
  visitor(view);
  // Iterates over a copy, so the visitor may add or remove subviews. The copy also keeps removed
  // siblings alive until they have been visited.
  for (const auto& subview : std::vector<std::shared_ptr<UIView>>(view.subviews())) {
    visit(*subview, visitor);
  }
}

std::vector<std::string> TestUser::textsIn(UIView& root) {
  std::vector<std::string> texts;
  std::function<void(UIView&)> read = [&](UIView& view) {
    // A hidden or nearly transparent view ends the descent here, so its whole subtree is skipped.
    if (view.hidden || view.alpha < 0.01) return;
    if (auto* label = dynamic_cast<UILabel*>(&view)) {
      if (!label->text().empty()) texts.push_back(label->text());
    } else if (auto* field = dynamic_cast<UITextField*>(&view)) {
      const std::string& shown = field->text().empty() ? field->placeholder : field->text();
      if (!shown.empty()) texts.push_back(shown);
    } else if (auto* textView = dynamic_cast<UITextView*>(&view)) {
      if (!textView->text().empty()) texts.push_back(textView->text());
    }
    for (const auto& subview : std::vector<std::shared_ptr<UIView>>(view.subviews()))
      read(*subview);
  };
  // Layout may create or fill subviews, so it runs before any text is collected.
  root.layoutIfNeeded();
  read(root);
  return texts;
}

std::shared_ptr<UIViewController> TestUser::topViewController() {
  UIWindow* window = UIWindow::keyWindow();
  if (!window) return nullptr;
  std::shared_ptr<UIViewController> top = window->rootViewController();
  while (top) {
    // A presented controller covers the container that presents it, so it is followed before any
    // tab or stack. Tabs whose selected navigation stack shows a detail page resolve step by step
    // to that page, where the loop ends.
    if (top->presentedViewController()) {
      top = top->presentedViewController();
    } else if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(top);
               navigation && navigation->topViewController()) {
      top = navigation->topViewController();
    } else if (auto tabs = std::dynamic_pointer_cast<UITabBarController>(top);
               tabs && tabs->selectedViewController()) {
      top = tabs->selectedViewController();
    } else {
      break;
    }
  }
  return top;
}

}  // namespace platform::uikit
