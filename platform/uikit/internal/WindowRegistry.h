#pragma once

class UIView;
class UIWindow;

namespace platform::uikit {

// The live window that `view` is, or null. Every view asks this of its tree's root each time it
// is added or needs layout; looking among the few live windows costs less than a cast.
// Main thread only.
UIWindow* liveWindow(const UIView* view);

}  // namespace platform::uikit
