/*
 * Turns the parts of a trace entry into one line of text, in buffers the caller owns and with no
 * state between calls. TimeDelta bounds the step since the previous millisecond, FormatTime prints
 * it with the clock time, and Build takes that finished column and joins it to the level, module,
 * id, thread and text. Padded labels and number widths keep each column at its offset. The caller
 * holds the previous millisecond and must format the time before it calls Build.
 */
#include "system_wrappers/source/TraceLine.h"

#include <cstdio>
#include <cstring>

namespace tessaromedia {

namespace {

// The widest number that "%5u" prints without pushing the column past its width.
constexpr uint32_t kMaxDelta = 99999;
// Separates real steps from wrapped ones: 5 - 900 in unsigned arithmetic gives 4294966401, far
// above this limit, so TimeDelta turns it into 0.
constexpr uint32_t kLargestPlausibleDelta = 0x0FFFFFFF;

// Each label, the blank default included, is 12 characters long; a label of another length would
// shift every later column.
const char* LevelColumn(TraceLevel level) {
  switch (level) {
    case kLevelStateInfo:
      return "STATEINFO ; ";
    case kLevelWarning:
      return "WARNING   ; ";
    case kLevelError:
      return "ERROR     ; ";
    case kLevelCritical:
      return "CRITICAL  ; ";
    case kLevelApiCall:
      return "APICALL   ; ";
    case kLevelModuleCall:
      return "MODULECALL; ";
    case kLevelMemory:
      return "MEMORY    ; ";
    case kLevelTimer:
      return "TIMER     ; ";
    case kLevelStream:
      return "STREAM    ; ";
    case kLevelDebug:
      return "DEBUG     ; ";
    case kLevelInfo:
      return "DEBUGINFO ; ";
    default:
      return "            ";
  }
}

// Labels are right-aligned to 13 characters. A value outside the cases gets 13 blanks, so the id
// still lands in its place.
const char* ModuleLabel(TraceModule module) {
  switch (module) {
    case kModuleVoice:
      return "       VOICE:";
    case kModuleVideo:
      return "       VIDEO:";
    case kModuleUtility:
      return "     UTILITY:";
    case kModuleRtpRtcp:
      return "    RTP/RTCP:";
    case kModuleTransport:
      return "   TRANSPORT:";
    case kModuleSrtp:
      return "        SRTP:";
    case kModuleAudioCoding:
      return "AUDIO CODING:";
    case kModuleAudioMixerServer:
      return " AUDIO MIX/S:";
    case kModuleAudioMixerClient:
      return " AUDIO MIX/C:";
    case kModuleFile:
      return "        FILE:";
    case kModuleAudioProcessing:
      return "  AUDIO PROC:";
    case kModuleVideoCoding:
      return "VIDEO CODING:";
    case kModuleVideoMixer:
      return "   VIDEO MIX:";
    case kModuleAudioDevice:
      return "AUDIO DEVICE:";
    case kModuleVideoRenderer:
      return "VIDEO RENDER:";
    case kModuleVideoCapture:
      return "VIDEO CAPTUR:";
    case kModuleVideoProcessing:
      return "  VIDEO PROC:";
  }
  return "             ";
}

}  // namespace

uint32_t TraceLine::TimeDelta(uint32_t millisecond, uint32_t previous) {
  uint32_t delta = millisecond - previous;
  if (previous == 0 || delta > kLargestPlausibleDelta) delta = 0;
  return delta > kMaxDelta ? kMaxDelta : delta;
}

void TraceLine::FormatTime(char* column, const TraceTime& time, uint32_t delta) {
  // The widths are minimums, so a larger number would lengthen the column; the size limit then
  // cuts it at 22 characters and still terminates it.
  std::snprintf(column, kTimeColumnLength + 1, "(%2u:%2u:%2u:%3u |%5u) ", time.hour, time.minute,
                time.second, time.millisecond, delta);
}

int TraceLine::Build(char* line, TraceLevel level, const char* timeColumn, TraceModule module,
                     int32_t id, uint32_t threadId, const char* text) {
  char moduleColumn[32];
  // -1 is printed whole, since splitting it would show -1 and 65535. Both formats add 12
  // characters to the label, 25 in all.
  if (id == -1) {
    std::snprintf(moduleColumn, sizeof(moduleColumn), "%s%11ld;", ModuleLabel(module),
                  static_cast<long>(id));
  } else {
    // The high half keeps its sign and the low half does not: 0x00010002 prints 1 and 2, -2 prints
    // -1 and 65534.
    std::snprintf(moduleColumn, sizeof(moduleColumn), "%s%5ld %5ld;", ModuleLabel(module),
                  static_cast<long>(id >> 16), static_cast<long>(id & 0xFFFF));
  }
  int length = std::snprintf(line, kMaxLineLength + 1, "%s%s%s%10u; ", LevelColumn(level),
                             timeColumn, moduleColumn, threadId);
  // snprintf answers a negative number on failure and the uncut length when it truncates. Without
  // both clamps the room computed below could wrap to a huge size.
  if (length < 0) length = 0;
  if (length > kMaxLineLength) length = kMaxLineLength;
  // The text takes what the columns leave: 182 characters after the usual 71.
  const size_t room = static_cast<size_t>(kMaxLineLength - length);
  // Reads no further than the room left, so a long text is cut here without being scanned to its
  // end.
  const size_t textLength = strnlen(text, room);
  std::memcpy(line + length, text, textLength);
  length += static_cast<int>(textLength);
  // memcpy brings no terminator; the index is at most 253, inside the 256-byte slot.
  line[length] = '\0';
  return length + 1;
}

}  // namespace tessaromedia
