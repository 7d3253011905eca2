#include "app/feed/ShouYeViewController.h"

#include <memory>

#include "app/shell/AppDelegate.h"
#include "app/shell/DengLuViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UINavigationController.h"

ShouYeViewController::~ShouYeViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void ShouYeViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  std::weak_ptr<ShouYeViewController> weak = sharedAs<ShouYeViewController>();
  platform::NotificationCenter::defaultCenter().addObserver(
      this,
      [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->loging();
      },
      AppDelegate::kLoginWantedNotification);
  requestNotification();
}

void ShouYeViewController::loging() {
  auto navigation = navigationController();
  if (!navigation) return;
  auto login = std::make_shared<DengLuViewController>();
  login->pushWithoutTabBar = true;
  navigation->pushViewController(login, /*animated=*/true);
}
