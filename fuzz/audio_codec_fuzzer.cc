// Feeds arbitrary payloads to the decoders that received RTP reaches: AMR-NB payloads with an
// arbitrary output room, comfort-noise SID frames and the noise generated after them, G.729
// pieces of any length and G.711. Each output buffer is exactly as large as the room given, so a
// write past it is caught.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "module/audio_codecs/amr/AmrInterface.h"
#include "module/audio_codecs/cng/CngInterface.h"
#include "module/audio_codecs/g711/G711Interface.h"
#include "module/audio_codecs/g729/G729Interface.h"

using namespace tessaromedia;

namespace {

struct Decoders {
  Decoders() {
    TessaroAmr_CreateDec(&amr);
    TessaroCng_CreateDec(&cng);
    TessaroCng_InitDec(cng);
    TessaroG729_CreateDec(&g729);
    TessaroG729_DecoderInit(g729);
  }
  TessaroAmrDecInst* amr = nullptr;
  TessaroCngDecInst* cng = nullptr;
  TessaroG729DecInst* g729 = nullptr;
};

// A copy of exactly the payload's bytes, so a read past them is caught.
std::vector<uint8_t> Exactly(const uint8_t* data, size_t size) {
  return std::vector<uint8_t>(data, data + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Decoders decoders;
  if (size < 3) return 0;
  const uint8_t selector = data[0];
  const int room = (data[1] | (data[2] << 8)) % 4000;
  data += 3;
  size = std::min<size_t>(size - 3, 32767);
  const auto payload = Exactly(data, size);
  const int16_t bytes = static_cast<int16_t>(payload.size());
  std::vector<int16_t> out(room);
  int16_t speechType = 0;
  switch (selector % 4) {
    case 0: {
      const int16_t samples = TessaroAmr_Decode(decoders.amr, payload.data(), bytes, out.data(),
                                                static_cast<int16_t>(room), &speechType);
      if (samples > room || (samples >= 0 && samples % 160 != 0)) std::abort();
      break;
    }
    case 1: {
      const int16_t result = TessaroCng_UpdateSid(decoders.cng, payload.data(), bytes);
      if (bytes == 0 && result != -1) std::abort();
      const int16_t generate = TessaroCng_Generate(
          decoders.cng, out.data(), static_cast<int16_t>(room), selector & 4 ? 1 : 0);
      if ((room > kCngMaxSamples) != (generate == -1)) std::abort();
      break;
    }
    case 2: {
      // Pieces of the lengths the first bytes give, each copied to exactly its size.
      size_t at = 0;
      while (at < payload.size()) {
        const size_t piece = std::min<size_t>(payload[at] % 12, payload.size() - at - 1);
        const auto part = Exactly(payload.data() + at + 1, piece);
        const int16_t samples = TessaroG729_Decode(
            decoders.g729, part.empty() ? nullptr : part.data(), static_cast<int16_t>(piece),
            out.data(), static_cast<int16_t>(room), &speechType);
        if (samples != (room >= kG729FrameSamples ? kG729FrameSamples : -1)) std::abort();
        at += piece + 1;
      }
      break;
    }
    default: {
      const auto decode = selector & 4 ? TessaroG711_DecodeA : TessaroG711_DecodeU;
      const int16_t samples = decode(nullptr, payload.data(), bytes, out.data(),
                                     static_cast<int16_t>(room), &speechType);
      if (samples != (bytes <= room ? bytes : -1)) std::abort();
      break;
    }
  }
  return 0;
}
