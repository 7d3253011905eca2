#pragma once

#include <cstdint>

namespace tessaromedia {

// FEC protection factors (0-255 scale, at most 127) by effective rate index (50 rows of 5 kbit per
// frame steps) and loss (129 columns, 0-128 on the 0-255 scale).
constexpr int kCodeRateTableRows = 50;
constexpr int kLossColumns = 129;
constexpr int kCodeRateXORTableSize = kCodeRateTableRows * kLossColumns;  // 6450
extern const uint8_t kCodeRateXORTable[kCodeRateXORTableSize];

// The average share of lost packets FEC recovers (0-255 scale, at most 74) by the pair of source
// and FEC packet counts (S, F), 1 <= F <= S <= 24, numbered S by S and within S by F, and loss.
constexpr int kMaxFecPairSide = 24;
constexpr int kFecPairCount = kMaxFecPairSide * (kMaxFecPairSide + 1) / 2;     // 300
constexpr int kAvgFECRecoveryXORSize = kFecPairCount * kLossColumns;          // 38700
extern const uint8_t kAvgFECRecoveryXOR[kAvgFECRecoveryXORSize];

// The row of the pair (S, F) in the recovery table.
constexpr int FecPairIndex(int sourcePackets, int fecPackets) {
  return sourcePackets * (sourcePackets - 1) / 2 + fecPackets - 1;
}

}  // namespace tessaromedia
