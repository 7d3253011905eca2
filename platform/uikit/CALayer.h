#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIColor.h"

class CAAnimation;
class UIView;
using CGContextRef = class CGContext*;

// The drawing attributes of a view that the platform keeps on its layer: rounded corners,
// border, clipping and shadow, and the layer animations. Every view has one (`UIView::layer`),
// of the kind the view names when it is made (a plain CALayer unless a subclass of UIView
// chooses another). Main thread only.
class CALayer {
 public:
  explicit CALayer(UIView* view) : view_(view) {}
  CALayer(const CALayer&) = delete;
  CALayer& operator=(const CALayer&) = delete;
  virtual ~CALayer();

  CGFloat cornerRadius = 0;
  CGFloat borderWidth = 0;
  UIColor borderColor = UIColor::blackColor();
  // The view's clipsToBounds: content and subviews are cut to the (rounded) bounds.
  bool masksToBounds = false;
  UIColor shadowColor = UIColor::blackColor();
  float shadowOpacity = 0;
  CGSize shadowOffset = CGSizeMake(0, -3);
  CGFloat shadowRadius = 3;

  // Starts the animation under `key` (an empty key keeps it unnamed), replacing one of the same
  // key; its delegate hears the start and the end on the next run-loop pass.
  void addAnimation(std::shared_ptr<CAAnimation> animation, const std::string& key);
  std::shared_ptr<CAAnimation> animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();

  // Draws the view (and its subviews) into the context at the view's bounds origin.
  void renderInContext(CGContextRef context);
  // Draws the layer's own content over its view's drawRect, in the view's bounds coordinates.
  // A plain layer has none; layer kinds that keep a picture (a GL layer's presented
  // renderbuffer) draw it here.
  virtual void drawInContext(CGContextRef /*context*/) {}
  UIView* delegate() const { return view_; }

 private:
  struct Running {
    std::string key;
    std::shared_ptr<CAAnimation> animation;
    uint64_t serial;
  };
  void finish(uint64_t serial);
  void stopUnfinished(std::vector<Running> stopped);

  UIView* view_;
  std::vector<Running> running_;
  uint64_t nextSerial_ = 1;
  // Lets a posted completion tell that the layer has gone.
  std::shared_ptr<CALayer*> alive_ = std::make_shared<CALayer*>(this);
};
