/*
 * Keeps a control's actions with their event masks and runs the matching ones when events are
 * sent; a tap sends touch-down, then touch-up-inside. Disabling only stops hit testing: actions
 * sent directly still run.
 */
#include "platform/uikit/UIControl.h"

#include <algorithm>

void UIControl::addTarget(Action action, unsigned controlEvents) {
  if (!action || controlEvents == 0) return;
  targets_.push_back(Target{controlEvents, std::move(action)});
}

void UIControl::addTarget(std::function<void()> action, unsigned controlEvents) {
  // Tested here because the wrapping lambda is never empty and would hide an empty `action` from
  // the other overload.
  if (!action) return;
  addTarget([action = std::move(action)](UIControl&) { action(); }, controlEvents);
}

void UIControl::removeTarget(unsigned controlEvents) {
  // An action keeps its other events and goes only when its mask reaches 0.
  for (Target& target : targets_) target.events &= ~controlEvents;
  std::erase_if(targets_, [](const Target& t) { return t.events == 0; });
}

unsigned UIControl::allControlEvents() const {
  unsigned events = 0;
  for (const Target& target : targets_) events |= target.events;
  return events;
}

void UIControl::sendActionsForControlEvents(unsigned controlEvents) {
  // Actions may remove the control or change its targets: keep both alive for the round.
  std::shared_ptr<UIControl> keep = sharedAs<UIControl>();
  // An action removed during the round still runs in it; one added waits for the next send.
  std::vector<Target> targets = targets_;
  // Lowest event first, so an action registered for two of the sent events runs twice. Shifting
  // out the top bit gives 0 and ends the loop.
  for (unsigned bit = 1; bit != 0; bit <<= 1) {
    if (!(controlEvents & bit)) continue;
    for (Target& target : targets) {
      if (target.events & bit) target.action(*this);
    }
  }
}

unsigned UIControl::state() const {
  unsigned s = UIControlStateNormal;
  if (highlighted_) s |= UIControlStateHighlighted;
  if (!enabled_) s |= UIControlStateDisabled;
  if (selected_) s |= UIControlStateSelected;
  return s;
}

void UIControl::tapped(CGPoint) {
  sendActionsForControlEvents(UIControlEventTouchDown);
  sendActionsForControlEvents(UIControlEventTouchUpInside);
}

UIView* UIControl::hitTest(CGPoint point, UIEvent* event) {
  if (!enabled_) return nullptr;
  return UIView::hitTest(point, event);
}
