#pragma once

#include <cstdint>

namespace tessaromedia {

// Trace levels are bits; a level filter is a mask of them.
enum TraceLevel {
  kLevelStateInfo = 0x0001,
  kLevelWarning = 0x0002,
  kLevelError = 0x0004,
  kLevelCritical = 0x0008,
  kLevelApiCall = 0x0010,
  kLevelModuleCall = 0x0020,
  kLevelMemory = 0x0100,
  kLevelTimer = 0x0200,
  kLevelStream = 0x0400,
  kLevelDebug = 0x0800,
  kLevelInfo = 0x1000,
  kLevelAll = 0xFFFF  // passes every filter
};

enum TraceModule {
  kModuleVoice = 1,
  kModuleVideo = 2,
  kModuleUtility = 3,
  kModuleRtpRtcp = 4,
  kModuleTransport = 5,
  kModuleSrtp = 6,
  kModuleAudioCoding = 7,
  kModuleAudioMixerServer = 8,
  kModuleAudioMixerClient = 9,
  kModuleFile = 10,
  kModuleAudioProcessing = 11,
  kModuleVideoCoding = 16,
  kModuleVideoMixer = 17,
  kModuleAudioDevice = 18,
  kModuleVideoRenderer = 20,
  kModuleVideoCapture = 21,
  kModuleVideoProcessing = 23
};

class TraceCallback;

// The media engine's process-wide trace. A reference-counted trace object, created by the first
// CreateTrace, filters lines by level, builds each into fixed-width columns (level, local time,
// module and id, kernel thread, text), queues it and hands it to the registered TraceCallback on
// its writer thread "Trace". By convention an id carries the engine instance in its high 16 bits
// and the channel in its low 16 bits, -1 for none. The trace writes no file. Any thread.
class Trace {
 public:
  // Adds a reference; the first creates the trace object and starts its writer thread.
  static void CreateTrace();
  // Drops a reference; the last destroys the trace object after delivering its queued lines.
  static void ReturnTrace();

  // Sets the level mask (0xFF until set); answers 0.
  static int32_t SetLevelFilter(uint32_t filter);

  // Registers the callback of the trace object and answers 0. Without a trace object the
  // callback is kept as the early callback, which receives every text at once on the caller's
  // thread, without columns and whatever the filter, and -1 is answered. Null clears. The
  // callback must outlive its registration.
  static int32_t SetTraceCallback(TraceCallback* callback);

  // Formats the text (at most 254 characters) and queues its line when `level` passes the filter.
  static void Add(TraceLevel level, TraceModule module, int32_t id, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

 protected:
  Trace() = default;
  virtual ~Trace() = default;
};

}  // namespace tessaromedia
