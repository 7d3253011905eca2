#pragma once

#include <cstddef>
#include <cstdint>

#include "module/rtp_rtcp/source/ForwardErrorCorrection.h"

namespace tessaromedia {

// The packet masks of FEC generation: for k media packets and m FEC packets (1 <= m <= k) a set
// of m rows, row j the mask of FEC packet j. A row is held as 48 bits, bit 47 standing for the
// group's first media packet; on the wire a row takes 2 bytes for k <= 16, else 6.
//
// Both tables give every set a single-FEC row covering all k packets, and every set covers each
// packet at least once, so any single loss in a group can be rebuilt. The random table covers
// k = 1..48; its sets come from FecMaskGenerator (the file kPacketMaskRandomTbl lives in is
// written by it). The bursty table covers k = 1..12.
namespace fec_internal {

constexpr int kMaxBurstyMediaPackets = 12;

// Rows of the random table, the sets in order of k, then m; RandomTableRowIndex finds one.
extern const uint64_t kPacketMaskRandomTbl[];
extern const size_t kPacketMaskRandomTblSize;
// Rows of the bursty table in the same order, 16 bits each (bit 15: the first packet).
extern const uint16_t kPacketMaskBurstyTbl[];
extern const size_t kPacketMaskBurstyTblSize;

// Index of row 0 of the set (k, m) in a table ordered by k, then m.
constexpr size_t RandomTableRowIndex(int k, int m) {
  return static_cast<size_t>((k - 1) * k * (k + 1) / 6 + (m - 1) * m / 2);
}

// The type a group of `numMediaPackets` uses: bursty only up to the bursty table's size.
FecMaskType InitMaskType(FecMaskType fecMaskType, int numMediaPackets);
// Row `row` of the set (k, m) of the table of `type` (which must cover k), as 48 bits.
uint64_t PacketMaskRow(FecMaskType type, int numMediaPackets, int numFecPackets, int row);
// Writes the m rows of (k, m) into `packetMask`, 2 bytes a row for k <= 16, else 6. Every row
// comes from the table: important packets get no extra protection.
void GeneratePacketMasks(int numMediaPackets, int numFecPackets, int numImpPackets,
                         bool useUnequalProtection, FecMaskType fecMaskType, uint8_t* packetMask);

}  // namespace fec_internal
}  // namespace tessaromedia
