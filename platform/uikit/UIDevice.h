#pragma once

#include <memory>
#include <string>

enum UIUserInterfaceIdiom {
  UIUserInterfaceIdiomUnspecified = -1,
  UIUserInterfaceIdiomPhone = 0,
  UIUserInterfaceIdiomPad = 1,
};

enum UIDeviceOrientation {
  UIDeviceOrientationUnknown = 0,
  UIDeviceOrientationPortrait = 1,
  UIDeviceOrientationPortraitUpsideDown = 2,
  UIDeviceOrientationLandscapeLeft = 3,  // home button on the right
  UIDeviceOrientationLandscapeRight = 4,
  UIDeviceOrientationFaceUp = 5,
  UIDeviceOrientationFaceDown = 6,
};

// Posted on the default notification centre, with the device as object, when the orientation
// changes while notifications are being generated.
inline constexpr const char* UIDeviceOrientationDidChangeNotification =
    "UIDeviceOrientationDidChangeNotification";

// The phone this runs as: its system's name and version (a test or the program may set
// another), its model, how it is held, and the proximity sensor, which never reports anything
// near here. There is no motion sensor: the orientation is what a test or the program set
// (unknown until then). Main thread only.
class UIDevice {
 public:
  static std::shared_ptr<UIDevice> currentDevice();

  std::string name = "iPhone";
  std::string model = "iPhone";
  std::string systemName = "iOS";
  std::string systemVersion = "9.3";
  // A phone unless the program or a test says otherwise.
  UIUserInterfaceIdiom userInterfaceIdiom = UIUserInterfaceIdiomPhone;
  bool proximityMonitoringEnabled = false;
  bool isProximityMonitoringEnabled() const { return proximityMonitoringEnabled; }
  bool proximityState() const { return false; }

  // Unknown while no one generates orientation notifications, as on the platform.
  UIDeviceOrientation orientation() const;
  // Counted: notifications stop when every begin has had its end.
  void beginGeneratingDeviceOrientationNotifications();
  void endGeneratingDeviceOrientationNotifications();
  bool isGeneratingDeviceOrientationNotifications() const { return generators_ > 0; }

  // For tests and the program: the phone is now held so; posts the change notification when it
  // differs and notifications are being generated.
  void setOrientation(UIDeviceOrientation orientation);

 private:
  UIDeviceOrientation orientation_ = UIDeviceOrientationUnknown;
  int generators_ = 0;
};
