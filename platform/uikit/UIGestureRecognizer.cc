/*
 * Holds a recogniser's actions and runs them for each reported state. A report stores state,
 * location and touch count first, so that the actions can read them from the recogniser they are
 * given.
 */
#include "platform/uikit/UIGestureRecognizer.h"

#include "platform/uikit/UIView.h"

UIGestureRecognizer::UIGestureRecognizer(Action action) { addTarget(std::move(action)); }

UIGestureRecognizer::UIGestureRecognizer(std::function<void()> action) {
  addTarget(std::move(action));
}

void UIGestureRecognizer::addTarget(Action action) {
  if (action) actions_.push_back(std::move(action));
}

void UIGestureRecognizer::addTarget(std::function<void()> action) {
  if (!action) return;
  // Wrapped to fit the one list, so both kinds of action run in the order added.
  actions_.push_back([action = std::move(action)](UIGestureRecognizer&) { action(); });
}

void UIGestureRecognizer::removeAllTargets() { actions_.clear(); }

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
  // Without a view the location stays in window coordinates.
  if (!view) return location_;
  return view->convertPointFromView(location_, nullptr);
}

void UIGestureRecognizer::requireGestureRecognizerToFail(
    const std::shared_ptr<UIGestureRecognizer>& other) {
  // Held weakly, so this does not keep the other recogniser alive.
  requiredToFail_.push_back(other);
}

void UIGestureRecognizer::report(UIGestureRecognizerState state, CGPoint locationInWindow) {
  state_ = state;
  location_ = locationInWindow;
  touches_ = state == UIGestureRecognizerStateEnded || state == UIGestureRecognizerStateCancelled
                 ? 0
                 : 1;
  // A copy: an action may add or remove targets.
  std::vector<Action> actions = actions_;
  for (Action& action : actions) action(*this);
  if (state == UIGestureRecognizerStateEnded || state == UIGestureRecognizerStateCancelled ||
      state == UIGestureRecognizerStateFailed) {
    // Reset only after the actions have seen the final state; the next gesture starts from
    // Possible.
    state_ = UIGestureRecognizerStatePossible;
  }
}

// The view is ignored: the same translation is returned for each.
CGPoint UIPanGestureRecognizer::translationInView(const UIView*) const { return translation_; }

void UIPanGestureRecognizer::setTranslation(CGPoint translation, const UIView*) {
  translation_ = translation;
}
