#pragma once

#include "app/feed/RankingPageViewController.h"

// The overall ranking, the ranking tab's first page: "user/queryAllSortPage.do"; its reload flag
// is element 1 of loginArr and a successful follow raises the weekly ranking's (2). Its rows
// (allSortArr), table (tableView1) and next page (page) are the ranking page's. Main thread only;
// create with std::make_shared.
class allSortViewController : public RankingPageViewController {
 public:
  static constexpr Kind kKind = {"user/queryAllSortPage.do",
                                 /*reloadFlag=*/1,
                                 /*otherReloadFlag=*/2,
                                 /*cellIdentifier=*/"1",
                                 /*headTag=*/100,
                                 /*refusedRefreshEmpties=*/false};
  allSortViewController() : RankingPageViewController(kKind) {}
};
