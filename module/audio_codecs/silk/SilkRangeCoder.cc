/*
 * Codes symbols by narrowing an interval held as a 32-bit base and a 16-bit range. The encoder
 * adds to the base and sends out its top bytes as the range shrinks; the decoder keeps the
 * payload's distance from the interval's lower end in the same field and finds the symbol whose
 * slice holds it. Both count position alike, so one bit count serves the flush and the termination
 * check. The pulse tree sits on top and codes each split of a block's total as one symbol. The
 * first coding error makes later symbol calls return at once.
 */
#include "module/audio_codecs/silk/SilkRangeCoder.h"

#include <cstring>

#include "module/audio_codecs/silk/SilkMath.h"
#include "module/audio_codecs/silk/SilkTables.h"

namespace tessaromedia {
namespace {

constexpr uint32_t kTopByte = 0xFF000000u;
constexpr uint32_t kSecondByte = 0x00FF0000u;

// Adds 1 to the bytes before `position`, carrying through bytes that wrap from 0xFF.
void PropagateCarry(SilkRangeCoderState* state, int32_t position) {
  // The loop ends at the first byte that does not wrap: 12 FF FF becomes 13 00 00.
  for (int32_t i = position - 1; i >= 0; --i) {
    if (++state->buffer[i] != 0) break;
  }
}

// The payload byte the decoder shifts in next: four ahead of the position, zero past the end.
uint8_t NextDecoderByte(const SilkRangeCoderState* state) {
  const int32_t at = state->position + 4;
  return at < state->bufferLength ? state->buffer[at] : 0;
}

void ShiftInByte(SilkRangeCoderState* state, uint32_t* base) {
  *base <<= 8;
  // Near the end zeros come in while position still counts up to bufferLength, which keeps it
  // equal to the encoder's count of written bytes; there it stops.
  if (state->position < state->bufferLength) {
    *base |= NextDecoderByte(state);
    ++state->position;
  }
}

}  // namespace

void SilkRangeEncoderReset(SilkRangeCoderState* state) {
  // The buffer keeps its old bytes, as only those before position count.
  state->bufferLength = kSilkMaxPayloadBytes;
  state->position = 0;
  state->base = 0;
  state->range = 0xFFFF;
  state->error = 0;
}

void SilkRangeEncode(SilkRangeCoderState* state, int32_t symbol, const uint16_t* cdf) {
  if (state->error != 0) return;
  const uint32_t lo = cdf[symbol];
  const uint32_t hi = cdf[symbol + 1];
  const uint32_t old = state->base;
  // Range and CDF values are at most 65535, so each product fits in 32 bits; only the addition can
  // wrap.
  uint32_t base = old + state->range * lo;
  const uint32_t r = state->range * (hi - lo);
  int32_t position = state->position;
  // A sum below the old base has wrapped past 2^32, and that lost 1 belongs to bytes already
  // written. It must be carried before this symbol adds bytes of its own.
  if (base < old) PropagateCarry(state, position);
  uint32_t range;
  // Each branch keeps range * 2^16 in step with the shifted base. As range starts at 0xFFFF and a
  // symbol is at least 1 wide, range stays at 256 or more, so two bytes are the most a symbol can
  // send out.
  if (r & kTopByte) {
    range = r >> 16;
  } else {
    const int bytes = (r & kSecondByte) ? 1 : 2;
    range = bytes == 1 ? r >> 8 : r;
    for (int b = 0; b < bytes; ++b) {
      if (position >= state->bufferLength) {
        // Base, range and position keep their values from before this symbol.
        state->error = kSilkRangeErrorEncoderFull;
        return;
      }
      state->buffer[position++] = static_cast<uint8_t>(base >> 24);
      base <<= 8;
    }
  }
  state->base = base;
  state->range = range;
  state->position = position;
}

void SilkRangeEncodeSeq(SilkRangeCoderState* state, const int32_t* symbols,
                        const uint16_t* const* cdfs, int count) {
  for (int i = 0; i < count; ++i) SilkRangeEncode(state, symbols[i], cdfs[i]);
}

void SilkRangeEncoderFlush(SilkRangeCoderState* state) {
  int32_t bytes;
  const int32_t bits = SilkRangeCoderBits(state, &bytes);
  // Bits still owed beyond the written bytes: 2 for a range of 0xFFFF, up to 10 for a range of
  // 256.
  const int32_t k = bits - 8 * state->position;
  uint32_t b = state->base >> 8;
  // Adds one unit of the k-bit grid, and the mask then drops the lower bits. The interval is more
  // than two such units wide, so the result lies inside it whatever bytes follow. After a reset k
  // is 2 and b becomes 0x400000.
  b += 0x800000u >> (k - 1);
  b &= 0xFFFFFFFFu << (24 - k);
  // Bit 24 is the carry out of the rounding; it has to reach the earlier bytes before position
  // moves.
  if (b & 0x01000000u) PropagateCarry(state, state->position);
  if (state->position < state->bufferLength) {
    state->buffer[state->position++] = static_cast<uint8_t>(b >> 16);
    if (k > 8 && state->position < state->bufferLength) {
      state->buffer[state->position++] = static_cast<uint8_t>(b >> 8);
    }
  }
  // Fills the unused low bits with ones, the pattern SilkRangeDecoderVerify looks for: 2 used bits
  // turn 0x40 into 0x7F.
  if ((bits & 7) != 0 && bytes - 1 < state->bufferLength) {
    state->buffer[bytes - 1] |= static_cast<uint8_t>(0xFF >> (bits & 7));
  }
}

void SilkRangeDecoderLoad(SilkRangeCoderState* state, const uint8_t* payload, int32_t length) {
  if (length > kSilkMaxPayloadBytes) {
    state->error = kSilkRangeErrorPayloadTooLong;
    return;
  }
  if (length < 0) length = 0;
  if (length > 0) std::memcpy(state->buffer, payload, static_cast<size_t>(length));
  state->bufferLength = length;
  state->position = 0;
  uint32_t base = 0;
  for (int i = 0; i < 4; ++i) base = base << 8 | (i < length ? state->buffer[i] : 0);
  state->base = base;
  state->range = 0xFFFF;
  state->error = 0;
}

// startIndex must lie before the table's closing 65535, because the upward search reads the next
// entry without testing the first. On an error the symbol stays 0 and base and range stay as they
// were.
void SilkRangeDecode(SilkRangeCoderState* state, int32_t* symbol, const uint16_t* cdf,
                     int startIndex) {
  *symbol = 0;
  if (state->error != 0) return;
  uint32_t base = state->base;
  const uint32_t range = state->range;
  int i = startIndex;
  uint32_t hi = cdf[i];
  uint32_t lo = 0;
  // The slice starts above the code value, so the symbol lies below startIndex and the search
  // walks down; otherwise it walks up.
  if (range * hi > base) {
    for (;;) {
      lo = cdf[--i];
      if (range * lo <= base) break;
      hi = lo;
      if (hi == 0) {
        state->error = kSilkRangeErrorSearch;
        return;
      }
    }
  } else {
    for (;;) {
      lo = hi;
      hi = cdf[++i];
      if (range * hi > base) {
        --i;
        break;
      }
      // The code value lies beyond the last symbol, which a base of 0xFFFFFFFF does at full range:
      // 65535 * 65535 is only 0xFFFE0001.
      if (hi == 0xFFFF) {
        state->error = kSilkRangeErrorSearch;
        return;
      }
    }
  }
  // Makes base relative to the chosen slice, so it is now less than r.
  base -= range * lo;
  const uint32_t r = range * (hi - lo);
  uint32_t newRange;
  if (r & kTopByte) {
    newRange = r >> 16;
  } else if (r & kSecondByte) {
    newRange = r >> 8;
    // The top byte has to be zero here, or the shift would drop live bits.
    if (base >> 24) {
      state->error = kSilkRangeErrorNormalise;
      return;
    }
    ShiftInByte(state, &base);
  } else {
    newRange = r;
    if (base >> 16) {
      state->error = kSilkRangeErrorNormalise;
      return;
    }
    ShiftInByte(state, &base);
    ShiftInByte(state, &base);
  }
  if (newRange == 0) {
    state->error = kSilkRangeErrorZeroRange;
    return;
  }
  state->base = base;
  state->range = newRange;
  *symbol = i;
}

void SilkRangeDecodeSeq(SilkRangeCoderState* state, int32_t* symbols, const uint16_t* const* cdfs,
                        const int32_t* startIndices, int count) {
  for (int i = 0; i < count; ++i) SilkRangeDecode(state, &symbols[i], cdfs[i], startIndices[i]);
}

int32_t SilkRangeCoderBits(const SilkRangeCoderState* state, int32_t* bytes) {
  // A range of 0xFFFF has 16 leading zeros after the subtraction, which gives 2 bits at position
  // 0.
  const int32_t bits =
      8 * state->position + SilkLeadingZeros32(static_cast<int32_t>(state->range - 1)) - 14;
  *bytes = (bits + 7) >> 3;
  return bits;
}

void SilkRangeDecoderVerify(SilkRangeCoderState* state) {
  int32_t bytes;
  const int32_t bits = SilkRangeCoderBits(state, &bytes);
  // The symbols used more bytes than the payload holds. A longer payload passes this test.
  if (bytes - 1 >= state->bufferLength) {
    state->error = kSilkRangeErrorCheck;
    return;
  }
  if ((bits & 7) == 0) return;
  const uint8_t mask = static_cast<uint8_t>(0xFF >> (bits & 7));
  if ((state->buffer[bytes - 1] & mask) != mask) state->error = kSilkRangeErrorCheck;
}

namespace {

// The 15 splits of a block, depth first and left before right: the level and, in the tree's
// node numbering below, the first child's node. Nodes: 0..15 the samples, 16..23 pairs,
// 24..27 quads, 28..29 halves, 30 the block.
struct ShellSplit {
  int level;
  int parent;
  int firstChild;
};
// The encoder and decoder must walk the same order, and a parent must come before its children so
// that the decoder knows its count. A node n above 15 has its first child at 2 * (n - 16).
constexpr ShellSplit kShellSplits[15] = {
    {3, 30, 28}, {2, 28, 24}, {1, 24, 16}, {0, 16, 0},  {0, 17, 2},
    {1, 25, 18}, {0, 18, 4},  {0, 19, 6},  {2, 29, 26}, {1, 26, 20},
    {0, 20, 8},  {0, 21, 10}, {1, 27, 22}, {0, 22, 12}, {0, 23, 14},
};
constexpr int kShellNodes = 31;

const uint16_t* ShellCdf(int level, int32_t parent) {
  return kSilkShellCdf[level] + kSilkShellOffsets[parent];
}

// Sums of the node pairs below each inner node.
void FillShellTree(int32_t* node) {
  for (int i = 0; i < 8; ++i) node[16 + i] = node[2 * i] + node[2 * i + 1];
  for (int i = 0; i < 4; ++i) node[24 + i] = node[16 + 2 * i] + node[17 + 2 * i];
  for (int i = 0; i < 2; ++i) node[28 + i] = node[24 + 2 * i] + node[25 + 2 * i];
  node[30] = node[28] + node[29];
}

void ZeroBlock(int32_t* counts) {
  for (int i = 0; i < kSilkShellBlock; ++i) counts[i] = 0;
}

}  // namespace

// The total itself is not coded, so the decoder's caller must get it by other means. A zero parent
// costs nothing, since both children must be zero.
void SilkPulseTreeEncode(SilkRangeCoderState* state, const int32_t* counts) {
  int32_t node[kShellNodes];
  for (int i = 0; i < kSilkShellBlock; ++i) node[i] = counts[i];
  FillShellTree(node);
  for (const ShellSplit& split : kShellSplits) {
    const int32_t parent = node[split.parent];
    if (parent > 0) SilkRangeEncode(state, node[split.firstChild], ShellCdf(split.level, parent));
  }
}

void SilkPulseTreeDecode(int32_t* counts, SilkRangeCoderState* state, int32_t total) {
  ZeroBlock(counts);
  // Checked before any table lookup, as the total picks the offset into the top level's CDFs. An
  // earlier error is kept.
  if (total < 0 || total > kSilkShellLimit[3]) {
    if (state->error == 0) state->error = kSilkRangeErrorInvalidValue;
    return;
  }
  int32_t node[kShellNodes] = {};
  node[30] = total;
  for (const ShellSplit& split : kShellSplits) {
    const int32_t parent = node[split.parent];
    int32_t first = 0;
    if (parent > 0) {
      // The search starts at an even split, the middle of the parent + 1 possible symbols.
      SilkRangeDecode(state, &first, ShellCdf(split.level, parent), parent >> 1);
    }
    if (state->error != 0) return;
    const int32_t second = parent - first;
    // A child above the next level's limit would index past that level's CDF family.
    if (split.level > 0 &&
        (first > kSilkShellLimit[split.level - 1] || second > kSilkShellLimit[split.level - 1])) {
      state->error = kSilkRangeErrorInvalidValue;
      return;
    }
    node[split.firstChild] = first;
    node[split.firstChild + 1] = second;
  }
  // Copied only after all splits succeed, so each early return leaves the zeros set at the start.
  for (int i = 0; i < kSilkShellBlock; ++i) counts[i] = node[i];
}

}  // namespace tessaromedia
