#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/uikit/CGAffineTransform.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGeometry.h"
#include "platform/uikit/UIResponder.h"

class CALayer;
class UIGestureRecognizer;
class UIViewController;
class UIWindow;

enum UIViewContentMode {
  UIViewContentModeScaleToFill = 0,
  UIViewContentModeScaleAspectFit = 1,
  UIViewContentModeScaleAspectFill = 2,
  UIViewContentModeRedraw = 3,
  UIViewContentModeCenter = 4,
  UIViewContentModeTop = 5,
  UIViewContentModeBottom = 6,
  UIViewContentModeLeft = 7,
  UIViewContentModeRight = 8,
  UIViewContentModeTopLeft = 9,
  UIViewContentModeTopRight = 10,
  UIViewContentModeBottomLeft = 11,
  UIViewContentModeBottomRight = 12,
};

enum UIViewAutoresizing : unsigned {
  UIViewAutoresizingNone = 0,
  UIViewAutoresizingFlexibleLeftMargin = 1 << 0,
  UIViewAutoresizingFlexibleWidth = 1 << 1,
  UIViewAutoresizingFlexibleRightMargin = 1 << 2,
  UIViewAutoresizingFlexibleTopMargin = 1 << 3,
  UIViewAutoresizingFlexibleHeight = 1 << 4,
  UIViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

enum UIViewAnimationOptions : unsigned {
  UIViewAnimationOptionNone = 0,
  UIViewAnimationOptionCurveEaseInOut = 0,
  UIViewAnimationOptionAllowUserInteraction = 1 << 1,
  UIViewAnimationOptionRepeat = 1 << 3,
  UIViewAnimationOptionCurveEaseIn = 1 << 16,
  UIViewAnimationOptionCurveEaseOut = 2 << 16,
  UIViewAnimationOptionCurveLinear = 3 << 16,
  UIViewAnimationOptionTransitionFlipFromLeft = 1 << 20,
  UIViewAnimationOptionTransitionCrossDissolve = 5 << 20,
};

// A rectangle of the screen with its subviews. Geometry: `bounds` in its own coordinates,
// `center` and `transform` place it in its superview, `frame` is derived from them (as the
// platform does). Look: background colour, alpha, hidden, and the layer's corner radius, border,
// clipping and shadow. Input: user interaction, gesture recognisers, hit testing. Drawing: the
// toolkit draws every view (see platform::uikit::Snapshot); subclasses draw their content in
// `drawRect` with UIGraphicsGetCurrentContext.
//
// Views hold their subviews; a subview knows its superview without owning it. Create views with
// std::make_shared. Main thread only.
class UIView : public UIResponder {
 public:
  UIView();
  explicit UIView(CGRect frame);
  ~UIView() override;

  // Geometry.
  CGRect frame() const;
  virtual void setFrame(CGRect frame);
  CGRect bounds() const { return bounds_; }
  virtual void setBounds(CGRect bounds);
  CGPoint center() const { return center_; }
  void setCenter(CGPoint center);
  CGAffineTransform transform() const { return transform_; }
  void setTransform(CGAffineTransform transform);

  // The view tree.
  std::shared_ptr<UIView> superview() const;
  const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
  // The window at the root of this view's tree, or null.
  UIWindow* window() const;
  void addSubview(const std::shared_ptr<UIView>& view);
  void insertSubview(const std::shared_ptr<UIView>& view, int64_t index);
  void insertSubviewBelow(const std::shared_ptr<UIView>& view, const UIView* sibling);
  void insertSubviewAbove(const std::shared_ptr<UIView>& view, const UIView* sibling);
  void removeFromSuperview();
  void bringSubviewToFront(const UIView* view);
  void sendSubviewToBack(const UIView* view);
  void exchangeSubviewAtIndex(int64_t index1, int64_t index2);
  bool isDescendantOfView(const UIView* view) const;
  // This view or the first descendant (depth first, subviews in order) with the tag.
  std::shared_ptr<UIView> viewWithTag(int64_t tag);

  // Notifications of tree changes, for subclasses.
  virtual void willMoveToSuperview(UIView* /*newSuperview*/) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(UIWindow* /*newWindow*/) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(UIView* /*subview*/) {}
  virtual void willRemoveSubview(UIView* /*subview*/) {}

