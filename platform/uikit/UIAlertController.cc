/*
 * Collects actions and text fields, then turns them into a panel when the view loads. Each panel
 * button leads back to chooseAction, which dismisses the alert and runs the handler. The panel is
 * built from what has been added by then, so actions and fields belong in place before the view is
 * loaded.
 */
#include "platform/uikit/UIAlertController.h"

#include <algorithm>

#include "platform/uikit/UIAlertAction.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/internal/AlertPanel.h"

UIAlertController::UIAlertController(std::string title, std::string alertMessage,
                                     UIAlertControllerStyle style)
    : message(std::move(alertMessage)), style_(style) {
  setTitle(std::move(title));
  modalPresentationStyle = UIModalPresentationOverFullScreen;
}

std::shared_ptr<UIAlertController> UIAlertController::alertControllerWithTitle(
    std::string title, std::string message, UIAlertControllerStyle style) {
  return std::make_shared<UIAlertController>(std::move(title), std::move(message), style);
}

void UIAlertController::addAction(std::shared_ptr<UIAlertAction> action) {
  if (action) actions_.push_back(std::move(action));
}

void UIAlertController::addTextFieldWithConfigurationHandler(
    const std::function<void(UITextField&)>& handler) {
  // An action sheet takes no fields: the call is ignored and the handler is not run.
  if (style_ != UIAlertControllerStyleAlert) return;
  auto field = std::make_shared<UITextField>();
  if (handler) handler(*field);
  textFields_.push_back(field);
}

bool UIAlertController::chooseAction(const UIAlertAction* action) {
  auto it = std::find_if(actions_.begin(), actions_.end(),
                         [&](const auto& a) { return a.get() == action; });
  if (it == actions_.end() || !(*it)->enabled) return false;
  // These strong references last until the handler returns, since dismissing or the handler itself
  // may release the other owners.
  std::shared_ptr<UIAlertAction> chosen = *it;
  std::shared_ptr<UIAlertController> keep = sharedAs<UIAlertController>();
  // An alert that is not presented skips this step and still runs the action.
  if (presentingViewController()) dismissViewControllerAnimated(true);
  chosen->run();
  return true;
}

void UIAlertController::loadView() {
  auto overlay = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
  setView(overlay);
  bool sheet = style_ == UIAlertControllerStyleActionSheet;
  // An action sheet lists its cancel action last, as the platform shows it.
  std::vector<std::shared_ptr<UIAlertAction>> ordered = actions_;
  // Only the copy is reordered, and the partition is stable: cancel, A, B becomes A, B, cancel,
  // while actions() keeps the order of adding.
  if (sheet) {
    std::stable_partition(ordered.begin(), ordered.end(), [](const auto& a) {
      return a->style() != UIAlertActionStyleCancel;
    });
  }
  std::vector<platform::uikit::AlertButton> specs;
  std::weak_ptr<UIAlertController> weak = sharedAs<UIAlertController>();
  for (const auto& action : ordered) {
    platform::uikit::AlertButton spec;
    spec.title = action->title();
    spec.kind = action->style() == UIAlertActionStyleCancel ? platform::uikit::AlertButton::Kind::kCancel
                : action->style() == UIAlertActionStyleDestructive
                    ? platform::uikit::AlertButton::Kind::kDestructive
                    : platform::uikit::AlertButton::Kind::kDefault;
    // Read once here for the panel; chooseAction checks the flag again when the choice is made.
    spec.enabled = action->enabled;
    // Weak references keep a button from holding its alert or action alive; a tap after either is
    // gone does nothing.
    std::weak_ptr<UIAlertAction> weakAction = action;
    spec.action = [weak, weakAction] {
      auto alert = weak.lock();
      auto chosen = weakAction.lock();
      if (alert && chosen) alert->chooseAction(chosen.get());
    };
    specs.push_back(std::move(spec));
  }
  platform::uikit::buildAlert(*overlay, title(), message, textFields_, specs, sheet);
}
