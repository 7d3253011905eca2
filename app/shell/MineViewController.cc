#include "app/shell/MineViewController.h"

#include "platform/uikit/UILabel.h"

void MineViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  titleLabel->setText("我的");
  requestNotification();
}
