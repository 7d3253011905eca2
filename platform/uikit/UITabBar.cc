/*
 * Keeps a row of item buttons in step with the items and the selection, and routes taps on them.
 * The setters store their values and ask for a layout; layoutSubviews() compares a signature of
 * the bar's state with the last one shown and builds new buttons when it differs. A button shares
 * its item and reads the image, title and badge as it draws. Its tap arrives in pick(), which
 * hands the index to itemPicked if that is set, or else selects the item and tells the delegate.
 */
#include "platform/uikit/UITabBar.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UITabBarItem.h"
#include "platform/uikit/internal/BarBackground.h"
#include "platform/uikit/internal/Bitmap.h"
#include "platform/uikit/internal/GraphicsContext.h"
#include "platform/uikit/internal/ImageDrawing.h"
#include "platform/uikit/internal/Signature.h"
#include "platform/uikit/internal/TextLayout.h"

namespace {

using platform::uikit::TextBox;
using platform::uikit::TextLayout;

const UIColor kSelectedTint(0, 122 / 255.0, 1, 1);
const UIColor kUnselectedTint(0.57, 0.57, 0.57, 1);
const UIColor kBadgeColor(1, 0.23, 0.19, 1);
constexpr CGFloat kTitleFontSize = 10;
constexpr CGFloat kBadgeFontSize = 13;
constexpr CGFloat kBadgeHeight = 18;
constexpr CGFloat kPlaceholderIcon = 30;

// One item's button: draws the item itself.
class TabBarButton : public UIControl {
 public:
  TabBarButton(std::shared_ptr<UITabBarItem> item, bool selected) : item_(std::move(item)) {
    setSelected(selected);
  }

  void drawRect(CGRect) override {
    CGContextRef context = UIGraphicsGetCurrentContext();
    if (!context) return;
    cairo_t* cr = context->cairo();
    CGRect b = bounds();
    bool hasTitle = !item_->title.empty();
    // A selected item without a selected image falls back to its normal one.
    std::shared_ptr<UIImage> image =
        isSelected() && item_->selectedImage ? item_->selectedImage : item_->image;
    CGSize size = image ? image->size() : CGSizeZero;
    // A placeholder may have no size of its own; it gets a 30 x 30 box so that the title and badge
    // still fall in place.
    if (image && image->isPlaceholder() && size.width <= 0) {
      size = CGSizeMake(kPlaceholderIcon, kPlaceholderIcon);
    }
    UIEdgeInsets insets = item_->imageInsets;
    // In a 49-point bar a 30-point image starts at (49 - 30 - 10) / 2 - 2 = 2.5 with a title and
    // at 9.5 without one.
    CGFloat top = hasTitle ? (b.size.height - size.height - kTitleFontSize) / 2 - 2
                           : (b.size.height - size.height) / 2;
    // Insets move the image by half their difference and leave its size alone: top 5 and bottom -5
    // push it down by 5.
    CGRect icon = CGRectMake((b.size.width - size.width) / 2 + (insets.left - insets.right) / 2,
                             top + (insets.top - insets.bottom) / 2, size.width, size.height);
    UIColor tint = isSelected() ? tintColor.value_or(kSelectedTint) : kUnselectedTint;
    if (image) drawIcon(cr, *image, icon, tint, context->state().alpha);
    if (hasTitle) {
      NSTextAttributes attributes;
      attributes.font = UIFont::systemFontOfSize(kTitleFontSize);
      attributes.foregroundColor = tint;
      attributes.merge(item_->titleTextAttributesForState(state()));
      TextBox box;
      box.width = b.size.width;
      box.numberOfLines = 1;
      box.alignment = NSTextAlignmentCenter;
      TextLayout layout(NSAttributedString(item_->title), attributes, box);
      layout.draw(cr, CGPointMake(item_->titlePositionAdjustment.horizontal,
                                  b.size.height - layout.size().height - 2 +
                                      item_->titlePositionAdjustment.vertical));
    }
    // Drawn last, to lie over the icon and the title.
    if (item_->badgeValue) drawBadge(cr, *item_->badgeValue, icon);
  }

 private:
  static void drawIcon(cairo_t* cr, const UIImage& image, CGRect icon, const UIColor& tint,
                       double alpha) {
    if (image.isPlaceholder() || image.renderingMode() == UIImageRenderingModeAlwaysOriginal) {
      platform::uikit::drawImage(cr, image, icon, alpha);
      return;
    }
    // A template image: its shape in the tint colour.
    cairo_push_group(cr);
    // Drawn at full alpha because the tint colour below carries the alpha; using it in both places
    // would apply it twice.
    platform::uikit::drawImage(cr, image, icon, 1);
    // The popped pattern belongs to this function, hence the destroy after the mask.
    cairo_pattern_t* shape = cairo_pop_group(cr);
    cairo_set_source_rgba(cr, tint.red(), tint.green(), tint.blue(), tint.alpha() * alpha);
    cairo_mask(cr, shape);
    cairo_pattern_destroy(shape);
  }

