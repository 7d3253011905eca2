#pragma once

#include <cstdint>

// The SILK speech codec's flat interface (8, 12 and 16 kHz packets of 20 to 100 ms): heap
// instances that the audio coding module creates, initialises and frees, and whose decoder the
// jitter buffer drives. The encoder runs at complexity 2 with in-band redundancy allowed, 0 %
// expected loss and DTX off. One thread per instance.
namespace tessaromedia {

struct TessaroSilkEncInst;
struct TessaroSilkDecInst;

// 0, or -1 with *instance null.
int16_t TessaroSilk_CreateEnc(TessaroSilkEncInst** instance);
int16_t TessaroSilk_CreateDec(TessaroSilkDecInst** instance);
// 0 (null is ignored).
int16_t TessaroSilk_FreeEnc(TessaroSilkEncInst* instance);
int16_t TessaroSilk_FreeDec(TessaroSilkDecInst* instance);
// Resets the encoder for a rate, a packet size in samples and a bit rate (the DTX flag is not
// read); 0 or a negative code.
int16_t TessaroSilk_EncoderInit(TessaroSilkEncInst* instance, int16_t rateHz, int16_t packetSamples,
                                int16_t bitRate, int16_t dtx);
// Encodes whole 10 ms steps of input; the packet's byte count once a packet is complete (0
// before), or a negative code. `output` holds 2048 bytes.
int16_t TessaroSilk_Encode(TessaroSilkEncInst* instance, const int16_t* input, int16_t count,
                           uint8_t* output);
// Clamps the rate to the encoder rate's range (8000 Hz: 5000..20000, 12000 Hz: 7000..25000,
// 16000 Hz: 8000..32000, 24000 Hz: at least 20000), stores and returns it.
int16_t TessaroSilk_SetBitrate(TessaroSilkEncInst* instance, int16_t bitRate);
// The decoder's output rate, set before TessaroSilk_DecoderInit; 0.
int16_t TessaroSilk_SetDecoderRate(TessaroSilkDecInst* instance, int16_t rateHz);
int16_t TessaroSilk_DecoderInit(TessaroSilkDecInst* instance);
// Decodes every frame of a packet (a null payload conceals one frame) into at most
// `decodedRoom` samples; the sample count or a negative code. A packet whose next frame would not
// fit is refused with -1. Every refusal ends the packet, so the next call loads a new payload.
// *speechType is not written.
int16_t TessaroSilk_Decode(TessaroSilkDecInst* instance, const uint8_t* payload, int16_t bytes,
                           int16_t* decoded, int16_t decodedRoom, int16_t* speechType);
// Conceals one lost frame; its sample count or a negative code.
int16_t TessaroSilk_DecodePlc(TessaroSilkDecInst* instance, int16_t* decoded, int16_t frames);

}  // namespace tessaromedia
