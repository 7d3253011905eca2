#pragma once

#include "module/interface/CodecInst.h"
#include "module/media_file/source/MediaFileFormat.h"

namespace tessaromedia::voe {

// The file format and codec in which the mixers record: without a codec a raw 16 kHz PCM file of
// L16 (payload type 100, 320 samples, 1 channel, 320000 bit/s); L16, PCMU or PCMA (any case) a
// WAV file; any other codec a compressed file.
struct FileRecordingFormat {
  MediaFileFormat format;
  CodecInst codec;
};
FileRecordingFormat ChooseFileRecordingFormat(const CodecInst* codecInst);

}  // namespace tessaromedia::voe
