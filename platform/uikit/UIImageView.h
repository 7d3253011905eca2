#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/UIView.h"

class UIImage;

namespace platform {
class Timer;
}

// Shows a picture, fitted by the content mode, or plays a list of pictures. Headless, playing
// shows the first picture; a play with a repeat count ends after count x duration on the main run
// loop's clock (a duration of 0 means one thirtieth of a second per picture). Takes no touches
// unless user interaction is switched on. Main thread only.
class UIImageView : public UIView {
 public:
  UIImageView();
  explicit UIImageView(CGRect frame);
  // Sized to the picture.
  explicit UIImageView(std::shared_ptr<UIImage> image);
  ~UIImageView() override;

  std::shared_ptr<UIImage> image;
  std::shared_ptr<UIImage> highlightedImage;
  bool highlighted = false;
  std::vector<std::shared_ptr<UIImage>> animationImages;
  double animationDuration = 0;
  // 0 repeats until stopped.
  int64_t animationRepeatCount = 0;

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  // The picture on show: the first animation picture while playing, else the (highlighted) image.
  std::shared_ptr<UIImage> displayedImage() const;

  // UIView
  CGSize sizeThatFits(CGSize size) const override;
  void drawRect(CGRect rect) override;

 private:
  bool animating_ = false;
  std::shared_ptr<platform::Timer> stopTimer_;
};