  static void drawBadge(cairo_t* cr, const std::string& value, CGRect icon) {
    NSTextAttributes attributes;
    attributes.font = UIFont::systemFontOfSize(kBadgeFontSize);
    attributes.foregroundColor = UIColor::whiteColor();
    TextBox box;
    box.numberOfLines = 1;
    TextLayout layout(NSAttributedString(value), attributes, box);
    // Ten points of padding, but at least as wide as high: text 7 wide gives 17, raised to 18,
    // which makes a circle. An empty value is still a badge, drawn as a 10-point dot without text.
    CGFloat width = std::max(kBadgeHeight, layout.size().width + 10);
    if (value.empty()) width = 10;
    CGFloat height = value.empty() ? 10 : kBadgeHeight;
    // Centred on the icon's right edge and rising a third of its height above the icon's top, 6
    // points for a badge with text.
    CGFloat x = CGRectGetMaxX(icon) - width / 2;
    CGFloat y = icon.origin.y - height / 3;
    CGFloat r = height / 2;
    cairo_new_path(cr);
    cairo_arc(cr, x + r, y + r, r, M_PI / 2, 3 * M_PI / 2);
    cairo_arc(cr, x + width - r, y + r, r, -M_PI / 2, M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, kBadgeColor.red(), kBadgeColor.green(), kBadgeColor.blue(), 1);
    cairo_fill(cr);
    if (!value.empty()) {
      layout.draw(cr, CGPointMake(x + (width - layout.size().width) / 2,
                                  y + (height - layout.size().height) / 2));
    }
  }

  std::shared_ptr<UITabBarItem> item_;
};

}  // namespace

UITabBar::UITabBar() : UITabBar(CGRectZero) {}

UITabBar::UITabBar(CGRect frame) : UIView(frame) {}

// The selection survives if the same item object is in the new list; an equal-looking new item
// does not count.
void UITabBar::setItems(std::vector<std::shared_ptr<UITabBarItem>> items, bool) {
  items_ = std::move(items);
  if (selectedItem_ && std::find(items_.begin(), items_.end(), selectedItem_) == items_.end()) {
    selectedItem_.reset();
  }
  setNeedsLayout();
}

// Membership is not checked: null, or an item that is not in the bar, leaves the buttons
// unselected.
void UITabBar::setSelectedItem(std::shared_ptr<UITabBarItem> item) {
  selectedItem_ = std::move(item);
  setNeedsLayout();
}

void UITabBar::pick(int64_t index) {
  if (index < 0 || index >= int64_t(items_.size())) return;
  // A callback may drop the last outside reference to the bar; this one holds it until pick()
  // returns.
  std::shared_ptr<UITabBar> keep = sharedAs<UITabBar>();
  if (itemPicked) {
    // Called through a copy, so the handler may replace itemPicked while it runs.
    std::function<void(int64_t)> picked = itemPicked;
    picked(index);
    return;
  }
  std::shared_ptr<UITabBarItem> item = items_[size_t(index)];
  // Reached just when no itemPicked is set; the tab bar controller makes the same check in
  // userSelectedIndex().
  if (!item->enabled) return;
  selectedItem_ = item;
  if (auto d = delegate()) d->tabBarDidSelectItem(*this, *item);
}

// Items enter by address and enabled flag. Titles, images and badges are left out because the
// buttons read them from the shared item when drawing.
std::string UITabBar::contentSignature() const {
  platform::uikit::Signature s;
  s << bounds().size.width << bounds().size.height << selectedItem_.get() << tintColor.has_value();
  if (tintColor) s << tintColor->red() << tintColor->green() << tintColor->blue();
  s << items_.size();
  for (const auto& item : items_) s << item.get() << item->enabled;
  return s.take();
}

void UITabBar::layoutSubviews() {
  std::string signature = contentSignature();
  if (signature == shownSignature_) return;
  shownSignature_ = std::move(signature);
  for (const auto& button : buttons_) button->removeFromSuperview();
  buttons_.clear();
  // Also keeps the division below from having a zero count.
  if (items_.empty()) return;
  CGRect b = bounds();
  CGFloat width = b.size.width / CGFloat(items_.size());
  // The bar owns its buttons and they own their actions, so a strong reference here would be a
  // cycle that keeps the bar alive.
  std::weak_ptr<UITabBar> weak = sharedAs<UITabBar>();
  for (size_t i = 0; i < items_.size(); ++i) {
    auto button = std::make_shared<TabBarButton>(items_[i], items_[i] == selectedItem_);
    button->tintColor = tintColor;
    button->setEnabled(items_[i]->enabled);
    button->setFrame(CGRectMake(width * CGFloat(i), 0, width, b.size.height));
    int64_t index = int64_t(i);
    button->addTarget(
        [weak, index] {
          if (auto bar = weak.lock()) bar->pick(index);
        },
        UIControlEventTouchUpInside);
    // Index i puts the buttons at the bottom of the subviews, under whatever the program has
    // added.
    insertSubview(button, int64_t(i));
    buttons_.push_back(button);
  }
}

void UITabBar::drawRect(CGRect) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context) return;
  CGRect b = bounds();
  platform::uikit::drawBarBackground(context->cairo(), b, backgroundImage, barTintColor,
                                     CGRectMake(b.origin.x, b.origin.y - 0.5, b.size.width, 0.5),
                                     shadowImage, context->state().alpha);
}
