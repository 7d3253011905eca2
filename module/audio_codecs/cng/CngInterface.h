#pragma once

#include <cstdint>

// Comfort noise (the SID frames of RFC 3389): an encoder that describes background noise by its
// level and a few reflection coefficients, and a decoder that turns the latest SID frame into
// noise of that level and spectrum. A SID frame is one level byte (index i stands for i dB below
// the level table's top, 94 for the quietest) followed by one byte per reflection coefficient.
// Plain functions over caller-owned instances: no locks, no trace, no allocation after
// creation; callers serialise the calls on one instance.
namespace tessaromedia {

struct TessaroCngEncInst;
struct TessaroCngDecInst;

// Error codes kept in the instances.
constexpr int16_t kCngErrorEncoderNotInitialised = 6120;
constexpr int16_t kCngErrorQuality = 6130;         // quality (LPC order) outside 1..12
constexpr int16_t kCngErrorTooManySamples = 6140;  // more than 640 samples, or a negative count
constexpr int16_t kCngErrorSampleRate = 6150;
constexpr int16_t kCngErrorDecoderNotInitialised = 6220;
constexpr int16_t kCngErrorEmptySid = 6230;  // a SID frame without its level byte

constexpr int kCngMaxSamples = 640;
constexpr int kCngMaxOrder = 12;

// Allocate an instance (not initialised); 0, or -1 with *handle null.
int16_t TessaroCng_CreateEnc(TessaroCngEncInst** handle);
int16_t TessaroCng_CreateDec(TessaroCngDecInst** handle);
// Release an instance (null is ignored); 0.
int16_t TessaroCng_FreeEnc(TessaroCngEncInst* instance);
int16_t TessaroCng_FreeDec(TessaroCngDecInst* instance);

// Clears the instance, then takes the rate (Hz), the SID interval (ms) and the quality (the LPC
// order, 1..12). 0, or -1 with kCngErrorQuality (checked first) or kCngErrorSampleRate.
int16_t TessaroCng_InitEnc(TessaroCngEncInst* instance, int16_t sampleRateHz, int16_t sidIntervalMs,
                           int16_t quality);

// Analyses a block of background noise (at most 640 samples, an even count for a symmetric
// window). When the SID interval has passed since the last SID frame, or forceSid is set, writes
// a SID frame of order + 1 bytes to `sid`, sets *bytesOut to its length and returns it;
// otherwise writes nothing, sets *bytesOut to 0 and returns 0. -1 with
// kCngErrorEncoderNotInitialised or kCngErrorTooManySamples. A block whose spectrum gives an
// unstable filter yields no frame and changes nothing.
int16_t TessaroCng_Encode(TessaroCngEncInst* instance, const int16_t* speech, int16_t samples,
                          uint8_t* sid, int16_t* bytesOut, int16_t forceSid);

// Clears the decoder and starts it silent (seed 7777, order 5); 0.
int16_t TessaroCng_InitDec(TessaroCngDecInst* instance);

// Takes the level and coefficients of a received SID frame for the noise that follows. Frames
// over 13 bytes are read as 13 (order 12, two's-complement coefficient bytes); shorter ones carry
// coefficients offset by 127. 0, or -1 with kCngErrorDecoderNotInitialised or kCngErrorEmptySid
// (a frame of 0 bytes, of which nothing is read).
int16_t TessaroCng_UpdateSid(TessaroCngDecInst* instance, const uint8_t* sid, int16_t bytes);

// Writes `samples` (at most 640) samples of comfort noise. newPeriod 1 starts a noise period
// (after other audio), gliding faster towards the latest SID frame; 0 continues. 0, or -1 with
// kCngErrorTooManySamples.
int16_t TessaroCng_Generate(TessaroCngDecInst* instance, int16_t* out, int16_t samples,
                            int16_t newPeriod);

int16_t TessaroCng_GetErrorCodeEnc(const TessaroCngEncInst* instance);
int16_t TessaroCng_GetErrorCodeDec(const TessaroCngDecInst* instance);

}  // namespace tessaromedia
