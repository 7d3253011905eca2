// Drives the SILK codec interface with arbitrary input. The first byte picks the side.
// Encoder: chunks of eight setting bytes (caller rate, highest internal rate, packet duration,
// target rate, loss, complexity, redundancy, DTX; invalid values included), a length in 10 ms
// steps and that much PCM; the codes must be the interface's own, and every packet must decode
// frame by frame without a corrupt-payload code.
// Decoder: records of a control byte (bit 0 lost, bit 1 re-initialise, bits 2..4 output rate),
// a room byte, a 16-bit length and the payload, through TessaroSilk_Decode; nothing may be
// written past the room, and a result never exceeds it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzReader.h"
#include "module/audio_codecs/silk/SilkCodec.h"
#include "module/audio_codecs/silk/SilkInterface.h"

namespace {

using namespace tessaromedia;

void FuzzEncoder(FuzzReader& in) {
  static constexpr int32_t kApiRates[8] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 11025};
  static constexpr int32_t kInternalRates[5] = {8000, 12000, 16000, 24000, 9000};
  auto encoder = std::make_unique<SilkEncoderState>();
  auto decoder = std::make_unique<SilkDecoderState>();
  SilkEncoderControl control;
  SilkInitEncoder(encoder.get(), &control);
  SilkInitDecoder(decoder.get());
  while (!in.Done()) {
    control.apiRateHz = kApiRates[in.Byte() % 8];
    control.maxInternalRateHz = kInternalRates[in.Byte() % 5];
    control.packetSamples = control.apiRateHz * 10 * (1 + in.Byte() % 11) / 1000;
    control.targetRateBps = 2000 + 500 * in.Byte();
    control.lossPercent = in.Byte() % 110;
    control.complexity = in.Byte() % 4;
    control.fecEnabled = in.Byte() % 3;
    control.dtxEnabled = in.Byte() % 3;
    const int32_t count = control.apiRateHz / 100 * (in.Byte() % 11);
    std::vector<int16_t> pcm(static_cast<size_t>(std::max(count, 1)));
    for (int16_t& s : pcm) s = static_cast<int16_t>(in.Word());
    std::vector<uint8_t> packet(kSilkMaxPacketBytes);
    int32_t bytes = static_cast<int32_t>(packet.size());
    const int32_t code =
        SilkEncode(encoder.get(), control, pcm.data(), count, packet.data(), &bytes);
    if (code > 0 || bytes < 0 || bytes > kSilkMaxPacketBytes) std::abort();
    if (code != 0 || bytes == 0) continue;
    packet.resize(static_cast<size_t>(bytes));  // exact, so that a read past it shows
    SilkDecoderControl decoding;
    decoding.apiRateHz = 48000;
    int16_t out[960];
    for (int frame = 0; frame < 5; ++frame) {
      int32_t samples = 0;
      const int32_t result =
          SilkDecode(decoder.get(), &decoding, 0, packet.data(), bytes, out, &samples);
      if (result == kSilkErrPayloadCorrupt) std::abort();
      if (result == kSilkErrPayloadTooLarge && bytes <= kSilkMaxPayloadBytes) std::abort();
      if (samples != 960) std::abort();
      if (decoding.moreFrames == 0) break;
    }
  }
}

void FuzzDecoder(FuzzReader& in) {
  static constexpr int16_t kOutputRates[8] = {8000, 12000, 16000, 24000, 32000, 7000, -17536, 0};
  TessaroSilkDecInst* decoder = nullptr;
  if (TessaroSilk_CreateDec(&decoder) != 0) std::abort();
  TessaroSilk_SetDecoderRate(decoder, 16000);
  TessaroSilk_DecoderInit(decoder);
  constexpr int16_t kCanary = 0x5A5A;
  std::vector<int16_t> out(255 * 20 + 64);
  while (!in.Done()) {
    const uint8_t control = in.Byte();
    const int16_t room = static_cast<int16_t>(in.Byte() * 20);
    const std::vector<uint8_t> payload = in.Bytes(in.Word() % 2100);
    if (control & 2) {
      TessaroSilk_SetDecoderRate(decoder, kOutputRates[(control >> 2) & 7]);
      TessaroSilk_DecoderInit(decoder);
    }
    std::fill(out.begin(), out.end(), kCanary);
    int16_t type = 0;
    const int16_t result =
        TessaroSilk_Decode(decoder, (control & 1) ? nullptr : payload.data(),
                           static_cast<int16_t>(payload.size()), out.data(), room, &type);
    if (result > room) std::abort();
    if (!std::all_of(out.begin() + room, out.end(), [](int16_t s) { return s == kCanary; })) {
      std::abort();
    }
  }
  TessaroSilk_FreeDec(decoder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in(data, size);
  if (in.Byte() & 1) {
    FuzzDecoder(in);
  } else {
    FuzzEncoder(in);
  }
  return 0;
}
