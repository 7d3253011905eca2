#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Notification.h"

class UIEvent;
class UITouch;

// The base of views, view controllers and the application delegate: the responder chain and the
// first responder (the one object that receives typed text; at most one at a time). The toolkit
// owns its objects through std::shared_ptr: create views and controllers with std::make_shared.
// Main thread only.
class UIResponder : public std::enable_shared_from_this<UIResponder> {
 public:
  UIResponder() = default;
  UIResponder(const UIResponder&) = delete;
  UIResponder& operator=(const UIResponder&) = delete;
  virtual ~UIResponder();

  // The next object up the chain: a view's controller or superview, a controller's view's
  // superview, ...; null at the end.
  virtual UIResponder* nextResponder() const { return nullptr; }

  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  // False when this object cannot become first responder or the current one refuses to resign.
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  // The current first responder, or null.
  static UIResponder* currentFirstResponder();

  // Touches not handled here go up the chain.
  virtual void touchesBegan(const std::vector<std::shared_ptr<UITouch>>& touches, UIEvent* event);
  virtual void touchesMoved(const std::vector<std::shared_ptr<UITouch>>& touches, UIEvent* event);
  virtual void touchesEnded(const std::vector<std::shared_ptr<UITouch>>& touches, UIEvent* event);
  virtual void touchesCancelled(const std::vector<std::shared_ptr<UITouch>>& touches,
                                UIEvent* event);

  // A named event with values that travels up the chain (a cell telling its screen of a tap). The
  // default passes it to the next responder; a responder that wants such events overrides this
  // and stops the chain. At the end of the chain the event is dropped.
  virtual void dispatchCustomEventWithName(const std::string& name,
                                           const platform::UserInfo& userInfo);

  // This object as a shared pointer of a derived type; null when it is not one (or is not owned
  // by a shared pointer).
  template <class T>
  std::shared_ptr<T> sharedAs() {
    return std::dynamic_pointer_cast<T>(weak_from_this().lock());
  }
  template <class T>
  std::shared_ptr<const T> sharedAs() const {
    return std::dynamic_pointer_cast<const T>(weak_from_this().lock());
  }

 protected:
  // Subclasses that can hold the first-responder state call these around their own steps.
  bool takeFirstResponder();
  void dropFirstResponder();
};
