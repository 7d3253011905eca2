#pragma once

#include <string>
#include <vector>

#include "platform/uikit/CGGeometry.h"

class UIViewController;

namespace platform::uikit {

// Writes one PNG of the key window each time a screen has appeared (a controller that shows no
// child of its own got viewDidAppear), named "NNN-ClassName.png" in order, into a folder. The
// program switches it on with "--snapshot DIR"; a test with `start`. Main thread only.
class ScreenSnapshots {
 public:
  // Creates the folder when needed. `scale` is pixels per point.
  static void start(const std::string& folder, CGFloat scale = 2);
  static void stop();
  static bool isRecording();
  // Looks for "--snapshot DIR" or "--snapshot=DIR" among the program's arguments and starts
  // recording into DIR; false when the switch is not there.
  static bool startFromArguments(int argc, const char* const* argv);
  // The files written since `start`, in order.
  static std::vector<std::string> writtenFiles();

  // For UIViewController.
  static void screenDidAppear(UIViewController& controller);
};

}  // namespace platform::uikit
