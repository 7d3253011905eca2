#pragma once

#include "app/feed/RankingPageViewController.h"

// The weekly ranking ("周期榜"), the ranking tab's second page: "user/queryWeekSortPage.do"; its
// reload flag is element 2 of loginArr and a successful follow raises the overall ranking's (1).
// Its rows (weekSortArr), table (tableView2) and next page (_page1) are the ranking page's.
// Main thread only; create with std::make_shared.
class weekSortViewController : public RankingPageViewController {
 public:
  static constexpr Kind kKind = {"user/queryWeekSortPage.do",
                                 /*reloadFlag=*/2,
                                 /*otherReloadFlag=*/1,
                                 /*cellIdentifier=*/"2",
                                 /*headTag=*/1000,
                                 /*refusedRefreshEmpties=*/true};
  weekSortViewController() : RankingPageViewController(kKind) {}
};
