#pragma once

namespace tessaromedia {

class Encryption;

// The encryption sub-interface of the video engine; no caller can obtain it. It puts an
// external cipher on a channel: every outgoing RTP and RTCP packet goes through it, and every
// incoming one. Operations return 0 or -1 with a last error (ViEErrors.h); any thread.
class ViEEncryption {
 public:
  // Gives one reference back: the count left, or -1 when none was held.
  virtual int Release() = 0;

  // The channel does not own `encryption`, which must outlive its registration. It is called
  // from the sending and the receiving threads at once.
  virtual int RegisterExternalEncryption(int video_channel, Encryption& encryption) = 0;
  virtual int DeregisterExternalEncryption(int video_channel) = 0;

 protected:
  ViEEncryption() = default;
  virtual ~ViEEncryption() = default;
};

}  // namespace tessaromedia
