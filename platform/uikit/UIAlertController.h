#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIViewController.h"

class UIAlertAction;
class UITextField;

enum UIAlertControllerStyle {
  UIAlertControllerStyleActionSheet = 0,
  UIAlertControllerStyleAlert = 1,
};

// The system alert (or action sheet) as a controller: a title, a message, actions and, for an
// alert, text fields. Presented like any controller; the screen under it keeps showing and is
// not told of appearance. Choosing an action (a tap on its button, or
// platform::uikit::TestUser::chooseAction) dismisses the alert, then runs the action's handler.
// Main thread only.
class UIAlertController : public UIViewController {
 public:
  UIAlertController(std::string title, std::string message, UIAlertControllerStyle style);
  static std::shared_ptr<UIAlertController> alertControllerWithTitle(std::string title,
                                                                     std::string message,
                                                                     UIAlertControllerStyle style);

  std::string message;
  UIAlertControllerStyle preferredStyle() const { return style_; }
  void addAction(std::shared_ptr<UIAlertAction> action);
  const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return actions_; }
  std::shared_ptr<UIAlertAction> preferredAction;
  // Alerts only; the handler sets the new field up.
  void addTextFieldWithConfigurationHandler(const std::function<void(UITextField&)>& handler);
  const std::vector<std::shared_ptr<UITextField>>& textFields() const { return textFields_; }

  // What choosing the action does; false when it is not one of this alert's or is disabled.
  bool chooseAction(const UIAlertAction* action);

  // UIViewController
  void loadView() override;

 private:
  UIAlertControllerStyle style_;
  std::vector<std::shared_ptr<UIAlertAction>> actions_;
  std::vector<std::shared_ptr<UITextField>> textFields_;
};
