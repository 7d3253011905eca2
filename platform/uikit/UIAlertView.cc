/*
 * Carries an alert view from show to dismissal. Showing builds a panel from the current title,
 * message, fields and buttons; each button leads to clickButtonAtIndex, which tells the delegate
 * and then dismisses. A shared list of shown alerts holds strong references, so a caller may drop
 * its own pointer while the alert is up.
 */
#include "platform/uikit/UIAlertView.h"

#include <algorithm>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/internal/AlertPanel.h"

namespace {

std::vector<std::shared_ptr<UIAlertView>>& shown() {
  static std::vector<std::shared_ptr<UIAlertView>> alerts;
  return alerts;
}

}  // namespace

UIAlertView::UIAlertView(std::string alertTitle, std::string alertMessage,
                         std::weak_ptr<UIAlertViewDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : UIView(UIScreen::mainScreen()->bounds()),
      title(std::move(alertTitle)),
      message(std::move(alertMessage)),
      delegate_(std::move(delegate)) {
  // Without a cancel title cancelIndex_ stays -1 and the other buttons start at 0.
  if (cancelButtonTitle) {
    buttons_.push_back(*cancelButtonTitle);
    cancelIndex_ = 0;
  }
  for (std::string& other : otherButtonTitles) buttons_.push_back(std::move(other));
}

// Replaces the fields with new ones, so text typed earlier is not carried over. The login style
// yields a plain field at 0 and a secure one at 1.
void UIAlertView::setAlertViewStyle(UIAlertViewStyle style) {
  style_ = style;
  fields_.clear();
  if (style == UIAlertViewStyleDefault) return;
  auto first = std::make_shared<UITextField>();
  first->secureTextEntry = style == UIAlertViewStyleSecureTextInput;
  fields_.push_back(first);
  if (style == UIAlertViewStyleLoginAndPasswordInput) {
    auto password = std::make_shared<UITextField>();
    password->secureTextEntry = true;
    fields_.push_back(password);
  }
}

int64_t UIAlertView::addButtonWithTitle(const std::string& buttonTitle) {
  buttons_.push_back(buttonTitle);
  return int64_t(buttons_.size()) - 1;
}

std::string UIAlertView::buttonTitleAtIndex(int64_t index) const {
  if (index < 0 || index >= numberOfButtons()) return "";
  return buttons_[size_t(index)];
}

int64_t UIAlertView::firstOtherButtonIndex() const {
  // With cancel and one other button this gives 1; with cancel alone, 1 is past the end and the
  // result is -1.
  int64_t first = cancelIndex_ == 0 ? 1 : 0;
  return first < numberOfButtons() ? first : -1;
}

std::shared_ptr<UITextField> UIAlertView::textFieldAtIndex(int64_t index) const {
  if (index < 0 || index >= int64_t(fields_.size())) return nullptr;
  return fields_[size_t(index)];
}

void UIAlertView::show() {
  if (visible_) return;
  std::shared_ptr<UIAlertView> self = sharedAs<UIAlertView>();
  // The delegate hears this before the panel is built, so a title or button it changes here still
  // shows.
  if (auto d = delegate()) d->willPresentAlertView(*this);
  // Clears the panel of an earlier showing. The loop walks a copy because removal changes the
  // subview list.
  for (const auto& subview : std::vector<std::shared_ptr<UIView>>(subviews())) {
    subview->removeFromSuperview();
  }
  UIWindow* window = UIWindow::keyWindow();
  setFrame(window ? window->bounds() : UIScreen::mainScreen()->bounds());
  std::vector<platform::uikit::AlertButton> specs;
  std::weak_ptr<UIAlertView> weak = self;
  for (int64_t i = 0; i < numberOfButtons(); ++i) {
    platform::uikit::AlertButton spec;
    spec.title = buttons_[size_t(i)];
    spec.kind = i == cancelIndex_ ? platform::uikit::AlertButton::Kind::kCancel
                                  : platform::uikit::AlertButton::Kind::kDefault;
    spec.action = [weak, i] {
      if (auto alert = weak.lock()) alert->clickButtonAtIndex(i);
    };
    specs.push_back(std::move(spec));
  }
  platform::uikit::buildAlert(*this, title, message, fields_, specs, /*sheet=*/false);
  visible_ = true;
  shown().push_back(self);
  // With no key window the alert still counts as visible and is listed, but joins no window.
  if (window) window->addSubview(self);
  if (auto d = delegate()) d->didPresentAlertView(*this);
}

void UIAlertView::dismissWithClickedButtonIndex(int64_t buttonIndex, bool) {
  if (!visible_) return;
  // Erasing from the list may drop the last other owner; this keeps the object alive through the
  // final delegate call.
  std::shared_ptr<UIAlertView> self = sharedAs<UIAlertView>();
  if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(*this, buttonIndex);
  endEditing(true);
  removeFromSuperview();
  // Cleared before the last delegate call, so the delegate sees a hidden alert and may show it
  // again.
  visible_ = false;
  auto& alerts = shown();
  alerts.erase(std::remove(alerts.begin(), alerts.end(), self), alerts.end());
  if (auto d = delegate()) d->alertViewDidDismissWithButtonIndex(*this, buttonIndex);
}

bool UIAlertView::clickButtonAtIndex(int64_t index) {
  if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
  std::shared_ptr<UIAlertView> self = sharedAs<UIAlertView>();
  if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, index);
  // If the delegate already dismissed the alert, this returns at once and no second pair of
  // dismissal calls is made.
  dismissWithClickedButtonIndex(index, true);
  return true;
}

std::vector<std::shared_ptr<UIAlertView>> UIAlertView::visibleAlertViews() { return shown(); }
