/*
 * Keeps one shared device whose orientation can be read, and is announced, only while at least one
 * begin call is still open.
 */
#include "platform/uikit/UIDevice.h"

#include "platform/foundation/NotificationCenter.h"

std::shared_ptr<UIDevice> UIDevice::currentDevice() {
  // Never destroyed: a view released on another thread while the process exits still asks for it.
  static const std::shared_ptr<UIDevice>* const device =
      new std::shared_ptr<UIDevice>(std::make_shared<UIDevice>());
  return *device;
}

UIDeviceOrientation UIDevice::orientation() const {
  return generators_ > 0 ? orientation_ : UIDeviceOrientationUnknown;
}

void UIDevice::beginGeneratingDeviceOrientationNotifications() { ++generators_; }

void UIDevice::endGeneratingDeviceOrientationNotifications() {
  // A surplus end is ignored, so the count never goes negative and the next begin still works.
  if (generators_ > 0) --generators_;
}

void UIDevice::setOrientation(UIDeviceOrientation orientation) {
  if (orientation == orientation_) return;
  // Stored even when nobody listens, so a later begin makes it readable at once.
  orientation_ = orientation;
  if (generators_ == 0) return;
  platform::NotificationCenter::defaultCenter().postNotificationName(
      UIDeviceOrientationDidChangeNotification, this);
}
