#pragma once

#include <cstdint>

namespace tessaromedia {

// One audio codec as the codec table, the audio coding module, the media files and the voice engine
// pass it: a plain record copied by value. Its field names appear in trace texts.
struct CodecInst {
  int32_t pltype = -1;   // RTP payload type; -1 means no codec
  char plname[32] = {};  // NUL-terminated; compared without regard to case
  int32_t plfreq = 0;    // sampling frequency in Hz
  int32_t pacsize = 0;   // samples per channel in one payload
  int32_t channels = 0;  // 1 or 2
  int32_t rate = 0;      // bits per second; 0 for comfort noise and telephone events
};

// The frame kinds that travel with a payload from the coding modules to the RTP layer.
enum PayloadFrameType : int32_t {
  kFrameEmpty = 0,
  kAudioFrameSpeech = 1,
  kAudioFrameCN = 2,
  kVideoFrameKey = 3,
  kVideoFrameDelta = 4,
  kVideoFrameGolden = 5,
  kVideoFrameAltRef = 6,
};

}  // namespace tessaromedia
