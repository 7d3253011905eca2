/*
 * Turns a stack of navigation items into the bar's subviews and paints its background. Layout
 * first runs takeContent, which compares the current content with a kept record and updates that
 * record; only a difference leads to removing the old views and building new ones. The last item
 * supplies the buttons and title, the one before it the back button. The record also holds the
 * side views, so its entries must match the items in count and order. Background changes ask for a
 * redraw and leave the subviews alone.
 */
#include "platform/uikit/UINavigationBar.h"

#include <cairo.h>

#include <cmath>
#include <string>
#include <utility>

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/internal/BarBackground.h"
#include "platform/uikit/internal/GraphicsContext.h"
#include "platform/uikit/internal/ImageDrawing.h"

namespace {

constexpr CGFloat kStatusBarHeight = 20;
constexpr CGFloat kEdgeMargin = 8;
constexpr CGFloat kItemSpacing = 8;
constexpr CGFloat kItemFontSize = 17;
constexpr CGFloat kPlaceholderItemSide = 30;
// The button title colour when neither the item nor the bar sets a tint.
const UIColor kTint(0, 122 / 255.0, 1, 1);
constexpr const char* kDefaultBackTitle = "Back";

}  // namespace

UINavigationBar::UINavigationBar() : UINavigationBar(CGRectZero) {}

UINavigationBar::UINavigationBar(CGRect frame) : UIView(frame) {}

void UINavigationBar::setItems(std::vector<std::shared_ptr<UINavigationItem>> items, bool) {
  items_ = std::move(items);
  // The views are not rebuilt here; the next layout pass compares the new stack with the record.
  setNeedsLayout();
}

std::shared_ptr<UINavigationItem> UINavigationBar::topItem() const {
  return items_.empty() ? nullptr : items_.back();
}

std::shared_ptr<UINavigationItem> UINavigationBar::backItem() const {
  return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
}

void UINavigationBar::setBackgroundImage(std::shared_ptr<UIImage> image, UIBarMetrics metrics) {
  // A negative value turns into a huge one in the cast, so this one check covers both ends of the
  // array.
  if (size_t(metrics) >= backgrounds_.size()) return;
  backgrounds_[size_t(metrics)] = std::move(image);
  setNeedsDisplay();
}

void UINavigationBar::setBarTintColor(std::optional<UIColor> color) {
  barTintColor_ = std::move(color);
  setNeedsDisplay();
}

std::shared_ptr<UIImage> UINavigationBar::backgroundImageForBarMetrics(UIBarMetrics metrics) const {
  return size_t(metrics) < backgrounds_.size() ? backgrounds_[size_t(metrics)] : nullptr;
}

// Takes the views out of the bar and lets go of them, but keeps the compared values in the
// records, which takeContent has just brought up to date when layout calls this.
void UINavigationBar::clearItemViews() {
  auto drop = [](const std::shared_ptr<UIView>& view) {
    if (view) view->removeFromSuperview();
  };
  drop(backButton_);
  if (shown_) {
    for (ShownItem& shown : shown_->left) drop(shown.view);
    for (ShownItem& shown : shown_->right) drop(shown.view);
  }
  drop(titleView_);
  backButton_.reset();
  if (shown_) {
    for (ShownItem& shown : shown_->left) shown.view.reset();
    for (ShownItem& shown : shown_->right) shown.view.reset();
  }
  titleView_.reset();
}

