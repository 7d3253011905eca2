#pragma once

#include <functional>
#include <vector>

#include "platform/uikit/UIView.h"

enum UIControlEvents : unsigned {
  UIControlEventTouchDown = 1 << 0,
  UIControlEventTouchDownRepeat = 1 << 1,
  UIControlEventTouchDragInside = 1 << 2,
  UIControlEventTouchDragOutside = 1 << 3,
  UIControlEventTouchDragEnter = 1 << 4,
  UIControlEventTouchDragExit = 1 << 5,
  UIControlEventTouchUpInside = 1 << 6,
  UIControlEventTouchUpOutside = 1 << 7,
  UIControlEventTouchCancel = 1 << 8,
  UIControlEventValueChanged = 1 << 12,
  UIControlEventEditingDidBegin = 1 << 16,
  UIControlEventEditingChanged = 1 << 17,
  UIControlEventEditingDidEnd = 1 << 18,
  UIControlEventEditingDidEndOnExit = 1 << 19,
  UIControlEventAllTouchEvents = 0x00000FFF,
  UIControlEventAllEditingEvents = 0x000F0000,
  UIControlEventAllEvents = 0xFFFFFFFF,
};

enum UIControlState : unsigned {
  UIControlStateNormal = 0,
  UIControlStateHighlighted = 1 << 0,
  UIControlStateDisabled = 1 << 1,
  UIControlStateSelected = 1 << 2,
};

enum UIControlContentHorizontalAlignment {
  UIControlContentHorizontalAlignmentCenter = 0,
  UIControlContentHorizontalAlignmentLeft = 1,
  UIControlContentHorizontalAlignmentRight = 2,
  UIControlContentHorizontalAlignmentFill = 3,
};

enum UIControlContentVerticalAlignment {
  UIControlContentVerticalAlignmentCenter = 0,
  UIControlContentVerticalAlignmentTop = 1,
  UIControlContentVerticalAlignmentBottom = 2,
  UIControlContentVerticalAlignmentFill = 3,
};

// A view that sends actions on control events (a tap, a changed value, an edit). The platform's
// target and selector become a callable; a screen adds one per event it cares about, and a test
// fires them with sendActionsForControlEvents or through platform::uikit::TestUser (which, like a
// finger, reaches only visible, enabled controls). Main thread only.
class UIControl : public UIView {
 public:
  using Action = std::function<void(UIControl& sender)>;

  using UIView::UIView;

  // The action runs for each of the events in the mask, after those added before it.
  void addTarget(Action action, unsigned controlEvents);
  void addTarget(std::function<void()> action, unsigned controlEvents);
  // Drops every action for the events in the mask.
  void removeTarget(unsigned controlEvents);
  // The events that have at least one action.
  unsigned allControlEvents() const;
  // Runs the actions of every event in the mask, in the order they were added.
  void sendActionsForControlEvents(unsigned controlEvents);

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected) { selected_ = selected; }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
  // The mask of UIControlState flags.
  unsigned state() const;

  UIControlContentHorizontalAlignment contentHorizontalAlignment =
      UIControlContentHorizontalAlignmentCenter;
  UIControlContentVerticalAlignment contentVerticalAlignment =
      UIControlContentVerticalAlignmentCenter;

  // A disabled control lets touches through, as if it did not take user interaction.
  UIView* hitTest(CGPoint point, UIEvent* event) override;

  // What a finger's tap at `location` (this control's coordinates) does: by default the
  // touch-down and touch-up-inside actions; switches, sliders, segments and pages change their
  // value first. platform::uikit::TestUser taps through here.
  virtual void tapped(CGPoint location);

 private:
  struct Target {
    unsigned events;
    Action action;
  };
  std::vector<Target> targets_;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
};
