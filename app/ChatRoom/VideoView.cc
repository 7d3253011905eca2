/*
 * Lays out a conference tile once, from the frame given at construction, and passes a touch on it
 * to the delegate. Views added later lie above earlier ones, so the selection overlay covers
 * everything once it is shown.
 */
#include "app/ChatRoom/VideoView.h"

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {

constexpr double kFootHeight = 22;
constexpr double kDim = 0.3;

}  // namespace

VideoView::VideoView(CGRect frame) : UIView(frame) {
  const double w = frame.size.width;
  const double h = frame.size.height;
  backdrop_ = std::make_shared<UIView>(CGRectMake(0, 0, w, h));
  backdrop_->backgroundColor = UIColor(0, 0, 0, kDim);
  addSubview(backdrop_);

  // The height follows from the width alone: a tile 90 wide and 100 high gets a surface 120 high,
  // and the clipping set at the end cuts off its lowest 20.
  bgView = std::make_shared<UIView>(CGRectMake(0, 0, w, w / 3 * 4));
  bgView->backgroundColor = UIColor::clearColor();
  addSubview(bgView);

  videoLabel = std::make_shared<UILabel>(CGRectMake(0, h * 0.5 - 6, w, 30));
  videoLabel->backgroundColor = UIColor::clearColor();
  videoLabel->font = UIFont::systemFontOfSize(18);
  videoLabel->textAlignment = NSTextAlignmentCenter;
  videoLabel->textColor = UIColor::whiteColor();
  videoLabel->setText("");
  addSubview(videoLabel);

  footView = std::make_shared<UIView>(CGRectMake(0, h - kFootHeight, w, kFootHeight));
  footView->backgroundColor = UIColor(0, 0, 0, kDim);
  addSubview(footView);

  // A sibling of footView, not its child, so the frame is in the tile's coordinates and repeats
  // the bar's top.
  voipLabel = std::make_shared<UILabel>(CGRectMake(6, h - kFootHeight, w - 12, kFootHeight));
  voipLabel->backgroundColor = UIColor::clearColor();
  voipLabel->textAlignment = NSTextAlignmentLeft;
  voipLabel->font = UIFont::systemFontOfSize(16);
  voipLabel->textColor = UIColor::whiteColor();
  addSubview(voipLabel);

  icon = std::make_shared<UIImageView>(CGRectMake(w - 6 - 2, h - 6 - 10, 2, 10));
  icon->image = UIImage::imageNamed("videoConf43.png");
  addSubview(icon);

  ivChoose = std::make_shared<UIImageView>(CGRectMake(0, 0, w, h));
  ivChoose->image = UIImage::imageNamed("videoConf27.png");
  ivChoose->setHidden(true);
  addSubview(ivChoose);

  backgroundColor = UIColor::clearColor();
  setClipsToBounds(true);
}

void VideoView::touchesBegan(const std::vector<std::shared_ptr<UITouch>>&, UIEvent*) {
  if (!strVoip) return;
  // The locked pointer keeps the delegate alive through both calls; a delegate already gone ends
  // the touch here.
  std::shared_ptr<VideoViewDelegate> delegate = myDelegate.lock();
  if (!delegate || !delegate->respondsToOnChooseIndex()) return;
  delegate->onChooseIndex(tag, strVoip);
}
