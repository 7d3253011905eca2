#pragma once

namespace tessaromedia {

class RtpRtcp;
class VoiceEngine;

// Lip synchronisation with the video engine: the audio buffered in the device, the delay of the
// received audio, a minimum playout delay, the first RTP timestamp and sequence number of a
// channel's sending, the timestamp being played and the channel's RTP/RTCP module.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoEVideoSync {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoEVideoSync* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

  virtual int GetPlayoutBufferSize(int& bufferMs) = 0;
  // 0-1000 ms.
  virtual int SetMinimumPlayoutDelay(int channel, int delayMs) = 0;
  // The filtered packet delay plus one packet's duration.
  virtual int GetDelayEstimate(int channel, int& delayMs) = 0;
  // Only while not sending.
  virtual int SetInitTimestamp(int channel, unsigned int timestamp) = 0;
  virtual int SetInitSequenceNumber(int channel, short sequenceNumber) = 0;
  virtual int GetPlayoutTimestamp(int channel, unsigned int& timestamp) = 0;
  // The channel's module, valid while the channel exists; no reference is taken.
  virtual int GetRtpRtcp(int channel, RtpRtcp*& rtpRtcpModule) = 0;

 protected:
  VoEVideoSync() = default;
  virtual ~VoEVideoSync() = default;
};

}  // namespace tessaromedia
