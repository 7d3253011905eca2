#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIGeometry.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIView.h"

class UIActionSheet;
class UIAlertController;
class UIAlertView;
class UIBarButtonItem;
class UICollectionView;
class UINavigationController;
class UIPageViewController;
class UIScrollView;
class UISearchBar;
class UISlider;
class UITabBarController;
class UITableView;
class UITextField;
class UITextView;
class UIViewController;
class UIWindow;

namespace platform::uikit {

// A person using the headless screen, for tests: taps, gestures, typing, scrolling, picking
// rows, tabs and alert buttons, each done the way a finger and the keyboard would, so that
// hidden, covered, disabled or non-interactive views do not react. Every call returns whether
// the action reached something. Main thread only.
class TestUser {
 public:
  // Taps the centre of the view: the window's hit test at that point must reach the view (or a
  // view inside it). The tap goes to the first enabled control on the way up from the view hit
  // (a button's actions, a switch's flip, a field's editing, ...), else to the first tap
  // recogniser that wants it, else to the responders' touch methods. False when the view is not
  // in a window, or something else is on top of it.
  static bool tap(UIView& view);
  static bool tapAt(UIWindow& window, CGPoint point);
  static bool doubleTap(UIView& view);
  // Began, then Ended, for the long-press recognisers on the way up from the view.
  static bool longPress(UIView& view);
  // Where a held finger leaves the control.
  enum class Lift { kInside, kOutside };
  // Puts a finger on the control under the view's centre (touch down, highlighted), keeps it
  // there for `hold` of run-loop time, then lifts it inside (touch up inside) or, dragged off
  // first, outside (touch up outside). With a manual clock installed the hold advances it from
  // one due timer to the next, running the main run loop at each; else the main run loop runs
  // for `hold` of real time. False when no enabled control is reached.
  static bool pressAndHold(UIView& view, std::chrono::milliseconds hold, Lift lift = Lift::kInside);
  static bool swipe(UIView& view, UISwipeGestureRecognizerDirection direction);
  // Began, Changed (moved by `translation`), Ended.
  static bool pan(UIView& view, CGPoint translation);
  // Began, Changed (at `scale`), Ended.
  static bool pinch(UIView& view, CGFloat scale);

  // Makes the field first responder (as a tap on it would), then types the text one character
  // at a time through the keyboard. False when it cannot edit.
  static bool type(UITextField& field, const std::string& text);
  static bool type(UITextView& view, const std::string& text);
  static bool type(UISearchBar& bar, const std::string& text);
  // Deletes `count` characters before the caret.
  static bool deleteBackward(UITextField& field, int count = 1);
  static bool pressReturn(UITextField& field);
  static bool pressReturn(UITextView& view);
  // The search key of a search bar's keyboard.
  static bool pressSearch(UISearchBar& bar);

  // Drags the content to `offset` and lets go: will begin dragging, scrolled, will end and did
  // end dragging; an offset beyond the ends bounces back (decelerating to the nearest end) when
  // the view bounces, and paging snaps to the nearest page.
  static bool drag(UIScrollView& view, CGPoint offset);

  // A tap on a visible row (item): the delegate's highlight and will-select calls, then the
  // selection and did-select. False when the row is not on screen or is refused.
  static bool selectRow(UITableView& table, const NSIndexPath& indexPath);
  static bool selectItem(UICollectionView& collection, const NSIndexPath& indexPath);
  // A swipe on a visible row and a tap on its delete button; returns the button's title, or none
  // when the row cannot be deleted.
  static std::optional<std::string> swipeToDelete(UITableView& table, const NSIndexPath& indexPath);

  static bool slide(UISlider& slider, float value);
  // A swipe to the next (forward) or previous page of a page view controller on screen.
  static bool turnPage(UIPageViewController& pager, bool forward);

  // The navigation bar's back button; a bar button item shown in the top bar.
  static bool tapBack(UINavigationController& navigation);
  static bool tapBarButton(UINavigationController& navigation, const UIBarButtonItem& item);
  // A tap on the tab bar's item (through the tab bar controller's delegate).
  static bool tapTab(UITabBarController& tabs, int64_t index);

  // The alerts on show, newest last.
  static std::vector<std::shared_ptr<UIAlertView>> alertViews();
  static std::vector<std::shared_ptr<UIActionSheet>> actionSheets();
  // The alert controller presented over the key window's root controller (the top-most), or null.
  static std::shared_ptr<UIAlertController> presentedAlert();
  static bool chooseButton(UIAlertView& alert, int64_t index);
  static bool chooseButton(UIActionSheet& sheet, int64_t index);
  // The first action of that title.
  static bool chooseAction(UIAlertController& alert, const std::string& title);

  // The texts a person reads in the view's tree, in drawing order: labels, button titles, text
  // fields and views (their placeholder when empty), skipping hidden views.
  static std::vector<std::string> textsIn(UIView& view);
  // The first view of type T in the tree (depth first, drawing order) that satisfies the test.
  template <class T>
  static std::shared_ptr<T> find(
      UIView& root, const std::function<bool(T&)>& test = [](T&) { return true; }) {
    std::shared_ptr<T> found;
    visit(root, [&](UIView& view) {
      if (found) return;
      if (auto* typed = dynamic_cast<T*>(&view); typed && test(*typed)) {
        found = view.sharedAs<T>();
      }
    });
    return found;
  }
  // The top-most controller: the key window's root followed through what it presents, the
  // selected tab and the top of a navigation stack.
  static std::shared_ptr<UIViewController> topViewController();

 private:
  static void visit(UIView& view, const std::function<void(UIView&)>& visitor);
  static UIView* reachable(UIView& view, CGPoint* windowPoint);
  static bool gesture(UIView& view, const std::function<bool(UIGestureRecognizer&)>& wants,
                      const std::function<void(UIGestureRecognizer&, CGPoint)>& perform);
};

}  // namespace platform::uikit
