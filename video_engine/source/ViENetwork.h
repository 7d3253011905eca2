#pragma once

#include <cstdint>

#include "voice_engine/main/source/VoiceEngineObservers.h"

namespace tessaromedia {

class VideoEngine;

// A video-conference server's answer (status, payload) that arrived on a channel's RTP port, on
// the socket thread. The result is not used.
using VideoConfCallback = int (*)(int channel_id, int status, int payload);
// Stored by a channel and never called.
using ServiceCoreCallback = void (*)();
// STUN messages on a video channel's ports reach the voice engine's StunCallback type, with
// `isSending` standing for "a video channel" (always true here).

// Told of a channel's packet time-outs and dead-or-alive results, on the process thread (or the
// socket thread for a packet that ends a time-out).
class ViENetworkObserver {
 public:
  virtual void OnPeriodicDeadOrAlive(int video_channel, bool alive) = 0;
  // `event` 0: no packet within the time-out; 1: packets arrive again.
  virtual void PacketTimeout(int video_channel, int event) = 0;

 protected:
  virtual ~ViENetworkObserver() = default;
};

// The network sub-interface of the video engine. Its operations come with the engine's pipeline
// interfaces; here it is counted and released like every sub-interface.
class ViENetwork {
 public:
  // The engine's part with one more reference; null for a null engine.
  static ViENetwork* GetInterface(VideoEngine* video_engine);

  // Gives one reference back: the count left, or -1 (12004) when none was held.
  virtual int Release() = 0;

 protected:
  ViENetwork() = default;
  virtual ~ViENetwork() = default;
};

}  // namespace tessaromedia
