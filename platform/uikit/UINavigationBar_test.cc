/*
 * Checks that a navigation bar rebuilds its item views when what they show changes and keeps them
 * otherwise, that a button item leads to the view showing it, and that a background image covers
 * the bar tint. The tests call layoutSubviews themselves, because the item views follow the items
 * only at a layout pass. A rebuild is told by pointer identity: the back button from before a
 * change is compared with the one after the next pass. Background colours are read from a rendered
 * snapshot.
 */
#include "platform/uikit/UINavigationBar.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationItem.h"

namespace {

// A bar showing "Detail" with a "Save" button on the right above "Home".
struct Bar {
  // Members are initialized before this body runs, so the items exist here although they are
  // declared after the bar. The right button may be set after setItems because the bar reads its
  // items at layout.
  Bar() {
    bar->setItems({home, detail}, false);
    detail->setRightBarButtonItem(save);
    bar->layoutSubviews();
  }

  std::shared_ptr<UINavigationBar> bar =
      std::make_shared<UINavigationBar>(CGRectMake(0, 0, 375, UINavigationBar::kHeight));
  std::shared_ptr<UINavigationItem> home = std::make_shared<UINavigationItem>("Home");
  std::shared_ptr<UINavigationItem> detail = std::make_shared<UINavigationItem>("Detail");
  std::shared_ptr<UIBarButtonItem> save =
      std::make_shared<UIBarButtonItem>("Save", UIBarButtonItemStylePlain, nullptr);
};

TEST(UINavigationBarTest, RebuildsItsViewsExactlyWhenWhatItShowsChanges) {
  {
    Bar unchanged;
    // Holding the old button keeps it alive, so a new button cannot be given the same address and
    // pass for the old one.
    std::shared_ptr<UIButton> back = unchanged.bar->backButton();
    ASSERT_NE(back, nullptr);
    unchanged.bar->layoutSubviews();
    EXPECT_EQ(unchanged.bar->backButton(), back);
  }
  // Each case changes one thing on a fresh bar, so a rebuild can only come from that change.
  const struct {
    const char* change;
    std::function<void(Bar&)> apply;
  } changes[] = {
      {"top title", [](Bar& b) { b.detail->title = "Details"; }},
      {"button title", [](Bar& b) { b.save->title = "Send"; }},
      {"button enabled", [](Bar& b) { b.save->enabled = false; }},
      {"button tint", [](Bar& b) { b.save->tintColor = UIColor::redColor(); }},
      {"second button", [](Bar& b) { b.detail->leftBarButtonItems.push_back(b.save); }},
      {"bar tint", [](Bar& b) { b.bar->tintColor = UIColor::redColor(); }},
      {"title font", [](Bar& b) { b.bar->titleTextAttributes.font = UIFont::systemFontOfSize(9); }},
      {"back title", [](Bar& b) { b.home->title = "Start"; }},
      {"back item with an empty title",
       [](Bar& b) {
         // An item with an empty title differs from no item at all: the back button turns from "<
         // Home" into "< ". Comparing titles alone would have to tell an empty string from a
         // missing item.
         b.home->backBarButtonItem =
             std::make_shared<UIBarButtonItem>("", UIBarButtonItemStylePlain, nullptr);
       }},
      {"width", [](Bar& b) { b.bar->setFrame(CGRectMake(0, 0, 320, UINavigationBar::kHeight)); }},
      {"title view", [](Bar& b) { b.detail->titleView = std::make_shared<UIView>(); }},
      {"title colour",
       [](Bar& b) { b.bar->titleTextAttributes.foregroundColor = UIColor::redColor(); }},
      {"back button hidden", [](Bar& b) { b.detail->hidesBackButton = true; }},
      {"left items beside the back button",
       [](Bar& b) { b.detail->leftItemsSupplementBackButton = true; }},
      {"button image",
       [](Bar& b) { b.save->image = std::make_shared<UIImage>(nullptr, 1, "", CGSizeZero); }},
      {"button custom view", [](Bar& b) { b.save->customView = std::make_shared<UIView>(); }},
      {"button width", [](Bar& b) { b.save->width = 60; }},
      {"other button in its place",
       [](Bar& b) {
         // The new item has the same title and style as the old one, so only its identity can
         // trigger the rebuild.
         b.detail->setRightBarButtonItem(
             std::make_shared<UIBarButtonItem>("Save", UIBarButtonItemStylePlain, nullptr));
       }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.change);
    Bar b;
    std::shared_ptr<UIButton> back = b.bar->backButton();
    change.apply(b);
    b.bar->layoutSubviews();
    EXPECT_NE(b.bar->backButton(), back);
  }
  Bar backItem;
  backItem.home->backBarButtonItem =
      std::make_shared<UIBarButtonItem>("Up", UIBarButtonItemStylePlain, nullptr);
  backItem.bar->layoutSubviews();
  // The item stays the same object and only its title changes, so the bar has to compare the title
  // it showed last, not just whether a back item is present.
  backItem.home->backBarButtonItem->title = "Top";
  backItem.bar->layoutSubviews();
  EXPECT_EQ(backItem.bar->backButton()->currentTitle(), "< Top");
  Bar emptyBackTitle;
  emptyBackTitle.home->backBarButtonItem =
      std::make_shared<UIBarButtonItem>("", UIBarButtonItemStylePlain, nullptr);
  emptyBackTitle.bar->layoutSubviews();
  // The empty title is used as it is; the bar does not fall back to "Home", the title of the item
  // below.
  EXPECT_EQ(emptyBackTitle.bar->backButton()->currentTitle(), "< ");
}

TEST(UINavigationBarTest, EachItemAnswersWithTheViewShowingIt) {
  Bar b;
  auto edit = std::make_shared<UIBarButtonItem>("Edit", UIBarButtonItemStylePlain, nullptr);
  b.detail->leftBarButtonItems = {edit};
  b.bar->layoutSubviews();
  // The bar answers with a plain UIView; the cast gives access to the button's title and yields
  // null, caught by the assertion below, if the view is no button.
  auto saveView = std::dynamic_pointer_cast<UIButton>(b.bar->viewForBarButtonItem(b.save.get()));
  auto editView = std::dynamic_pointer_cast<UIButton>(b.bar->viewForBarButtonItem(edit.get()));
  ASSERT_NE(saveView, nullptr);
  ASSERT_NE(editView, nullptr);
  EXPECT_EQ(saveView->currentTitle(), "Save");
  EXPECT_EQ(editView->currentTitle(), "Edit");
  EXPECT_EQ(saveView->superview(), b.bar);
  EXPECT_EQ(b.bar->leftItemViews(), std::vector<std::shared_ptr<UIView>>{editView});
  EXPECT_EQ(b.bar->rightItemViews(), std::vector<std::shared_ptr<UIView>>{saveView});
  // On both sides, an item answers with its view on the right.
  b.detail->leftBarButtonItems.push_back(b.save);
  b.bar->layoutSubviews();
  // More items: the views built before leave the bar with the rebuild.
  EXPECT_EQ(editView->superview(), nullptr);
  // The first views are still owned by the test here, so their missing superview shows that the
  // bar detached them, not that they were destroyed.
  EXPECT_EQ(saveView->superview(), nullptr);
  std::shared_ptr<UIView> twice = b.bar->viewForBarButtonItem(b.save.get());
  ASSERT_NE(twice, nullptr);
  // Integer division makes the bound 187, so a view starting beyond it lies in the right half of
  // the 375-point bar.
  EXPECT_GT(twice->frame().origin.x, 375 / 2);
  std::vector<std::shared_ptr<UIView>> shown = b.bar->leftItemViews();
  ASSERT_EQ(shown.size(), 2u);
  // Collects all three views of this pass, two on the left and one on the right, to check each
  // after the items shrink.
  shown.push_back(twice);
  // Fewer items: the views of the items gone leave the bar.
  b.detail->leftBarButtonItems.pop_back();
  // With the left copy popped and the right side cleared, `save` is on neither side and only
  // `edit` remains.
  b.detail->rightBarButtonItems.clear();
  b.bar->layoutSubviews();
  for (const auto& view : shown) EXPECT_EQ(view->superview(), nullptr);
  ASSERT_EQ(b.bar->leftItemViews().size(), 1u);
  EXPECT_EQ(b.bar->leftItemViews()[0]->superview(), b.bar);
  EXPECT_TRUE(b.bar->rightItemViews().empty());
  EXPECT_EQ(b.bar->viewForBarButtonItem(b.save.get()), nullptr);
  // No top item: no item views.
  std::shared_ptr<UIView> last = b.bar->leftItemViews()[0];
  b.bar->setItems({}, false);
  b.bar->layoutSubviews();
  EXPECT_EQ(last->superview(), nullptr);
  EXPECT_TRUE(b.bar->leftItemViews().empty());
  EXPECT_EQ(b.bar->viewForBarButtonItem(edit.get()), nullptr);
}

// The background colour drawn at the bar's right end, away from its title and items.
uint32_t groundOf(UINavigationBar& bar) {
  // Half of the 44-point height, 5 points in from the right edge. The mask drops the top byte, so
  // the result compares directly with six-digit colours.
  return platform::uikit::Snapshot::imageOfView(bar)->pixelAt(370, 22) & 0xFFFFFF;
}

TEST(UINavigationBarTest, ShowsItsBackgroundImageOverItsBarTint) {
  const uint32_t kGrey = 0xF8F8F8;
  const uint32_t kImage = 0x00FF00;
  const uint32_t kTint = 0xFF0000;
  const std::shared_ptr<UIImage> image =
      UIImage::imageWithPixels(2, 2, std::vector<uint32_t>(4, 0xFF000000 | kImage));
  const auto setImage = [&](UINavigationBar& bar) {
    bar.setBackgroundImage(image, UIBarMetricsDefault);
  };
  const auto clearImage = [](UINavigationBar& bar) {
    bar.setBackgroundImage(nullptr, UIBarMetricsDefault);
  };
  const auto setTint = [](UINavigationBar& bar) { bar.setBarTintColor(UIColor::redColor()); };
  const auto clearTint = [](UINavigationBar& bar) { bar.setBarTintColor(std::nullopt); };
  const struct {
    const char* what;
    // Applied in order to a fresh bar. The two mixed orders show that the image wins whichever is
    // set last, and the clearing cases that each setting outlives the removal of the other.
    std::vector<std::function<void(UINavigationBar&)>> steps;
    uint32_t ground;
  } cases[] = {
      {"neither", {}, kGrey},
      {"image", {setImage}, kImage},
      {"bar tint", {setTint}, kTint},
      {"image, then bar tint", {setImage, setTint}, kImage},
      {"bar tint, then image", {setTint, setImage}, kImage},
      {"image and bar tint, then no image", {setImage, setTint, clearImage}, kTint},
      {"image and bar tint, then no bar tint", {setImage, setTint, clearTint}, kImage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bar b;
    for (const auto& step : c.steps) step(*b.bar);
    EXPECT_EQ(groundOf(*b.bar), c.ground);
  }
}

}  // namespace
