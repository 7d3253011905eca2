#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/CGGeometry.h"

class UITapGestureRecognizer;
class UIView;
class UIWindow;

// The keyboard-avoidance manager: while the keyboard is up it keeps the edited text field or
// text view `keyboardDistanceFromTextField` points above the keyboard by moving the top-most
// screen's view up (and back down when the keyboard goes), and, with `shouldResignOnTouchOutside`,
// a tap outside any control ends editing. Switched off, it moves nothing and puts a moved view
// back. Main thread only.
class KeyboardManager {
 public:
  static constexpr CGFloat kDefaultDistance = 10;

  static KeyboardManager& sharedManager();

  bool enable() const { return enabled_; }
  void setEnable(bool enable);
  CGFloat keyboardDistanceFromTextField = kDefaultDistance;
  bool shouldResignOnTouchOutside() const { return resignOnTouchOutside_; }
  void setShouldResignOnTouchOutside(bool resign);

  // How far the screen's view is moved up now (0 when it is in place).
  CGFloat movedDistance() const;

  // Back to the starting state: off, default distance, no resigning, nothing moved.
  void resetForTest();

  KeyboardManager(const KeyboardManager&) = delete;
  KeyboardManager& operator=(const KeyboardManager&) = delete;

 private:
  KeyboardManager();
  ~KeyboardManager();

  void keyboardShown(CGRect keyboardFrame);
  void keyboardHidden();
  void adjust();
  void restore();
  void updateTapRecognizer();

  bool enabled_ = false;
  bool resignOnTouchOutside_ = false;
  std::optional<CGRect> keyboardFrame_;  // screen coordinates while the keyboard is up
  std::weak_ptr<UIView> movedView_;
  CGFloat originalY_ = 0;
  std::shared_ptr<UITapGestureRecognizer> tap_;
  std::weak_ptr<UIView> tapWindow_;
  platform::ObserverToken showToken_;
  platform::ObserverToken hideToken_;
  platform::ObserverToken fieldToken_;
  platform::ObserverToken textViewToken_;
};
