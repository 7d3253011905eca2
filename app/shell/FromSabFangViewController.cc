#include "app/shell/FromSabFangViewController.h"

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITabBarController.h"

void FromSabFangViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  backIcon();
  navigationItem()->hidesBackButton = true;
}

void FromSabFangViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, animated);
  if (auto tabs = tabBarController()) tabs->tabBar()->hidden = true;
}
