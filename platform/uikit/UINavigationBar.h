#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIView.h"

class UIButton;
class UIImage;
class UINavigationItem;

enum UIBarMetrics { UIBarMetricsDefault = 0, UIBarMetricsCompact = 1 };
enum UIBarStyle { UIBarStyleDefault = 0, UIBarStyleBlack = 1 };

// The bar at the top of a navigation controller: the top item's title (or title view), its
// left buttons or a back button to the item below, and its right buttons. It shows what its
// items hold at each layout pass; the buttons are real buttons a test can tap. Its background
// reaches up under the 20-point status bar: the background image when one is set, over the bar
// tint colour, else the bar tint colour, else a light grey. Items without a tint of their own and
// the back button take the bar's tint colour. Main thread only.
class UINavigationBar : public UIView {
 public:
  static constexpr CGFloat kHeight = 44;

  UINavigationBar();
  explicit UINavigationBar(CGRect frame);

  const std::vector<std::shared_ptr<UINavigationItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<UINavigationItem>> items, bool animated);
  std::shared_ptr<UINavigationItem> topItem() const;
  std::shared_ptr<UINavigationItem> backItem() const;

  void setBackgroundImage(std::shared_ptr<UIImage> image, UIBarMetrics metrics);
  std::shared_ptr<UIImage> backgroundImageForBarMetrics(UIBarMetrics metrics) const;
  std::shared_ptr<UIImage> shadowImage;
  bool translucent = true;
  bool isTranslucent() const { return translucent; }
  const std::optional<UIColor>& barTintColor() const { return barTintColor_; }
  void setBarTintColor(std::optional<UIColor> color);
  UIBarStyle barStyle = UIBarStyleDefault;
  NSTextAttributes titleTextAttributes;

  // What the bar shows now (after a layout pass): the back button (null when none), the views of
  // the left and right items (nearest the edge first) and the title's view.
  std::shared_ptr<UIButton> backButton() const { return backButton_; }
  std::vector<std::shared_ptr<UIView>> leftItemViews() const;
  std::vector<std::shared_ptr<UIView>> rightItemViews() const;
  std::shared_ptr<UIView> titleItemView() const { return titleView_; }
  // The view showing `item` in the top item's buttons, or null.
  std::shared_ptr<UIView> viewForBarButtonItem(const class UIBarButtonItem* item) const;

  // Run by the back button; the navigation controller pops.
  std::function<void()> backAction;

  // UIView
  void layoutSubviews() override;
  void drawRect(CGRect rect) override;

 protected:
  bool alwaysNeedsLayout() const override { return true; }

 private:
  // Records what the item views are to show now; true when it differs from what they show (the
  // views are rebuilt only then).
  bool takeContent();
  void clearItemViews();
  // The view showing `item`, and the size it shows at (its frame is left to the caller).
  std::shared_ptr<UIView> viewForItem(const std::shared_ptr<class UIBarButtonItem>& item,
                                      CGSize& size);

  std::vector<std::shared_ptr<UINavigationItem>> items_;
  // One per metrics, by its value.
  std::array<std::shared_ptr<UIImage>, UIBarMetricsCompact + 1> backgrounds_;
  std::optional<UIColor> barTintColor_;
  std::shared_ptr<UIButton> backButton_;
  std::shared_ptr<UIView> titleView_;

  // What the item views were built from, field by field, so that an unchanged bar is told by
  // comparing alone; with each button item's view.
  struct ShownItem {
    const class UIBarButtonItem* item = nullptr;
    std::string title;
    const UIImage* image = nullptr;
    const UIView* customView = nullptr;
    bool enabled = true;
    CGFloat width = 0;
    std::optional<UIColor> tintColor;
    // The view showing the item, null when none is built.
    std::shared_ptr<UIView> view;
  };
  // The built views of one side, in order.
  static std::vector<std::shared_ptr<UIView>> viewsOf(const std::vector<ShownItem>& side);
  struct Shown {
    CGSize size;
    std::optional<UIColor> tintColor;
    std::optional<UIColor> titleColor;
    bool titleFont = false;
    std::string titleFontName;
    CGFloat titleFontSize = 0;
    const UINavigationItem* top = nullptr;
    std::string title;
    const UIView* titleView = nullptr;
    bool hidesBackButton = false;
    bool leftItemsSupplementBackButton = false;
    std::vector<ShownItem> left;
    std::vector<ShownItem> right;
    bool back = false;
    std::string backTitle;
    bool backBarButtonItem = false;
    std::string backBarButtonTitle;
  };
  // Made at the first layout: bars that never lay out stay small.
  std::unique_ptr<Shown> shown_;
};
