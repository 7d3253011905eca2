/*
 * Turns an optional codec into a matching pair of container format and codec settings for a
 * recorder, filling in a fixed L16 setup when no codec is given.
 */
#include "voice_engine/main/source/FileRecordingFormat.h"

#include <strings.h>

#include <cstring>

namespace tessaromedia::voe {

FileRecordingFormat ChooseFileRecordingFormat(const CodecInst* codecInst) {
  FileRecordingFormat result;
  if (codecInst == nullptr) {
    result.format = MediaFileFormat::Pcm16kHz;
    result.codec.pltype = 100;
    std::strncpy(result.codec.plname, "L16", sizeof(result.codec.plname) - 1);
    result.codec.plfreq = 16000;
    // 320 samples at 16000 Hz make packets of 20 ms.
    result.codec.pacsize = 320;
    result.codec.channels = 1;
    result.codec.rate = 320000;
    return result;
  }
  result.codec = *codecInst;
  const char* name = codecInst->plname;
  // Only the name decides, ignoring case: "pcmu" gives a WAV file, while "iLBC" falls through to
  // the compressed format.
  if (strcasecmp(name, "L16") == 0 || strcasecmp(name, "PCMU") == 0 ||
      strcasecmp(name, "PCMA") == 0) {
    result.format = MediaFileFormat::Wav;
  } else {
    result.format = MediaFileFormat::Compressed;
  }
  return result;
}

}  // namespace tessaromedia::voe