std::shared_ptr<UIView> UINavigationBar::viewForItem(const std::shared_ptr<UIBarButtonItem>& item,
                                                     CGSize& size) {
  // A custom view is used as it is, at its own size; the bar adds no action to it and applies
  // neither the item's width nor its enabled state.
  if (item->customView) {
    size = item->customView->bounds().size;
    return item->customView;
  }
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  // A picture wins over a title, which is then not shown.
  if (item->image) {
    button->setImage(item->image, 0);
  } else {
    // The colour first: the title's label is then made in it.
    button->setTitleColor(item->tintColor.value_or(tintColor.value_or(kTint)), 0);
    button->setTitle(item->title, 0);
    button->titleLabel()->font = UIFont::systemFontOfSize(kItemFontSize);
  }
  // A new button is enabled.
  if (!item->enabled) button->setEnabled(false);
  // Content that measures nothing still gets a 30 x 30 button. A positive item width then replaces
  // the width alone: 50 makes it 50 x 30.
  size = button->sizeThatFits(CGSizeZero);
  if (size.width <= 0 || size.height <= 0)
    size = CGSizeMake(kPlaceholderItemSide, kPlaceholderItemSide);
  if (item->width > 0) size.width = item->width;
  // The button does not keep its item alive; once the item is gone, a tap does nothing.
  std::weak_ptr<UIBarButtonItem> weak = item;
  button->addTarget(
      [weak](UIControl&) {
        if (auto target = weak.lock()) target->sendAction();
      },
      UIControlEventTouchUpInside);
  return button;
}

