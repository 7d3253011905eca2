#pragma once

#include <memory>

class MJRefreshBackFooter;
class MJRefreshHeader;
class UIScrollView;

// The pull-to-refresh properties of a scroll view (the platform's category on it), as free
// functions: a header and a footer live in the scroll view as its first subviews. Setting one
// replaces the previous one of its kind; null removes it. Main thread only.
namespace UIScrollViewMJRefresh {

std::shared_ptr<MJRefreshHeader> mj_header(UIScrollView& scrollView);
void setMj_header(UIScrollView& scrollView, const std::shared_ptr<MJRefreshHeader>& header);
std::shared_ptr<MJRefreshBackFooter> mj_footer(UIScrollView& scrollView);
void setMj_footer(UIScrollView& scrollView, const std::shared_ptr<MJRefreshBackFooter>& footer);

}  // namespace UIScrollViewMJRefresh
