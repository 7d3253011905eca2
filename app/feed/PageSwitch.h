#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class UIPageViewController;
class UIViewController;

// What the tab roots with a page view and a title switch share (the home tab's two grids, the
// ranking tab's two rankings): the pages in order, a button tap showing one, and a swipe telling
// which one it ended on. Main thread.
namespace PageSwitch {

using Pages = std::vector<std::shared_ptr<UIViewController>>;

// The position of `page` in `pages`; -1 when it is none of them.
int64_t indexOf(const Pages& pages, const UIViewController& page);
// The page before and after `page`; null at either end.
std::shared_ptr<UIViewController> before(const Pages& pages, const UIViewController& page);
std::shared_ptr<UIViewController> after(const Pages& pages, const UIViewController& page);
// Shows page `index`, animated, turning back when it lies before page `shown`. False (and
// nothing shown) for the page shown or an index out of range.
bool show(UIPageViewController& pager, const Pages& pages, int64_t index, int64_t shown);
// The page a swipe ended on, when it is another than `shown`.
std::optional<int64_t> turnedTo(const UIPageViewController& pager, const Pages& pages,
                                int64_t shown);

}  // namespace PageSwitch
