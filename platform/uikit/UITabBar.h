#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

class UIControl;
class UIImage;
class UITabBar;
class UITabBarItem;

// Told when a user picks an item of a tab bar that no tab bar controller runs.
class UITabBarDelegate {
 public:
  virtual ~UITabBarDelegate() = default;
  virtual void tabBarDidSelectItem(UITabBar& /*tabBar*/, UITabBarItem& /*item*/) {}
};

// The bar of tabs at the bottom of the screen (49 points high): one button per item, equally
// wide, showing the item's image (its selected image when selected; tinted unless made with the
// original rendering mode), its title and its badge. Views a program adds to the bar stay above
// the item buttons. Main thread only.
class UITabBar : public UIView {
 public:
  static constexpr CGFloat kHeight = 49;

  UITabBar();
  explicit UITabBar(CGRect frame);

  const std::vector<std::shared_ptr<UITabBarItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<UITabBarItem>> items, bool animated);
  std::shared_ptr<UITabBarItem> selectedItem() const { return selectedItem_; }
  void setSelectedItem(std::shared_ptr<UITabBarItem> item);

  std::shared_ptr<UIImage> backgroundImage;
  std::shared_ptr<UIImage> shadowImage;
  std::shared_ptr<UIImage> selectionIndicatorImage;
  std::optional<UIColor> barTintColor;
  bool translucent = true;
  bool isTranslucent() const { return translucent; }

  std::shared_ptr<UITabBarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UITabBarDelegate> delegate) { delegate_ = std::move(delegate); }

  // The buttons of the items, in order (after a layout pass); a tap on one picks its item.
  const std::vector<std::shared_ptr<UIControl>>& itemButtons() const { return buttons_; }
  // For the tab bar controller: a picked item goes here instead of to the delegate.
  std::function<void(int64_t index)> itemPicked;

  // UIView
  void layoutSubviews() override;
  void drawRect(CGRect rect) override;

 protected:
  bool alwaysNeedsLayout() const override { return true; }

 private:
  void pick(int64_t index);
  // The buttons are rebuilt only when the items, the selection or the size change.
  std::string contentSignature() const;

  std::vector<std::shared_ptr<UITabBarItem>> items_;
  std::shared_ptr<UITabBarItem> selectedItem_;
  std::vector<std::shared_ptr<UIControl>> buttons_;
  std::weak_ptr<UITabBarDelegate> delegate_;
  std::string shownSignature_;
};
