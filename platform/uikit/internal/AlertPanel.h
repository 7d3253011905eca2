#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

class UIButton;
class UITextField;

namespace platform::uikit {

// One button of an alert or action sheet.
struct AlertButton {
  enum class Kind { kDefault, kCancel, kDestructive };
  std::string title;
  Kind kind = Kind::kDefault;
  bool enabled = true;
  std::function<void()> action;
};

// Fills `overlay` (sized to the window) with the look of a system alert: a dimmed background and
// a panel with the title, the message, the text fields and the buttons, centred (an alert) or
// at the bottom (an action sheet). Returns the buttons made, in the order given.
std::vector<std::shared_ptr<UIButton>> buildAlert(
    UIView& overlay, const std::string& title, const std::string& message,
    const std::vector<std::shared_ptr<UITextField>>& textFields,
    const std::vector<AlertButton>& buttons, bool sheet);

}  // namespace platform::uikit
