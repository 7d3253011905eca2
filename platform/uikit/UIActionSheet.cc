/*
 * Shows an action sheet as a view covering the window and reports its life cycle to a delegate.
 * Showing rebuilds the panel from the button titles, records the sheet in a shared list and adds
 * it to the window; a click notifies the delegate and then dismisses, which undoes those steps.
 * The visible flag guards both directions, so showing twice or dismissing twice does nothing. The
 * list holds strong references, so a sheet stays alive while shown even if its creator lets go.
 */
#include "platform/uikit/UIActionSheet.h"

#include <algorithm>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/internal/AlertPanel.h"

namespace {

// Sheets are appended as they are shown, so the newest is last.
std::vector<std::shared_ptr<UIActionSheet>>& shown() {
  static std::vector<std::shared_ptr<UIActionSheet>> sheets;
  return sheets;
}

}  // namespace

UIActionSheet::UIActionSheet(std::string sheetTitle, std::weak_ptr<UIActionSheetDelegate> delegate,
                             std::optional<std::string> cancelButtonTitle,
                             std::optional<std::string> destructiveButtonTitle,
                             std::vector<std::string> otherButtonTitles)
    : UIView(UIScreen::mainScreen()->bounds()),
      title(std::move(sheetTitle)),
      delegate_(std::move(delegate)) {
  // Button order is destructive, others, cancel. "Delete", "Share" and "Cancel" give a destructive
  // index of 0 and a cancel index of 2.
  if (destructiveButtonTitle) {
    buttons_.push_back(*destructiveButtonTitle);
    destructiveIndex_ = 0;
  }
  for (std::string& other : otherButtonTitles) buttons_.push_back(std::move(other));
  if (cancelButtonTitle) {
    buttons_.push_back(*cancelButtonTitle);
    cancelIndex_ = int64_t(buttons_.size()) - 1;
  }
}

int64_t UIActionSheet::addButtonWithTitle(const std::string& buttonTitle) {
  if (cancelIndex_ < 0) {
    buttons_.push_back(buttonTitle);
    return int64_t(buttons_.size()) - 1;
  }
  // The new button goes in front of cancel, which keeps its place at the end. With cancel at 2,
  // the new button gets index 2 and cancel moves to 3.
  buttons_.insert(buttons_.begin() + std::ptrdiff_t(cancelIndex_), buttonTitle);
  return cancelIndex_++;
}

std::string UIActionSheet::buttonTitleAtIndex(int64_t index) const {
  if (index < 0 || index >= numberOfButtons()) return "";
  return buttons_[size_t(index)];
}

int64_t UIActionSheet::firstOtherButtonIndex() const {
  int64_t first = destructiveIndex_ == 0 ? 1 : 0;
  // Gives -1 when the candidate slot is past the end or holds the cancel button, as with only
  // "Delete" and "Cancel".
  return first < numberOfButtons() && first != cancelIndex_ ? first : -1;
}

void UIActionSheet::showInView(UIView* view) {
  if (visible_) return;
  std::shared_ptr<UIActionSheet> self = sharedAs<UIActionSheet>();
  UIWindow* window = view && view->window() ? view->window() : UIWindow::keyWindow();
  // This callback runs before the buttons are read, so titles it adds still appear in the panel.
  if (auto d = delegate()) d->willPresentActionSheet(*this);
  // Clears the panel left from an earlier showing, iterating over a copy because removal changes
  // the subview list.
  for (const auto& subview : std::vector<std::shared_ptr<UIView>>(subviews())) {
    subview->removeFromSuperview();
  }
  setFrame(window ? window->bounds() : UIScreen::mainScreen()->bounds());
  std::vector<platform::uikit::AlertButton> specs;
  std::weak_ptr<UIActionSheet> weak = self;
  for (int64_t i = 0; i < numberOfButtons(); ++i) {
    platform::uikit::AlertButton spec;
    spec.title = buttons_[size_t(i)];
    spec.kind = i == cancelIndex_        ? platform::uikit::AlertButton::Kind::kCancel
                : i == destructiveIndex_ ? platform::uikit::AlertButton::Kind::kDestructive
                                         : platform::uikit::AlertButton::Kind::kDefault;
    // The weak capture keeps a button's action from owning the sheet that contains it.
    spec.action = [weak, i] {
      if (auto sheet = weak.lock()) sheet->clickButtonAtIndex(i);
    };
    specs.push_back(std::move(spec));
  }
  platform::uikit::buildAlert(*this, title, "", {}, specs, /*sheet=*/true);
  visible_ = true;
  shown().push_back(self);
  if (window) window->addSubview(self);
  if (auto d = delegate()) d->didPresentActionSheet(*this);
}

void UIActionSheet::dismissWithClickedButtonIndex(int64_t buttonIndex, bool) {
  if (!visible_) return;
  // Leaving the window and the list may drop the last other references, yet the final callback
  // still needs the sheet.
  std::shared_ptr<UIActionSheet> self = sharedAs<UIActionSheet>();
  if (auto d = delegate()) d->actionSheetWillDismissWithButtonIndex(*this, buttonIndex);
  removeFromSuperview();
  visible_ = false;
  auto& sheets = shown();
  sheets.erase(std::remove(sheets.begin(), sheets.end(), self), sheets.end());
  if (auto d = delegate()) d->actionSheetDidDismissWithButtonIndex(*this, buttonIndex);
}

bool UIActionSheet::clickButtonAtIndex(int64_t index) {
  if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
  std::shared_ptr<UIActionSheet> self = sharedAs<UIActionSheet>();
  if (auto d = delegate()) d->actionSheetClickedButtonAtIndex(*this, index);
  // If the clicked callback has already dismissed the sheet, this call returns early and the
  // dismiss callbacks are not repeated.
  dismissWithClickedButtonIndex(index, true);
  return true;
}

std::vector<std::shared_ptr<UIActionSheet>> UIActionSheet::visibleActionSheets() { return shown(); }
