#pragma once

namespace tessaromedia {

// What a frame's content looks like to the encoder's rate control: how much it moved since the
// previous frame and how hard it is to predict from its neighbours, in all and per direction.
struct VideoContentMetrics {
  void Reset() { *this = VideoContentMetrics(); }

  float motionMagnitude = 0;
  float spatialPredErr = 0;
  float spatialPredErrH = 0;
  float spatialPredErrV = 0;
};

}  // namespace tessaromedia
