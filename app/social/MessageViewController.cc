#include "app/social/MessageViewController.h"

void MessageViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  requestNotification();
}
