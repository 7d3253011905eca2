#include "app/feed/RankingListViewController.h"

void RankingListViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  requestNotification();
}
