#pragma once

namespace tessaromedia {

class AudioFrame;

// Fades a frame in over its first 80 sample frames (every channel alike).
void RampIn(AudioFrame& audioFrame);
// Fades a frame out over its first 80 sample frames and silences the rest.
void RampOut(AudioFrame& audioFrame);
// Fills `energy_` with the sum of the squared samples of every channel (saturating below the
// "not computed" value), unless it is set.
void ComputeFrameEnergy(AudioFrame& audioFrame);

}  // namespace tessaromedia
