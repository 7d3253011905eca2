#include "app/booking/VantuViewController.h"

void VantuViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  requestNotification();
}
