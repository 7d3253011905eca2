/*
 * Turns the start and end of text input into keyboard notifications, from one shared record of
 * whether the keyboard is up, how tall it is and whether a hide is waiting. An end hides at once
 * unless a Switch is alive; the hide then waits for the last Switch to go, and a begin in between
 * cancels it. The record changes before the notifications are posted, so an observer that asks for
 * the frame gets the new one.
 */
#include "platform/uikit/internal/Keyboard.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"

namespace platform::uikit {
namespace {

// Animation curve the platform reports for the keyboard.
constexpr int64_t kKeyboardCurve = 7;

struct State {
  bool visible = false;
  CGFloat height = Keyboard::kHeight;
  // Counts the live Switch objects, so that nested ones hold a hide back until the last ends.
  int switching = 0;
  bool pendingHide = false;
};

State& state() {
  static State s;
  return s;
}

// Hidden, the frame lies just below the screen: with height 216 on a screen 568 high, its top is
// 352 shown and 568 hidden.
CGRect frameFor(CGFloat height, bool shown) {
  CGRect screen = UIScreen::mainScreen()->bounds();
  CGFloat top = shown ? screen.size.height - height : screen.size.height;
  return CGRectMake(0, top, screen.size.width, height);
}

void post(const char* name, CGRect begin, CGRect end) {
  UserInfo info{{UIKeyboardFrameBeginUserInfoKey, begin},
                {UIKeyboardFrameEndUserInfoKey, end},
                {UIKeyboardAnimationDurationUserInfoKey, Keyboard::kAnimationDuration},
                {UIKeyboardAnimationCurveUserInfoKey, kKeyboardCurve}};
  NotificationCenter::defaultCenter().postNotificationName(name, std::move(info));
}

void hide() {
  State& s = state();
  if (!s.visible) return;
  s.visible = false;
  CGRect shown = frameFor(s.height, true), gone = frameFor(s.height, false);
  post(UIKeyboardWillChangeFrameNotification, shown, gone);
  post(UIKeyboardWillHideNotification, shown, gone);
  post(UIKeyboardDidHideNotification, shown, gone);
}

}  // namespace

void Keyboard::inputBegan(const UIView* inputView) {
  State& s = state();
  s.pendingHide = false;
  CGFloat height = inputView && inputView->bounds().size.height > 0
                       ? inputView->bounds().size.height
                       : kHeight;
  if (s.visible && height == s.height) return;
  // Reads the old height, so it must come before the record is overwritten.
  CGRect begin = s.visible ? frameFor(s.height, true) : frameFor(height, false);
  s.visible = true;
  s.height = height;
  CGRect end = frameFor(height, true);
  post(UIKeyboardWillChangeFrameNotification, begin, end);
  post(UIKeyboardWillShowNotification, begin, end);
  post(UIKeyboardDidShowNotification, begin, end);
}

void Keyboard::inputEnded() {
  State& s = state();
  if (s.switching > 0) {
    s.pendingHide = true;
    return;
  }
  hide();
}

bool Keyboard::isVisible() { return state().visible; }

CGRect Keyboard::frame() { return frameFor(state().height, state().visible); }

Keyboard::Switch::Switch() { ++state().switching; }

Keyboard::Switch::~Switch() {
  State& s = state();
  if (--s.switching == 0 && s.pendingHide) {
    s.pendingHide = false;
    hide();
  }
}

}  // namespace platform::uikit
