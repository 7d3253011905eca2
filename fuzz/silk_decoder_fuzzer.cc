// Feeds arbitrary bytes to the SILK frame decoder, packet after packet on one decoder: each
// record is a control byte (bit 0: the packet is lost and concealed), a 16-bit length and the
// payload, copied to exactly its size so that a read past it is caught. Frames are decoded while
// the packet's termination says more follow (at most five); the rate index inside each packet
// reaches every internal rate.

#include <cstdint>
#include <cstdlib>

#include "module/audio_codecs/silk/test/SilkTestPackets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto results = tessaromedia::test::DecodeSilkRecords(data, size);
  for (const auto& packet : results) {
    if (packet.codes.empty() || packet.codes.size() > 5) std::abort();
    for (int32_t code : packet.codes) {
      if (code != 0 && code != -11 && code != -12) std::abort();
    }
  }
  return 0;
}
