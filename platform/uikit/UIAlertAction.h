#pragma once

#include <functional>
#include <memory>
#include <string>

enum UIAlertActionStyle {
  UIAlertActionStyleDefault = 0,
  UIAlertActionStyleCancel = 1,
  UIAlertActionStyleDestructive = 2,
};

// One button of an alert controller and what it runs when chosen (after the alert is gone).
// Main thread only.
class UIAlertAction {
 public:
  using Handler = std::function<void(UIAlertAction& action)>;

  UIAlertAction(std::string title, UIAlertActionStyle style, Handler handler);
  static std::shared_ptr<UIAlertAction> actionWithTitle(std::string title, UIAlertActionStyle style,
                                                        Handler handler = {});

  const std::string& title() const { return title_; }
  UIAlertActionStyle style() const { return style_; }
  bool enabled = true;
  bool isEnabled() const { return enabled; }
  // Runs the handler, when there is one.
  void run();

 private:
  std::string title_;
  UIAlertActionStyle style_;
  Handler handler_;
};
