/*
 * Listens for the keyboard and for the start of editing, and shifts the top controller's view so
 * that the edited field clears the keyboard. The stored keyboard frame doubles as the sign that
 * the keyboard is up: showing sets it before anything is placed, and hiding clears it. The shift
 * is worked out from the view's resting position, so placing it again does not add up. The tap
 * recogniser is brought in line after each change of the settings or the keyboard.
 */
#include "platform/uikit/KeyboardManager.h"

#include <algorithm>

#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// The view being edited, when it is a view in a window.
UIView* editedView() {
  // The first responder need not be a view, and the cast gives null for that as well as for none.
  auto* view = dynamic_cast<UIView*>(UIResponder::currentFirstResponder());
  return view != nullptr && view->window() != nullptr ? view : nullptr;
}

// The view of the top-most controller shown in `window`: its root followed through what it
// presents.
std::shared_ptr<UIView> topView(UIWindow& window) {
  std::shared_ptr<UIViewController> top = window.topViewController();
  return top ? top->view() : nullptr;
}

}  // namespace

KeyboardManager& KeyboardManager::sharedManager() {
  // Never deleted, so the `this` captured by the observers stays valid until the process ends.
  static KeyboardManager* manager = new KeyboardManager();
  return *manager;
}

KeyboardManager::KeyboardManager() {
  auto& center = platform::NotificationCenter::defaultCenter();
  showToken_ = center.addObserverForName(
      UIKeyboardWillShowNotification, nullptr, [this](const platform::Notification& note) {
        if (const CGRect* end = note.userInfoValue<CGRect>(UIKeyboardFrameEndUserInfoKey)) {
          keyboardShown(*end);
        }
      });
  hideToken_ =
      center.addObserverForName(UIKeyboardWillHideNotification, nullptr,
                                [this](const platform::Notification&) { keyboardHidden(); });
  // Moving from one input to another keeps the keyboard up: place the new one.
  auto began = [this](const platform::Notification&) {
    // With the keyboard still down there is nothing to avoid yet; its show notification does the
    // placing.
    if (keyboardFrame_) adjust();
  };
  fieldToken_ =
      center.addObserverForName(UITextFieldTextDidBeginEditingNotification, nullptr, began);
  textViewToken_ =
      center.addObserverForName(UITextViewTextDidBeginEditingNotification, nullptr, began);
}

KeyboardManager::~KeyboardManager() = default;

void KeyboardManager::setEnable(bool enable) {
  if (enabled_ == enable) return;
  enabled_ = enable;
  if (!enabled_) {
    restore();
  } else if (keyboardFrame_) {
    adjust();
  }
  updateTapRecognizer();
}

void KeyboardManager::setShouldResignOnTouchOutside(bool resign) {
  resignOnTouchOutside_ = resign;
  updateTapRecognizer();
}

CGFloat KeyboardManager::movedDistance() const {
  auto view = movedView_.lock();
  return view ? originalY_ - view->frame().origin.y : 0;
}

void KeyboardManager::resetForTest() {
  restore();
  enabled_ = false;
  resignOnTouchOutside_ = false;
  keyboardDistanceFromTextField = kDefaultDistance;
  keyboardFrame_.reset();
  // Comes last because it reads the flags and the frame cleared above.
  updateTapRecognizer();
}

void KeyboardManager::keyboardShown(CGRect keyboardFrame) {
  keyboardFrame_ = keyboardFrame;
  adjust();
  updateTapRecognizer();
}

void KeyboardManager::keyboardHidden() {
  keyboardFrame_.reset();
  restore();
  updateTapRecognizer();
}

void KeyboardManager::adjust() {
  if (!enabled_ || !keyboardFrame_) return;
  UIView* field = editedView();
  if (field == nullptr) return;
  std::shared_ptr<UIView> view = topView(*field->window());
  // A field outside the top controller's view would not move with it, so nothing is shifted.
  if (!view || !field->isDescendantOfView(view.get())) return;
  if (movedView_.lock() != view) {
    // Puts the earlier view back while `originalY_` still belongs to it; the lines below overwrite
    // both.
    restore();
    movedView_ = view;
    originalY_ = view->frame().origin.y;
  }
  // Where the field would be with the view in place (window coordinates are the screen's).
  CGRect fieldRect = field->convertRectToView(field->bounds(), nullptr);
  // Adding the present shift back undoes it. With a field bottom of 600, a distance of 15 and the
  // keyboard at 400, the shift is 215; on a second call the bottom reads 385, and 385 + 215 is 600
  // again.
  const CGFloat currentShift = originalY_ - view->frame().origin.y;
  const CGFloat fieldBottom = CGRectGetMaxY(fieldRect) + currentShift;
  // Negative when the field is clear of the keyboard; the clamp makes that 0, which returns the
  // view to its place.
  const CGFloat needed = fieldBottom + keyboardDistanceFromTextField - keyboardFrame_->origin.y;
  // Never further than the field's top reaching the top of the screen.
  const CGFloat shift =
      std::clamp<CGFloat>(needed, 0, std::max<CGFloat>(0, fieldRect.origin.y + currentShift));
  CGRect frame = view->frame();
  frame.origin.y = originalY_ - shift;
  view->setFrame(frame);
}

void KeyboardManager::restore() {
  if (auto view = movedView_.lock()) {
    CGRect frame = view->frame();
    // Only y goes back, so a size changed in the meantime survives.
    frame.origin.y = originalY_;
    view->setFrame(frame);
  }
  movedView_.reset();
}

void KeyboardManager::updateTapRecognizer() {
  const bool wanted = enabled_ && resignOnTouchOutside_ && keyboardFrame_.has_value();
  auto window = tapWindow_.lock();
  // Also taken when the key window has changed: the recogniser leaves the old window, and clearing
  // `window` lets the code below attach it to the new one.
  if (!wanted || window.get() != UIWindow::keyWindow()) {
    if (window && tap_) window->removeGestureRecognizer(tap_.get());
    tapWindow_.reset();
    window.reset();
  }
  if (!wanted || window) return;
  UIWindow* key = UIWindow::keyWindow();
  if (key == nullptr) return;
  if (!tap_) {
    // Made once and reused; it looks up the edited view at the time of the tap, so it holds no
    // field.
    tap_ = std::make_shared<UITapGestureRecognizer>([] {
      if (UIView* field = editedView()) field->window()->endEditing(true);
    });
    // Lets the touch still reach the view under the finger.
    tap_->cancelsTouchesInView = false;
  }
  key->addGestureRecognizer(tap_);
  tapWindow_ = key->sharedAs<UIView>();
}
