/*
 * Keeps no record of its own: the getters search the scroll view's subviews for the first control
 * of the wanted kind, and the setters swap that one for the new one. The subview list is the only
 * state, so a control taken out of it by other means is no longer found.
 */
#include "platform/uikit/UIScrollViewMJRefresh.h"

#include "platform/uikit/MJRefreshBackFooter.h"
#include "platform/uikit/MJRefreshHeader.h"
#include "platform/uikit/UIScrollView.h"

namespace UIScrollViewMJRefresh {
namespace {

template <class T>
std::shared_ptr<T> find(UIScrollView& scrollView) {
  for (const auto& view : scrollView.subviews()) {
    if (MJRefreshComponent::isKindOf<T>(*view)) return std::static_pointer_cast<T>(view);
  }
  return nullptr;
}

template <class T>
void replace(UIScrollView& scrollView, const std::shared_ptr<T>& control) {
  std::shared_ptr<T> old = find<T>(scrollView);
  // Setting the control already in place leaves it untouched; null with none present ends here
  // too.
  if (old == control) return;
  if (old) old->removeFromSuperview();
  if (!control) return;
  control->prepareIfNeeded();
  scrollView.insertSubview(control, 0);
}

}  // namespace

std::shared_ptr<MJRefreshHeader> mj_header(UIScrollView& scrollView) {
  return find<MJRefreshHeader>(scrollView);
}

void setMj_header(UIScrollView& scrollView, const std::shared_ptr<MJRefreshHeader>& header) {
  replace(scrollView, header);
}

std::shared_ptr<MJRefreshBackFooter> mj_footer(UIScrollView& scrollView) {
  return find<MJRefreshBackFooter>(scrollView);
}

void setMj_footer(UIScrollView& scrollView, const std::shared_ptr<MJRefreshBackFooter>& footer) {
  replace(scrollView, footer);
}

}  // namespace UIScrollViewMJRefresh
