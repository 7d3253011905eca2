/*
 * Animates a picture in a pull-down header, with one numbered run of frames for pulling, one for
 * refreshing and one for the return. The picture is made late, by makeSubviews, so layout and
 * state changes can come first and must cope with its absence. setState picks the run and play
 * loads and starts it; isScrowllerHuiFu carries the fact of a refresh over to the next idle state.
 */
#include "app/shell/MJDIYHeader.h"

#include <string>
#include <vector>

#include "app/shell/UIViewChangeFrame.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"

namespace {

constexpr CGFloat kLogoWidth = 80;
constexpr CGFloat kLogoHeight = 50;
// Both ends are included: 50, 50 and 10 frames.
constexpr int kPullFirst = 0, kPullLast = 49;
constexpr int kRefreshFirst = 50, kRefreshLast = 99;
constexpr int kReturnFirst = 100, kReturnLast = 109;

// Frame pictures are named with five digits: "0000%ld" below 10, "000%ld" below 100, else
// "00%ld".
std::string frameName(int64_t frame) {
  // Frame 7 becomes "00007", 42 "00042" and 105 "00105".
  const char* zeros = frame < 10 ? "0000" : frame < 100 ? "000" : "00";
  return zeros + std::to_string(frame);
}

}  // namespace

void MJDIYHeader::makeSubviews() {
  logo_ = std::make_shared<UIImageView>(UIImage::imageNamed(frameName(0)));
  addMadeSubview(logo_);
  // The header is idle until it has it.
  logo_->stopAnimating();
  UIViewChangeFrame::changeFrameY(*logo_, kLogoTop);
  // Catches up on a layout that happened before the picture existed.
  if (placedSize()) placeLogo(placedSize()->width);
}

void MJDIYHeader::placeSubviews() {
  MJRefreshHeader::placeSubviews();
  if (logo_) placeLogo(bounds().size.width);
}

void MJDIYHeader::placeLogo(CGFloat width) {
  logo_->setFrame(CGRectMake(width / 2 - kLogoWidth / 2, kLogoTop, kLogoWidth, kLogoHeight));
}

void MJDIYHeader::play(int first, int last, int64_t repeatCount) {
  std::vector<std::shared_ptr<UIImage>> frames;
  for (int i = first; i <= last; ++i) frames.push_back(UIImage::imageNamed(frameName(i)));
  logo_->animationImages = std::move(frames);
  // The duration covers the whole run, so 50 frames last 0.04 seconds each and the 10 return
  // frames 0.2.
  logo_->animationDuration = kSequenceSeconds;
  logo_->animationRepeatCount = repeatCount;
  logo_->startAnimating();
}

void MJDIYHeader::setState(MJRefreshState state) {
  // Also keeps a repeated refreshing state from lowering the picture a second time.
  if (state == this->state()) return;
  MJRefreshHeader::setState(state);
  if (state == MJRefreshStateIdle) setClipsToBounds(true);
  if (!logo_) return;
  switch (state) {
    case MJRefreshStateRefreshing:
      logo_->stopAnimating();
      isScrowllerHuiFu = true;
      play(kRefreshFirst, kRefreshLast, /*repeatCount=*/0);
      // Relative move, from 15 to 30; the idle state sets 15 outright.
      UIViewChangeFrame::changeFrameY(*logo_, UIViewChangeFrame::frameY(*logo_) + kLogoTop);
      break;
    case MJRefreshStatePulling:
      logo_->stopAnimating();
      play(kPullFirst, kPullLast, /*repeatCount=*/1);
      break;
    case MJRefreshStateIdle:
      logo_->stopAnimating();
      // Idle reached from a mere pull has no flag set and plays nothing.
      if (isScrowllerHuiFu) {
        isScrowllerHuiFu = false;
        play(kReturnFirst, kReturnLast, /*repeatCount=*/1);
      }
      UIViewChangeFrame::changeFrameY(*logo_, kLogoTop);
      break;
    default:
      break;
  }
}
