#pragma once

#include <chrono>

namespace testbed {

// The jitter-buffer size (ms) a bare pair of coding modules settles on with 20 ms PCMU packets
// over a plain loopback socket, paced in real time for `length`: the delay figures' reference,
// measured in the same run as the figure it is set beside.
int PreferredJitterBufferMs(std::chrono::milliseconds length);

}  // namespace testbed
