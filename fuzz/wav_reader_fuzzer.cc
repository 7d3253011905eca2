// WAV files from outside: header parsing, mono and stereo block reads, looping restarts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/media_file/source/MediaFileTestSupport.h"
#include "module/media_file/source/ModuleFileUtility.h"

// Parses the same bytes twice, each time from a new stream and reader: once straight through, once
// looping with 20 and 60 as the start and stop arguments. A refused header skips that pass alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessaromedia::ModuleFileUtility;
  const std::vector<uint8_t> bytes(data, data + size);
  for (bool loop : {false, true}) {
    tessaromedia::test::MemoryInStream in(bytes, loop);
    ModuleFileUtility utility(0);
    if (utility.InitWavReading(in, loop ? 20 : 0, loop ? 60 : 0) != 0) continue;
    int8_t mono[ModuleFileUtility::kConversionBufferSize];
    int8_t left[ModuleFileUtility::kConversionBufferSize];
    int8_t right[ModuleFileUtility::kConversionBufferSize];
    for (int block = 0; block < 64; ++block) {
      const int32_t got = block % 3 == 2
                              ? utility.ReadWavDataAsStereo(in, left, right, sizeof(left))
                              : utility.ReadWavDataAsMono(in, mono, sizeof(mono));
      // Blocks 2, 5, 8 and so on are stereo reads; an empty or failed one does not end the pass, a
      // mono one does.
      if (got <= 0 && block % 3 != 2) break;
    }
  }
  return 0;
}
