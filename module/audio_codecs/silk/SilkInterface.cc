// The flat SILK interface over heap instances: what the audio coding module and the jitter
// buffer call.
#include "module/audio_codecs/silk/SilkInterface.h"

#include <algorithm>
#include <new>

#include "module/audio_codecs/silk/SilkCodec.h"

namespace tessaromedia {

// The settings are held by value, while the codec state is a separate heap block that SilkCreate
// allocates and SilkFree deletes with the record. Every encoder call here needs both, so an
// instance is only usable once `state` is set.
struct TessaroSilkEncInst {
  SilkEncoderControl control;
  SilkEncoderState* state = nullptr;
};

struct TessaroSilkDecInst {
  SilkDecoderControl control;
  SilkDecoderState* state = nullptr;
};

namespace {

// Records and states are plain aggregates of the size the size queries report.
template <typename Instance, typename State>
int16_t SilkCreate(Instance** instance, int32_t (*size)(int32_t*)) {
  *instance = nullptr;
  int32_t bytes = 0;
  size(&bytes);
  // The codec reports its own idea of the state's size, and a mismatch with the type allocated
  // here refuses creation before anything is allocated.
  if (bytes != static_cast<int32_t>(sizeof(State))) return -1;
  auto* created = new (std::nothrow) Instance;
  if (created == nullptr) return -1;
  created->state = new (std::nothrow) State;
  if (created->state == nullptr) {
    // The caller still sees a null *instance on this path and so has nothing to free; the record
    // must go here or it leaks.
    delete created;
    return -1;
  }
  *instance = created;
  return 0;
}

template <typename Instance>
int16_t SilkFree(Instance* instance) {
  if (instance != nullptr) {
    // The state goes first, because its only pointer lives in the record deleted next.
    delete instance->state;
    delete instance;
  }
  return 0;
}

}  // namespace

int16_t TessaroSilk_CreateEnc(TessaroSilkEncInst** instance) {
  return SilkCreate<TessaroSilkEncInst, SilkEncoderState>(instance, SilkEncoderSize);
}

int16_t TessaroSilk_CreateDec(TessaroSilkDecInst** instance) {
  return SilkCreate<TessaroSilkDecInst, SilkDecoderState>(instance, SilkDecoderSize);
}

int16_t TessaroSilk_FreeEnc(TessaroSilkEncInst* instance) { return SilkFree(instance); }
int16_t TessaroSilk_FreeDec(TessaroSilkDecInst* instance) { return SilkFree(instance); }

// The settings are written after SilkInitEncoder, which is handed the same control record and may
// fill it. Nothing is checked here: an unsupported rate or packet size only shows at the first
// TessaroSilk_Encode. maxInternalRateHz also selects the range TessaroSilk_SetBitrate clamps to.
int16_t TessaroSilk_EncoderInit(TessaroSilkEncInst* instance, int16_t rateHz, int16_t packetSamples,
                                int16_t bitRate, int16_t /*dtx*/) {
  const int32_t code = SilkInitEncoder(instance->state, &instance->control);
  if (code < 0) return static_cast<int16_t>(code);
  SilkEncoderControl& control = instance->control;
  control.apiRateHz = rateHz;
  control.maxInternalRateHz = rateHz;
  control.packetSamples = packetSamples;
  control.targetRateBps = bitRate;
  control.lossPercent = 0;
  control.complexity = 2;
  control.fecEnabled = 1;
  control.dtxEnabled = 0;
  return 0;
}

int16_t TessaroSilk_Encode(TessaroSilkEncInst* instance, const int16_t* input, int16_t count,
                           uint8_t* output) {
  // In and out parameter: the room offered goes in and the packet's byte count comes back, so it
  // is set again for each call.
  int32_t bytes = kSilkEncodeByteBudget;
  const int32_t code =
      SilkEncode(instance->state, instance->control, input, count, output, &bytes);
  if (code < 0) return static_cast<int16_t>(code);
  return static_cast<int16_t>(bytes);
}

// The clamp follows the internal rate stored by TessaroSilk_EncoderInit, e.g. 7000 at 16000 Hz
// becomes 8000. A rate with no case is stored as given. The result always fits int16_t, since the
// input did and clamping from above only lowers it.
int16_t TessaroSilk_SetBitrate(TessaroSilkEncInst* instance, int16_t bitRate) {
  int32_t rate = bitRate;
  switch (instance->control.maxInternalRateHz) {
    case 8000:
      rate = std::clamp(rate, 5000, 20000);
      break;
    case 12000:
      rate = std::clamp(rate, 7000, 25000);
      break;
    case 16000:
      rate = std::clamp(rate, 8000, 32000);
      break;
    case 24000:
      rate = std::clamp(rate, 20000, 40000);
      break;
    default:
      break;
  }
  instance->control.targetRateBps = rate;
  return static_cast<int16_t>(rate);
}

int16_t TessaroSilk_SetDecoderRate(TessaroSilkDecInst* instance, int16_t rateHz) {
  instance->control.apiRateHz = rateHz;
  return 0;
}

int16_t TessaroSilk_DecoderInit(TessaroSilkDecInst* instance) {
  if (SilkInitDecoder(instance->state) != 0) return -1;
  // SilkInitDecoder sees only the state, so the control record's frame count is reset separately.
  instance->control.framesInPacket = 1;
  return 0;
}

int16_t TessaroSilk_Decode(TessaroSilkDecInst* instance, const uint8_t* payload, int16_t bytes,
                           int16_t* decoded, int16_t decodedRoom, int16_t* /*speechType*/) {
  SilkDecoderState* state = instance->state;
  SilkDecoderControl& control = instance->control;
  const int lost = payload == nullptr ? 1 : 0;
  // Any early end drops the rest of the packet, so the next call loads its own payload.
  const auto endPacket = [&](int32_t code) {
    state->moreFrames = 0;
    control.moreFrames = 0;
    return static_cast<int16_t>(code);
  };
  int32_t written = 0;
  do {
    // SilkDecode writes one frame at the output rate (nothing at a rate it refuses).
    const int32_t frameRoom = std::max(control.apiRateHz / 50, 0);
    // Checked before each frame, so a refused packet may already have written earlier ones. At
    // 8000 Hz a frame is 160 samples: with room for 320, a three-frame packet writes two and stops
    // at 320 + 160 > 320.
    if (written + frameRoom > decodedRoom) return endPacket(-1);
    int32_t count = 0;
    const int32_t code =
        SilkDecode(state, &control, lost, payload, bytes, decoded + written, &count);
    if (static_cast<int16_t>(code) < 0) return endPacket(code);
    written += count;
  } while (control.moreFrames == 1);
  return static_cast<int16_t>(written);
}

// A single SilkDecode call marked lost, with no loop and no room argument: `decoded` must hold one
// frame at the output rate, e.g. 160 samples at 8000 Hz.
int16_t TessaroSilk_DecodePlc(TessaroSilkDecInst* instance, int16_t* decoded, int16_t /*frames*/) {
  int32_t count = 0;
  const int32_t code =
      SilkDecode(instance->state, &instance->control, 1, nullptr, 0, decoded, &count);
  if (code < 0) return static_cast<int16_t>(code);
  return static_cast<int16_t>(count);
}

}  // namespace tessaromedia
