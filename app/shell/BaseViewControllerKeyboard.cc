// The base screen's keyboard observing and the page's move with the keyboard.
#include <utility>

#include "app/shell/BaseViewController.h"
#include "app/shell/UIViewChangeFrame.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIView.h"

namespace {

constexpr double kKeyboardSeconds = 0.25;

}  // namespace

// Takes the old pair off first, so calling this twice leaves one registration per event and the
// page does not move twice.
void BaseViewController::observeKeyboardNotifications(
    std::function<void(const platform::Notification&)> up,
    std::function<void(const platform::Notification&)> down) {
  stopObservingKeyboard();
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addObserver(this, std::move(up), UIKeyboardWillShowNotification);
  center.addObserver(this, std::move(down), UIKeyboardWillHideNotification);
}

void BaseViewController::stopObservingKeyboard() {
  auto& center = platform::NotificationCenter::defaultCenter();
  // Removal goes by name because the chat notices are registered under the same observer and have
  // to stay.
  center.removeObserver(this, UIKeyboardWillShowNotification);
  center.removeObserver(this, UIKeyboardWillHideNotification);
}

// Gives 0 when the post carries no end frame, which makes a lift by this height leave the bar at
// rest.
double BaseViewController::keyboardHeight(const platform::Notification& notification) {
  const CGRect* end = notification.userInfoValue<CGRect>(UIKeyboardFrameEndUserInfoKey);
  return end ? end->size.height : 0;
}

void BaseViewController::liftForKeyboard(std::shared_ptr<UIView> bar, std::shared_ptr<UIView> list,
                                         double barHeight, double k, double listExtra) {
  // Starts the bar from its resting place, so a repeated lift does not add up. With a view 667
  // high, a bar of 50 and k of 216 it goes to 617, then to 401.
  if (bar) UIViewChangeFrame::changeFrameY(*bar, view()->bounds().size.height - barHeight);
  UIView::animateWithDuration(kKeyboardSeconds, [bar, list, k, listExtra] {
    if (bar) UIViewChangeFrame::changeFrameY(*bar, bar->frame().origin.y - k);
    if (list) UIViewChangeFrame::changeHeight(*list, list->frame().size.height - k - listExtra);
  });
}

void BaseViewController::dropAfterKeyboard(std::shared_ptr<UIView> bar,
                                           std::shared_ptr<UIView> list, double barHeight, double k,
                                           double listExtra) {
  const double rest = view()->bounds().size.height - barHeight;
  UIView::animateWithDuration(kKeyboardSeconds, [bar, list, rest, k, listExtra] {
    if (bar) UIViewChangeFrame::changeFrameY(*bar, rest);
    // The list is changed relative to its present height, so each lift needs exactly one drop with
    // the same k and listExtra, or the list ends up too short or too tall.
    if (list) UIViewChangeFrame::changeHeight(*list, list->frame().size.height + k + listExtra);
  });
}
