#pragma once

#include <memory>
#include <string>

enum UIUserInterfaceIdiom {
  UIUserInterfaceIdiomUnspecified = -1,
  UIUserInterfaceIdiomPhone = 0,
  UIUserInterfaceIdiomPad = 1,
};

// The phone this runs as: its system's name and version (a test or the program may set
// another), its model, and the proximity sensor, which never reports anything near here.
// Main thread only.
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
};
