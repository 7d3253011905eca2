/*
 * Tracks the single first responder in one static pointer and passes unhandled touches and custom
 * events up the chain. Taking the role first asks the current holder to resign, and a refusal
 * leaves everything as it was. Forwarding calls the next responder's virtual method, so an event
 * climbs until an override keeps it or the chain ends.
 */
#include "platform/uikit/UIResponder.h"

namespace {

// The one first responder; a plain pointer, cleared when it resigns or dies.
UIResponder*& firstResponder() {
  static UIResponder* responder = nullptr;
  return responder;
}

}  // namespace

UIResponder::~UIResponder() {
  // The static pointer owns nothing, so it would dangle if a dying holder stayed in it.
  if (firstResponder() == this) firstResponder() = nullptr;
}

bool UIResponder::becomeFirstResponder() {
  if (!canBecomeFirstResponder()) return false;
  return takeFirstResponder();
}

bool UIResponder::resignFirstResponder() {
  // Resigning without holding the role counts as success and changes nothing.
  if (firstResponder() != this) return true;
  if (!canResignFirstResponder()) return false;
  dropFirstResponder();
  return true;
}

bool UIResponder::isFirstResponder() const { return firstResponder() == this; }

UIResponder* UIResponder::currentFirstResponder() { return firstResponder(); }

// Does not ask canBecomeFirstResponder; a subclass calling this directly has to check that itself.
bool UIResponder::takeFirstResponder() {
  UIResponder* current = firstResponder();
  if (current == this) return true;
  // Goes through the virtual method, so the holder's own resigning steps run before the role
  // moves.
  if (current && !current->resignFirstResponder()) return false;
  firstResponder() = this;
  return true;
}

void UIResponder::dropFirstResponder() {
  // The check keeps a late call from clearing a responder that has since taken over.
  if (firstResponder() == this) firstResponder() = nullptr;
}

void UIResponder::touchesBegan(const std::vector<std::shared_ptr<UITouch>>& touches,
                               UIEvent* event) {
  if (UIResponder* next = nextResponder()) next->touchesBegan(touches, event);
}

void UIResponder::touchesMoved(const std::vector<std::shared_ptr<UITouch>>& touches,
                               UIEvent* event) {
  if (UIResponder* next = nextResponder()) next->touchesMoved(touches, event);
}

void UIResponder::touchesEnded(const std::vector<std::shared_ptr<UITouch>>& touches,
                               UIEvent* event) {
  if (UIResponder* next = nextResponder()) next->touchesEnded(touches, event);
}

void UIResponder::touchesCancelled(const std::vector<std::shared_ptr<UITouch>>& touches,
                                   UIEvent* event) {
  if (UIResponder* next = nextResponder()) next->touchesCancelled(touches, event);
}

void UIResponder::dispatchCustomEventWithName(const std::string& name,
                                              const platform::UserInfo& userInfo) {
  if (UIResponder* next = nextResponder()) next->dispatchCustomEventWithName(name, userInfo);
}
