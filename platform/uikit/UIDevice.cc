#include "platform/uikit/UIDevice.h"

std::shared_ptr<UIDevice> UIDevice::currentDevice() {
  static std::shared_ptr<UIDevice> device = std::make_shared<UIDevice>();
  return device;
}
