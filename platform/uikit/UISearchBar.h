#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/NSRange.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIView.h"

class UIButton;
class UIImage;
class UISearchBar;
class UITextField;

// Hears the editing and the buttons of a search bar. Methods whose selector starts with the bar
// add the next keyword (searchBar:textDidChange: -> searchBarTextDidChange). Optional methods.
class UISearchBarDelegate {
 public:
  virtual ~UISearchBarDelegate() = default;
  virtual bool searchBarShouldBeginEditing(UISearchBar& /*searchBar*/) { return true; }
  virtual void searchBarTextDidBeginEditing(UISearchBar& /*searchBar*/) {}
  virtual bool searchBarShouldEndEditing(UISearchBar& /*searchBar*/) { return true; }
  virtual void searchBarTextDidEndEditing(UISearchBar& /*searchBar*/) {}
  virtual void searchBarTextDidChange(UISearchBar& /*searchBar*/, const std::string& /*searchText*/) {}
  virtual bool searchBarShouldChangeTextInRange(UISearchBar& /*searchBar*/, NSRange /*range*/,
                                                const std::string& /*text*/) {
    return true;
  }
  virtual void searchBarSearchButtonClicked(UISearchBar& /*searchBar*/) {}
  virtual void searchBarCancelButtonClicked(UISearchBar& /*searchBar*/) {}
};

enum UISearchBarStyle {
  UISearchBarStyleDefault = 0,
  UISearchBarStyleProminent = 1,
  UISearchBarStyleMinimal = 2,
};

// A search field in a bar, with an optional cancel button. Typing works as in its text field
// (`searchField`); each change tells searchBarTextDidChange, the keyboard's search key
// searchBarSearchButtonClicked. Main thread only.
class UISearchBar : public UIView {
 public:
  UISearchBar();
  explicit UISearchBar(CGRect frame);
  ~UISearchBar() override;

  std::string text() const;
  void setText(std::string text);
  std::string placeholder() const;
  void setPlaceholder(std::string placeholder);
  bool showsCancelButton() const { return showsCancelButton_; }
  void setShowsCancelButton(bool shows, bool animated = false);
  std::optional<UIColor> barTintColor;
  std::shared_ptr<UIImage> backgroundImage;
  UISearchBarStyle searchBarStyle = UISearchBarStyleDefault;
  void setKeyboardType(UIKeyboardType type);
  void setReturnKeyType(UIReturnKeyType type);

  std::shared_ptr<UISearchBarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UISearchBarDelegate> delegate) { delegate_ = std::move(delegate); }

  // The text field inside the bar.
  std::shared_ptr<UITextField> searchField() const { return field_; }
  // The cancel button while shown, else null.
  std::shared_ptr<UIButton> cancelButton() const;

  // UIResponder: the bar edits through its field.
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool canBecomeFirstResponder() const override { return true; }

  // UIView
  void layoutSubviews() override;
  CGSize sizeThatFits(CGSize size) const override;
  void drawRect(CGRect rect) override;

 private:
  class FieldDelegate;

  std::shared_ptr<UITextField> field_;
  std::shared_ptr<UIButton> cancel_;
  std::shared_ptr<FieldDelegate> fieldDelegate_;
  bool showsCancelButton_ = false;
  std::weak_ptr<UISearchBarDelegate> delegate_;
};
