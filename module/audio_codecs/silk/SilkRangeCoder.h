#pragma once

#include <cstdint>

// The range coder every SILK payload passes through, and the shell coder that splits the pulse
// count of a 16-sample block into per-sample counts.
//
// Probability tables are cumulative distributions (CDFs) of unsigned 16-bit values that start at
// 0 and end at 65535; a table of n + 1 entries codes the symbols 0..n-1, symbol s owning
// [cdf[s], cdf[s+1]). A decoder starts its search at a caller-given index; the index only speeds
// the search up. Once an error is set, an encoder writes nothing more and a decoder returns
// symbol 0 for every further call; callers read the error field. Plain functions over
// caller-owned states; any thread, one thread per state.
namespace tessaromedia {

constexpr int kSilkMaxPayloadBytes = 1024;

// Error codes kept in SilkRangeCoderState::error.
constexpr int32_t kSilkRangeErrorEncoderFull = -1;     // the encoder would write past 1024 bytes
constexpr int32_t kSilkRangeErrorSearch = -2;          // the decoder's search left the table
constexpr int32_t kSilkRangeErrorNormalise = -3;       // a normalisation check failed
constexpr int32_t kSilkRangeErrorZeroRange = -4;       // the interval width became 0
constexpr int32_t kSilkRangeErrorCheck = -5;           // the termination check failed
constexpr int32_t kSilkRangeErrorPastPayload = -6;     // the frame reader read past the payload
constexpr int32_t kSilkRangeErrorRateIndex = -7;       // the frame reader met an invalid rate
constexpr int32_t kSilkRangeErrorPayloadTooLong = -8;  // a payload above 1024 bytes was loaded
// The frame reader met a value a valid stream never carries: a shell split above the next
// level's limit, too many escapes in one block, or a pitch lag whose re-whitening would start
// before the output history.
constexpr int32_t kSilkRangeErrorInvalidValue = -9;

struct SilkRangeCoderState {
  int32_t bufferLength = 0;  // encoder: capacity (1024); decoder: payload length
  int32_t position = 0;      // encoder: bytes written; decoder: bytes consumed beyond the first 4
  uint32_t base = 0;         // lower end of the coding interval, 32 fraction bits
  uint32_t range = 0;        // width of the interval divided by 2^16
  int32_t error = 0;         // 0, or the first error met
  uint8_t buffer[kSilkMaxPayloadBytes] = {};
};

void SilkRangeEncoderReset(SilkRangeCoderState* state);
void SilkRangeEncode(SilkRangeCoderState* state, int32_t symbol, const uint16_t* cdf);
void SilkRangeEncodeSeq(SilkRangeCoderState* state, const int32_t* symbols,
                        const uint16_t* const* cdfs, int count);
// Terminates the stream: the payload is then buffer[0 .. bytes-1], bytes from
// SilkRangeCoderBits.
void SilkRangeEncoderFlush(SilkRangeCoderState* state);

// Copies the payload. A payload above 1024 bytes sets error -8 and changes nothing else; missing
// bytes of a payload under four bytes count as zeros, and past the payload's end the decoder
// shifts in zeros, so nothing beyond the given bytes is ever read.
void SilkRangeDecoderLoad(SilkRangeCoderState* state, const uint8_t* payload, int32_t length);
void SilkRangeDecode(SilkRangeCoderState* state, int32_t* symbol, const uint16_t* cdf,
                     int startIndex);
void SilkRangeDecodeSeq(SilkRangeCoderState* state, int32_t* symbols, const uint16_t* const* cdfs,
                        const int32_t* startIndices, int count);
// Bits used so far; *bytes = the bytes they occupy.
int32_t SilkRangeCoderBits(const SilkRangeCoderState* state, int32_t* bytes);
// After the last frame of a payload: error -5 unless the stream ends as the encoder ends it.
void SilkRangeDecoderVerify(SilkRangeCoderState* state);

constexpr int kSilkShellBlock = 16;
// Largest parent count each level of the shell tree takes: 2, 4, 8 and 16 samples.
constexpr int32_t kSilkShellLimit[4] = {6, 8, 12, 18};

// Codes the split of a block's 16 non-negative counts; the caller keeps every parent within
// its level's limit.
void SilkPulseTreeEncode(SilkRangeCoderState* state, const int32_t* counts);
// Rebuilds the 16 counts from their total (0..18). A child count above the next level's limit
// sets kSilkRangeErrorInvalidValue and zero counts.
void SilkPulseTreeDecode(int32_t* counts, SilkRangeCoderState* state, int32_t total);

}  // namespace tessaromedia
