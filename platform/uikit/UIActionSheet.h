#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

class UIActionSheet;

// Hears which button of an action sheet was tapped. Optional methods.
class UIActionSheetDelegate {
 public:
  virtual ~UIActionSheetDelegate() = default;
  virtual void actionSheetClickedButtonAtIndex(UIActionSheet& /*actionSheet*/,
                                               int64_t /*buttonIndex*/) {}
  virtual void actionSheetCancel(UIActionSheet& /*actionSheet*/) {}
  virtual void willPresentActionSheet(UIActionSheet& /*actionSheet*/) {}
  virtual void didPresentActionSheet(UIActionSheet& /*actionSheet*/) {}
  virtual void actionSheetWillDismissWithButtonIndex(UIActionSheet& /*actionSheet*/,
                                                     int64_t /*buttonIndex*/) {}
  virtual void actionSheetDidDismissWithButtonIndex(UIActionSheet& /*actionSheet*/,
                                                    int64_t /*buttonIndex*/) {}
};

// A list of choices rising from the bottom of the window: the destructive button first
// (index 0), then the others in order, then the cancel button last. Showing and choosing work as
// for UIAlertView. Main thread only.
class UIActionSheet : public UIView {
 public:
  UIActionSheet(std::string title, std::weak_ptr<UIActionSheetDelegate> delegate,
                std::optional<std::string> cancelButtonTitle,
                std::optional<std::string> destructiveButtonTitle,
                std::vector<std::string> otherButtonTitles = {});

  std::string title;
  std::shared_ptr<UIActionSheetDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UIActionSheetDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // A button added later goes after the others; the cancel button stays last.
  int64_t addButtonWithTitle(const std::string& title);
  int64_t numberOfButtons() const { return int64_t(buttons_.size()); }
  std::string buttonTitleAtIndex(int64_t index) const;
  int64_t cancelButtonIndex() const { return cancelIndex_; }
  int64_t destructiveButtonIndex() const { return destructiveIndex_; }
  int64_t firstOtherButtonIndex() const;

  // Over the window of `view` (or the key window).
  void showInView(UIView* view);
  bool isVisible() const { return visible_; }
  void dismissWithClickedButtonIndex(int64_t buttonIndex, bool animated);
  bool clickButtonAtIndex(int64_t index);

  static std::vector<std::shared_ptr<UIActionSheet>> visibleActionSheets();

 private:
  std::weak_ptr<UIActionSheetDelegate> delegate_;
  std::vector<std::string> buttons_;
  int64_t cancelIndex_ = -1;
  int64_t destructiveIndex_ = -1;
  bool visible_ = false;
};