  // Layout: a view marked with setNeedsLayout lays out on the next run-loop pass, or at once
  // with layoutIfNeeded (drawing and the test helpers lay out first).
  virtual void layoutSubviews() {}
  void setNeedsLayout();
  void layoutIfNeeded();
  virtual CGSize sizeThatFits(CGSize size) const;
  void sizeToFit();
  unsigned autoresizingMask = UIViewAutoresizingNone;
  bool autoresizesSubviews = true;
  // The space a view keeps free inside its edges for its content; recorded, eight points each
  // side until set.
  UIEdgeInsets layoutMargins = UIEdgeInsetsMake(8, 8, 8, 8);

  // Look.
  int64_t tag = 0;
  bool hidden = false;
  bool isHidden() const { return hidden; }
  void setHidden(bool value) { hidden = value; }
  CGFloat alpha = 1;
  std::optional<UIColor> backgroundColor;
  bool opaque = true;
  UIViewContentMode contentMode = UIViewContentModeScaleToFill;
  std::optional<UIColor> tintColor;
  bool clipsToBounds() const;
  void setClipsToBounds(bool clips);
  CALayer& layer() const { return *layer_; }

  // Input.
  bool userInteractionEnabled = true;
  bool isUserInteractionEnabled() const { return userInteractionEnabled; }
  bool multipleTouchEnabled = false;
  bool exclusiveTouch = false;
  void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
  void removeGestureRecognizer(const UIGestureRecognizer* recognizer);
  const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const {
    return gestureRecognizers_;
  }
  // The deepest visible, interactive view under `point` (this view's coordinates), or null.
  virtual UIView* hitTest(CGPoint point, UIEvent* event);
  virtual bool pointInside(CGPoint point, UIEvent* event) const;
  // Between this view's coordinates and another view's of the same tree (null: the root's).
  CGPoint convertPointToView(CGPoint point, const UIView* view) const;
  CGPoint convertPointFromView(CGPoint point, const UIView* view) const;
  CGRect convertRectToView(CGRect rect, const UIView* view) const;
  CGRect convertRectFromView(CGRect rect, const UIView* view) const;
  // Resigns the first responder when it is this view or one of its descendants.
  bool endEditing(bool force);

  // Drawing: called with the view's own context current, after the background was filled.
  virtual void drawRect(CGRect /*rect*/) {}
  // Drawing is done on demand; this only counts requests (redrawn views can be told apart).
  void setNeedsDisplay() { ++displayRequests_; }
  uint64_t displayRequestsForTest() const { return displayRequests_; }

  // Animations: the block's changes apply at once; the completion (finished = true) runs on the
  // next pass of the main run loop.
  static void animateWithDuration(double duration, const std::function<void()>& animations,
                                  std::function<void(bool)> completion = {});
  static void animateWithDuration(double duration, double delay, unsigned options,
                                  const std::function<void()>& animations,
                                  std::function<void(bool)> completion);
  static void transitionWithView(const std::shared_ptr<UIView>& view, double duration,
                                 unsigned options, const std::function<void()>& animations,
                                 std::function<void(bool)> completion);

  // UIResponder
  UIResponder* nextResponder() const override;

  // For UIViewController: the controller whose view this is.
  void setViewController(UIViewController* controller) { viewController_ = controller; }
  UIViewController* viewController() const { return viewController_; }

 protected:
  // Makes a view's layer; a subclass whose platform class names another layer kind (its
  // `layerClass`) passes its own maker to the constructor below.
  using LayerMaker = std::unique_ptr<CALayer> (*)(UIView& view);
  UIView(CGRect frame, LayerMaker makeLayer);

  // Views whose content follows state they cannot watch (bars showing items) lay out on every
  // layout pass.
  virtual bool alwaysNeedsLayout() const { return false; }

 private:
  void attach(const std::shared_ptr<UIView>& view, size_t index);
  void detachFromSuperview();
  void resizeSubviews(CGSize oldSize);
  void applyAutoresizing(CGSize oldSize, CGSize newSize);
  void moveToWindow(UIWindow* oldWindow, UIWindow* newWindow);
  CGPoint pointToSuperview(CGPoint point) const;
  CGPoint pointFromSuperview(CGPoint point) const;
  void scheduleLayout();
  void markSubtreeNeedsLayout();

  CGRect bounds_;
  CGPoint center_;
  CGAffineTransform transform_ = CGAffineTransformIdentity;
  UIView* superview_ = nullptr;
  std::vector<std::shared_ptr<UIView>> subviews_;
  std::unique_ptr<CALayer> layer_;
  std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers_;
  UIViewController* viewController_ = nullptr;
  bool needsLayout_ = true;
  // This view or one below it needs layout (or always does); a layout pass skips the subtrees
  // where it is false. Set up the superview chain with needsLayout_.
  bool subtreeNeedsLayout_ = true;
  uint64_t displayRequests_ = 0;
};
