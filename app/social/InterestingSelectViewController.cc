#include "app/social/InterestingSelectViewController.h"

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

void InterestingSelectViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  titleLabel->setText("兴趣选择");
  navigationItem()->hidesBackButton = true;
}

void InterestingSelectViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) {
    navigation->setNavigationBarHidden(false, animated);
    navigation->navigationBar()->translucent = false;
  }
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = true;
}
