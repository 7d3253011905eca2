#include "app/shell/MJDIYHeader.h"

#include <string>
#include <vector>

#include "app/shell/UIViewChangeFrame.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"

namespace {

constexpr CGFloat kLogoWidth = 80;
constexpr CGFloat kLogoHeight = 50;
constexpr int kPullFirst = 0, kPullLast = 49;
constexpr int kRefreshFirst = 50, kRefreshLast = 99;
constexpr int kReturnFirst = 100, kReturnLast = 109;

// Frame pictures are named with five digits: "0000%ld" below 10, "000%ld" below 100, else
// "00%ld".
std::string frameName(int64_t frame) {
  const char* zeros = frame < 10 ? "0000" : frame < 100 ? "000" : "00";
  return zeros + std::to_string(frame);
}

}  // namespace

void MJDIYHeader::prepare() {
  MJRefreshHeader::prepare();
  setHeight(kHeight);
  logo = std::make_shared<UIImageView>(UIImage::imageNamed(frameName(0)));
  addSubview(logo);
}

void MJDIYHeader::placeSubviews() {
  MJRefreshHeader::placeSubviews();
  logo->setFrame(
      CGRectMake(bounds().size.width / 2 - kLogoWidth / 2, kLogoTop, kLogoWidth, kLogoHeight));
}

void MJDIYHeader::play(int first, int last, int64_t repeatCount) {
  std::vector<std::shared_ptr<UIImage>> frames;
  for (int i = first; i <= last; ++i) frames.push_back(UIImage::imageNamed(frameName(i)));
  logo->animationImages = std::move(frames);
  logo->animationDuration = kSequenceSeconds;
  logo->animationRepeatCount = repeatCount;
  logo->startAnimating();
}

void MJDIYHeader::setState(MJRefreshState state) {
  if (state == this->state()) return;
  MJRefreshHeader::setState(state);
  if (!logo) return;
  switch (state) {
    case MJRefreshStateRefreshing:
      logo->stopAnimating();
      isScrowllerHuiFu = true;
      play(kRefreshFirst, kRefreshLast, /*repeatCount=*/0);
      UIViewChangeFrame::changeFrameY(*logo, UIViewChangeFrame::frameY(*logo) + kLogoTop);
      break;
    case MJRefreshStatePulling:
      logo->stopAnimating();
      play(kPullFirst, kPullLast, /*repeatCount=*/1);
      break;
    case MJRefreshStateIdle:
      setClipsToBounds(true);
      logo->stopAnimating();
      if (isScrowllerHuiFu) {
        isScrowllerHuiFu = false;
        play(kReturnFirst, kReturnLast, /*repeatCount=*/1);
      }
      UIViewChangeFrame::changeFrameY(*logo, kLogoTop);
      break;
    default:
      break;
  }
}
