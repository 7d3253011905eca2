#pragma once

#include "app/ChatRoom/VideoView.h"

// The tile of the video conference screen: a VideoView that remembers its place of creation,
// whether it is enlarged and whether it shows video, and lays its parts out again for a new frame
// and for the remote video's aspect ratio (3:4 portrait until told). Main thread only.
class MultiVideoView : public VideoView {
 public:
  explicit MultiVideoView(CGRect frame);

  // UIView
  void setFrame(CGRect frame) override;

  // The remote video is `height` by `width`: the surface keeps its width or its height, the other
  // follows the ratio.
  void setVideoRatioChangedWithHeight(double height, double width);

  CGRect originFrame;
  bool isDisplayVideo = false;
  bool isZoomBig = false;
  double remoteRatioWidth = 3;
  double remoteRatioHehgth = 4;
};
