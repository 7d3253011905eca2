/*
 * Picks one picture out of the view's public fields and draws it into the current graphics
 * context. Measuring and drawing both ask displayedImage, so they agree on the picture. A play is
 * a flag plus, for a positive repeat count, a timer that clears the flag; starting again, stopping
 * and destruction cancel that timer.
 */
#include "platform/uikit/UIImageView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/internal/ContentMode.h"
#include "platform/uikit/internal/GraphicsContext.h"
#include "platform/uikit/internal/ImageDrawing.h"

namespace {
constexpr double kDefaultFrameSeconds = 1.0 / 30;
}

UIImageView::UIImageView() : UIImageView(CGRectZero) {}

UIImageView::UIImageView(CGRect frame) : UIView(frame) { userInteractionEnabled = false; }

// The frame is worked out before the body moves `picture` into `image`; a null picture gives an
// empty frame.
UIImageView::UIImageView(std::shared_ptr<UIImage> picture)
    : UIImageView(CGRectMake(0, 0, picture ? picture->size().width : 0,
                             picture ? picture->size().height : 0)) {
  image = std::move(picture);
}

UIImageView::~UIImageView() {
  if (stopTimer_) stopTimer_->invalidate();
}

void UIImageView::startAnimating() {
  // With no pictures nothing is touched, not even a running timer.
  if (animationImages.empty()) return;
  if (stopTimer_) stopTimer_->invalidate();
  stopTimer_.reset();
  animating_ = true;
  if (animationRepeatCount <= 0) return;
  // Three pictures, no duration and a count of 2 give 3/30 = 0.1 s a round, so the timer fires
  // after 0.2 s.
  double duration = animationDuration > 0
                        ? animationDuration
                        : kDefaultFrameSeconds * static_cast<double>(animationImages.size());
  // Held weakly, so that a waiting timer does not keep the view alive.
  std::weak_ptr<UIImageView> weak = sharedAs<UIImageView>();
  stopTimer_ = platform::RunLoop::main().performAfter(
      platform::durationFromSeconds(duration * static_cast<double>(animationRepeatCount)),
      [weak] {
        if (auto view = weak.lock()) {
          view->animating_ = false;
          view->stopTimer_.reset();
        }
      });
}

void UIImageView::stopAnimating() {
  if (stopTimer_) stopTimer_->invalidate();
  stopTimer_.reset();
  animating_ = false;
}

std::shared_ptr<UIImage> UIImageView::displayedImage() const {
  if (animating_ && !animationImages.empty()) return animationImages.front();
  if (highlighted && highlightedImage) return highlightedImage;
  return image;
}

CGSize UIImageView::sizeThatFits(CGSize) const {
  std::shared_ptr<UIImage> shown = displayedImage();
  return shown ? shown->size() : CGSizeZero;
}

void UIImageView::drawRect(CGRect) {
  std::shared_ptr<UIImage> shown = displayedImage();
  CGContextRef context = UIGraphicsGetCurrentContext();
  if (!shown || !context) return;
  // A placeholder fills the bounds, as the content mode would need a picture size to work from.
  CGRect target = shown->isPlaceholder()
                      ? bounds()
                      : platform::uikit::contentRect(contentMode, bounds(), shown->size());
  platform::uikit::drawImage(context->cairo(), *shown, target, context->state().alpha);
}
