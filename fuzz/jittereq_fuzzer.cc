// Packet input of the jitter buffer from outside: random headers, payload types of every
// registered kind (RED and telephone events included), sizes and timestamps, between output
// cycles and setting changes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzReader.h"
#include "module/audio_codecs/amr/AmrInterface.h"
#include "module/audio_codecs/cng/CngInterface.h"
#include "module/audio_codecs/g711/G711Interface.h"
#include "module/audio_codecs/g729/G729Interface.h"
#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"
#include "module/audio_coding/jittereq/source/codec_db.h"
#include "module/audio_coding/jittereq/source/tessaro_jittereq.h"
#include "module/audio_coding/jittereq/test/JitterEqTestDecoders.h"
#include "module/audio_coding/jittereq/test/JitterEqTestInstance.h"
#include "module/audio_coding/main/source/JitterEqFunctionAdapters.h"

namespace {

using namespace tessaromedia;

// Owns the decoder states that the codec definitions from Register point to, so it has to outlive
// the last RecOut that may decode through them.
struct Codecs {
  Codecs() {
    TessaroG729_CreateDec(&g729);
    TessaroG729_DecoderInit(g729);
    TessaroAmr_CreateDec(&amr);
    TessaroCng_CreateDec(&cng);
  }
  ~Codecs() {
    TessaroG729_FreeDec(g729);
    TessaroAmr_FreeDec(amr);
    TessaroCng_FreeDec(cng);
  }
  TessaroG729DecInst* g729 = nullptr;
  TessaroAmrDecInst* amr = nullptr;
  TessaroCngDecInst* cng = nullptr;
};

// 99 and 55 have no definition in Register, so packets of an unregistered type are inserted as
// well. Entries are one byte each, which lets sizeof serve as the element count where an index is
// drawn.
constexpr uint8_t kPayloadTypes[] = {0, 8, 97, 18, 105, 13, 98, 99, 106, 127, 100, 101, 96, 55};

void Register(testbed::JitterEqTestInstance& jitter, Codecs& codecs) {
  using namespace jittereq_adapters;
  // Both CNG entries, 13 at 8000 Hz and 98 at 16000 Hz, share one decoder state. CNG, AVT and RED
  // carry no decode function.
  std::vector<JitterEqCodecDef> defs = {
      testbed::TestCodecDef(kJitterEqPCMU, 0, 8000, TessaroG711_DecodeU),
      testbed::TestCodecDef(kJitterEqPCMA, 8, 8000, TessaroG711_DecodeA),
      testbed::TestCodecDef(kJitterEqILBC, 97, 8000, testbed::IlbcShapeDecode),
      testbed::TestCodecDef(kJitterEqG729, 18, 8000, Decode<TessaroG729DecInst, TessaroG729_Decode>,
                            codecs.g729),
      testbed::TestCodecDef(kJitterEqAMR, 105, 8000, Decode<TessaroAmrDecInst, TessaroAmr_Decode>,
                            codecs.amr),
      testbed::TestCodecDef(kJitterEqCNG, 13, 8000, nullptr, codecs.cng),
      testbed::TestCodecDef(kJitterEqCNG, 98, 16000, nullptr, codecs.cng),
      testbed::TestCodecDef(kJitterEqAVT, 106, 8000, nullptr),
      testbed::TestCodecDef(kJitterEqRED, 127, 8000, nullptr),
      testbed::TestCodecDef(kJitterEqPCM16B_WB, 100, 16000, testbed::LinearPcmDecode),
      testbed::TestCodecDef(kJitterEqPCM16B_SWB32, 101, 32000, testbed::LinearPcmDecode),
      testbed::TestCodecDef(kJitterEqPCM16B, 96, 8000, testbed::CodecNoiseDecode),
  };
  // Index 3 is the G.729 entry, counting PCMU, PCMA and iLBC before it. An entry added ahead of it
  // would move these hooks onto a codec whose state is of another type.
  defs[3].conceal = Conceal<TessaroG729DecInst, TessaroG729_DecodePlc>;
  defs[3].decoderInit = Init<TessaroG729DecInst, TessaroG729_DecoderInit>;
  for (const JitterEqCodecDef& def : defs) jitter.Add(def);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in(data, size);
  testbed::JitterEqTestInstance jitter(8000, {1, 2, 5, 21, 41, 9, 10});
  Codecs codecs;
  Register(jitter, codecs);
  uint16_t sequenceNumber = in.Word();
  uint32_t timestamp = static_cast<uint32_t>(in.Word()) << 16 | in.Word();
  uint32_t ssrc = 1;
  std::vector<int16_t> block;
  int steps = 0;
  // The step cap bounds the work for long inputs: at most 2000 steps of up to 8 output blocks
  // each.
  while (!in.Done() && steps++ < 2000) {
    const uint8_t op = in.Byte();
    // The low three bits pick the action, leaving 0x40 and 0x80 free as packet flags: 0xC1 gives
    // case 1 with both set.
    switch (op % 8) {
      case 0:
      case 1:
      case 2: {
        const uint8_t payloadType = kPayloadTypes[in.Byte() % sizeof(kPayloadTypes)];
        // Moves by -1, 0, 1 or 2, giving reordered, repeated, consecutive and skipped numbers; the
        // cast wraps 65535 to 0.
        sequenceNumber = static_cast<uint16_t>(sequenceNumber + (in.Byte() % 4) - 1);
        // The signed step lets time run backwards: 0xFFF6 becomes -10, which unsigned addition
        // subtracts modulo 2^32.
        timestamp += static_cast<uint32_t>(static_cast<int16_t>(in.Word()));
        // Toggles between 1 and 0x54, so an earlier source can return.
        if (op & 0x80) ssrc ^= 0x55;
        // Long packets reach 1999 bytes, others 255.
        const size_t length = (op & 0x40) ? in.Word() % 2000 : in.Byte();
        jitter.Insert(payloadType, sequenceNumber, timestamp, ssrc, in.Bytes(length), in.Word());
        break;
      }
      case 3:
        TessaroJitterEQ_SetPlayoutMode(jitter.get(), in.Byte() % 5);
        TessaroJitterEQ_SetAVTPlayout(jitter.get(), in.Byte() & 1);
        TessaroJitterEQ_SetBGNMode(jitter.get(), in.Byte() % 3);
        TessaroJitterEQ_SetExtraDelay(jitter.get(), in.Word() % 1100);
        break;
      // Half of the op values, 4 to 7, land here and pull one to eight blocks.
      default: {
        const int blocks = 1 + in.Byte() % 8;
        for (int b = 0; b < blocks; ++b) jitter.RecOut(block);
        break;
      }
    }
  }
  JitterEqNetworkStats stats;
  TessaroJitterEQ_getNetworkStatistics(jitter.get(), &stats);
  return 0;
}
