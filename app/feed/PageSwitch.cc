/*
 * Finds pages by object identity in an ordered list and derives the rest from the position: the
 * neighbours, the direction of an animated turn and the page a turn ended on. No state is kept
 * here: the caller holds the shown index, passes it in, and must update it itself after show
 * returns true.
 */
#include "app/feed/PageSwitch.h"

#include "platform/uikit/UIPageViewController.h"

namespace PageSwitch {

int64_t indexOf(const Pages& pages, const UIViewController& page) {
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].get() == &page) return static_cast<int64_t>(i);
  }
  return -1;
}

std::shared_ptr<UIViewController> before(const Pages& pages, const UIViewController& page) {
  const int64_t index = indexOf(pages, page);
  // Index 0 and -1 both fail this test, so the first page and a page not in the list both give
  // null.
  return index > 0 ? pages[index - 1] : nullptr;
}

std::shared_ptr<UIViewController> after(const Pages& pages, const UIViewController& page) {
  const int64_t index = indexOf(pages, page);
  // Without the index >= 0 test a page not in the list would have -1 + 1 = 0 and get the first
  // page as its neighbour.
  return index >= 0 && index + 1 < static_cast<int64_t>(pages.size()) ? pages[index + 1] : nullptr;
}

bool show(UIPageViewController& pager, const Pages& pages, int64_t index, int64_t shown) {
  if (index == shown || index < 0 || index >= static_cast<int64_t>(pages.size())) return false;
  pager.setViewControllers({pages[index]},
                           index < shown ? UIPageViewControllerNavigationDirectionReverse
                                         : UIPageViewControllerNavigationDirectionForward,
                           /*animated=*/true);
  return true;
}

std::optional<int64_t> turnedTo(const UIPageViewController& pager, const Pages& pages,
                                int64_t shown) {
  if (pager.viewControllers().empty()) return std::nullopt;
  const int64_t index = indexOf(pages, *pager.viewControllers()[0]);
  if (index < 0 || index == shown) return std::nullopt;
  return index;
}

}  // namespace PageSwitch