namespace {

// Numbers that are NaN count as alike: a layout from either comes out the same.
bool same(CGFloat a, CGFloat b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Each sets `kept` to `now` and answers whether it was different.
template <class T>
bool keep(T& kept, const T& now) {
  if (kept == now) return false;
  kept = now;
  return true;
}

// For numbers the template's `==` would find NaN different from itself and force a rebuild at
// every layout.
bool keep(CGFloat& kept, CGFloat now) {
  if (same(kept, now)) return false;
  kept = now;
  return true;
}

bool keep(std::optional<UIColor>& kept, const std::optional<UIColor>& now) {
  // Alike when both are unset, or both are set with four matching components; `!now` is reached
  // only when the two agree on being set.
  const bool alike =
      kept.has_value() == now.has_value() &&
      (!now || (same(kept->red(), now->red()) && same(kept->green(), now->green()) &&
                same(kept->blue(), now->blue()) && same(kept->alpha(), now->alpha())));
  if (alike) return false;
  kept = now;
  return true;
}

}  // namespace

// Answers whether the views must be rebuilt, and has already stored the new content when it does.
// A caller that ignores a true answer loses the change, since the next call finds nothing
// different. The first call answers true.
bool UINavigationBar::takeContent() {
  bool changed = !shown_;
  if (!shown_) shown_ = std::make_unique<Shown>();
  Shown& k = *shown_;
  // Every field is compared and kept, also after a first difference: one `|=` each, which does
  // not stop early.
  changed |= keep(k.size.width, bounds().size.width);
  changed |= keep(k.size.height, bounds().size.height);
  changed |= keep(k.tintColor, tintColor);
  changed |= keep(k.titleColor, titleTextAttributes.foregroundColor);
  const std::optional<UIFont>& font = titleTextAttributes.font;
  // Having a font is recorded apart from its name and size, so that dropping the font counts as a
  // change though the old name and size stay in the record.
  changed |= keep(k.titleFont, font.has_value());
  if (font) {
    changed |= keep(k.titleFontName, font->fontName());
    changed |= keep(k.titleFontSize, font->pointSize());
  }
  // Read in place: no shared pointer is copied for a comparison.
  const UINavigationItem* top = items_.empty() ? nullptr : items_.back().get();
  // Items, views and pictures are compared by address. The fields an item shows are compared as
  // well, since they can change while the item stays the same.
  changed |= keep(k.top, top);
  if (top) {
    changed |= keep(k.title, top->title);
    changed |= keep<const UIView*>(k.titleView, top->titleView.get());
    changed |= keep(k.hidesBackButton, top->hidesBackButton);
    changed |= keep(k.leftItemsSupplementBackButton, top->leftItemsSupplementBackButton);
    // Pairs of pointers, so that the loop updates the records themselves and not copies.
    for (auto [kept, side] : {std::pair(&k.left, &top->leftBarButtonItems),
                              std::pair(&k.right, &top->rightBarButtonItems)}) {
      if (kept->size() != side->size()) {
        changed = true;
        // Fewer records: their views go first, while the records are all there. More keep every
        // record with its view; the rebuild that follows drops them.
        if (kept->size() > side->size()) clearItemViews();
        kept->resize(side->size());
      }
      for (size_t i = 0; i < side->size(); ++i) {
        const UIBarButtonItem& item = *(*side)[i];
        ShownItem& shown = (*kept)[i];
        changed |= keep<const UIBarButtonItem*>(shown.item, &item);
        changed |= keep(shown.title, item.title);
        changed |= keep<const UIImage*>(shown.image, item.image.get());
        changed |= keep<const UIView*>(shown.customView, item.customView.get());
        changed |= keep(shown.enabled, item.enabled);
        changed |= keep(shown.width, item.width);
        changed |= keep(shown.tintColor, item.tintColor);
      }
    }
  }
  // Of the item below only the titles matter, as the back button is made from nothing else;
  // swapping it for another with the same titles needs no rebuild.
  const UINavigationItem* back = items_.size() < 2 ? nullptr : items_[items_.size() - 2].get();
  changed |= keep(k.back, back != nullptr);
  if (back) {
    changed |= keep(k.backTitle, back->title);
    changed |= keep(k.backBarButtonItem, bool(back->backBarButtonItem));
    if (back->backBarButtonItem) {
      changed |= keep(k.backBarButtonTitle, back->backBarButtonItem->title);
    }
  }
  return changed;
}

void UINavigationBar::layoutSubviews() {
  // Without a change the views stay as they are, so a repeated layout pass does not replace the
  // buttons.
  if (!takeContent()) return;
  // Done before the check for a top item, so that an emptied stack leaves an empty bar.
  clearItemViews();
  std::shared_ptr<UINavigationItem> top = topItem();
  if (!top) return;
  CGFloat height = bounds().size.height;
  CGFloat width = bounds().size.width;
  // Each view's frame is set once, where it shows.
  auto place = [&](const std::shared_ptr<UIView>& view, CGSize size, CGFloat x) {
    view->setFrame(CGRectMake(x, (height - size.height) / 2, size.width, size.height));
    addSubview(view);
  };

  // The next free x on the left. A back button 60 wide sits at 8, and the first left item then
  // starts at 8 + 60 + 8 = 76.
  CGFloat left = kEdgeMargin;
  std::shared_ptr<UINavigationItem> back = backItem();
  // Left items take the back button's place unless the top item asks for both.
  bool showBack = back && !top->hidesBackButton &&
                  (top->leftBarButtonItems.empty() || top->leftItemsSupplementBackButton);
  if (showBack) {
    // A back bar button item decides the title even when its own is empty; the default word is
    // used only when there is no such item and the previous title is empty.
    std::string title = back->backBarButtonItem ? back->backBarButtonItem->title
                        : !back->title.empty()  ? back->title
                                                : kDefaultBackTitle;
    backButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    backButton_->setTitleColor(tintColor.value_or(kTint), 0);
    backButton_->setTitle("< " + title, 0);
    backButton_->titleLabel()->font = UIFont::systemFontOfSize(kItemFontSize);
    CGSize size = backButton_->sizeThatFits(CGSizeZero);
    // A long previous title may take at most a third of the bar, about 106.7 of 320.
    size.width = std::min(size.width, width / 3);
    // The bar owns the button and the button owns this closure, so a strong pointer would keep the
    // bar alive for good.
    std::weak_ptr<UINavigationBar> weak = sharedAs<UINavigationBar>();
    backButton_->addTarget(
        [weak] {
          auto bar = weak.lock();
          if (bar && bar->backAction) {
            // Runs a copy, because the action may replace `backAction` while it runs; `bar` also
            // keeps the bar alive until it returns.
            std::function<void()> action = bar->backAction;
            action();
          }
        },
        UIControlEventTouchUpInside);
    place(backButton_, size, left);
    left += size.width + kItemSpacing;
  }
  for (size_t i = 0; i < top->leftBarButtonItems.size(); ++i) {
    CGSize size;
    std::shared_ptr<UIView> view = viewForItem(top->leftBarButtonItems[i], size);
    place(view, size, left);
    left += size.width + kItemSpacing;
    // The record is there because takeContent gave each side as many records as it has items.
    shown_->left[i].view = std::move(view);
  }
  // Right items are placed from the edge inwards, so the first is the outermost. In a bar 320 wide
  // an item 40 wide sits at 312 - 40 = 272, and the next one ends at 264.
  CGFloat right = width - kEdgeMargin;
  for (size_t i = 0; i < top->rightBarButtonItems.size(); ++i) {
    CGSize size;
    std::shared_ptr<UIView> view = viewForItem(top->rightBarButtonItems[i], size);
    right -= size.width;
    place(view, size, right);
    right -= kItemSpacing;
    shown_->right[i].view = std::move(view);
  }

  if (top->titleView) {
    // A title view wins over the title text and keeps its own size, centred, whatever room the
    // items leave.
    titleView_ = top->titleView;
    CGSize size = titleView_->bounds().size;
    titleView_->setFrame(
        CGRectMake((width - size.width) / 2, (height - size.height) / 2, size.width, size.height));
    addSubview(titleView_);
  } else if (!top->title.empty()) {
    auto label = std::make_shared<UILabel>();
    label->setText(top->title);
    label->font = titleTextAttributes.font.value_or(UIFont::boldSystemFontOfSize(kItemFontSize));
    label->textColor = titleTextAttributes.foregroundColor.value_or(UIColor::blackColor());
    label->textAlignment = NSTextAlignmentCenter;
    // The title is centred in the bar and not between the items, so the tighter side limits both
    // halves. With width 320, left 76 and right 264 the halves are 84 and 104, which gives 168.
    // Items past the middle make this negative, hence the floor of 0 below.
    CGFloat room = 2 * std::min(width / 2 - left, right - width / 2);
    // Measured after the font is set, since the size depends on it.
    CGSize size = label->sizeThatFits(CGSizeZero);
    size.width = std::max<CGFloat>(0, std::min(size.width, room));
    label->setFrame(
        CGRectMake((width - size.width) / 2, (height - size.height) / 2, size.width, size.height));
    titleView_ = label;
    addSubview(label);
  }
}

std::vector<std::shared_ptr<UIView>> UINavigationBar::viewsOf(const std::vector<ShownItem>& side) {
  std::vector<std::shared_ptr<UIView>> views;
  for (const ShownItem& shown : side) {
    // A record has no view between being added or cleared and the rebuild.
    if (shown.view) views.push_back(shown.view);
  }
  return views;
}

std::vector<std::shared_ptr<UIView>> UINavigationBar::leftItemViews() const {
  return shown_ ? viewsOf(shown_->left) : std::vector<std::shared_ptr<UIView>>();
}

std::vector<std::shared_ptr<UIView>> UINavigationBar::rightItemViews() const {
  return shown_ ? viewsOf(shown_->right) : std::vector<std::shared_ptr<UIView>>();
}

std::shared_ptr<UIView> UINavigationBar::viewForBarButtonItem(const UIBarButtonItem* item) const {
  if (!shown_) return nullptr;
  // An item shown twice answers with its last view, right side after left.
  for (const auto* side : {&shown_->right, &shown_->left}) {
    for (auto shown = side->rbegin(); shown != side->rend(); ++shown) {
      // Records without a view are passed over, as their item is not on show.
      if (shown->view && shown->item == item) return shown->view;
    }
  }
  return nullptr;
}

void UINavigationBar::drawRect(CGRect) {
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!context) return;
  cairo_t* cr = context->cairo();
  CGRect b = bounds();
  // Up to the top of the screen when the bar sits under the status bar.
  CGFloat reach = frame().origin.y <= kStatusBarHeight ? frame().origin.y : 0;
  // A bar 44 high at y 20 paints from -20 in its own coordinates, 64 high; one at y 64 paints just
  // its bounds.
  CGRect area = CGRectMake(b.origin.x, b.origin.y - reach, b.size.width, b.size.height + reach);
  // The last rectangle is a strip half a point high directly below the bounds, passed along with
  // the shadow picture.
  platform::uikit::drawBarBackground(cr, area, backgroundImageForBarMetrics(UIBarMetricsDefault),
                                     barTintColor_,
                                     CGRectMake(b.origin.x, CGRectGetMaxY(b), b.size.width, 0.5),
                                     shadowImage, context->state().alpha);
}
