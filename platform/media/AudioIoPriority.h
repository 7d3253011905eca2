#pragma once

namespace platform::media {

// Gives the calling thread the priority a sound card's I/O thread runs at: real-time (round
// robin, one below the highest), where the process may. Without that right (no CAP_SYS_NICE and
// a zero RLIMIT_RTPRIO) the thread keeps the priority it inherited, and a busy machine holds it
// back; false then.
bool RunAtAudioIoPriority();

}  // namespace platform::media
