// Pre-encoded files from outside: the codec byte and the length-prefixed frames.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/media_file/source/MediaFileTestSupport.h"
#include "module/media_file/source/ModuleFileUtility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tessaromedia::CodecInst;
  const std::vector<uint8_t> bytes(data, data + size);
  const CodecInst codecs[] = {{0, "PCMU", 8000, 160, 1, 64000}, {-1, "L16", 16000, 320, 1, 256000}};
  for (const CodecInst& codec : codecs) {
    // Each codec and loop setting starts with its own stream and reader, so no position or state
    // carries over between the four runs.
    for (bool loop : {false, true}) {
      tessaromedia::test::MemoryInStream in(bytes, loop);
      tessaromedia::ModuleFileUtility utility(0);
      if (utility.InitPreEncodedReading(in, codec) != 0) continue;
      int8_t frame[400];
      int failures = 0;
      // The cap of 64 ends runs over a looping stream; reading goes on past the first three
      // failures.
      for (int read = 0; read < 64 && failures < 4; ++read) {
        // Odd reads offer only 100 of the 400 bytes, to try frames larger than the space given.
        if (utility.ReadPreEncodedData(in, frame, read % 2 ? 100 : sizeof(frame)) < 0) ++failures;
      }
    }
  }
  return 0;
}
