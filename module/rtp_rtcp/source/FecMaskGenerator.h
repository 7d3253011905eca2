#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace tessaromedia::fec_internal {

// Makes the sets of the random FEC mask table. A set for k media and m FEC packets is m rows of
// 48 bits (bit 47: the first media packet). Fixed sets are kept as they are: every single-FEC
// set covers all k packets, and a few chosen sets are given row by row. Every other set comes
// from a search seeded by (k, m): random starts improved bit by bit, scored by the media
// packets that peeling recovers (what the receiver does: an FEC packet that misses exactly one
// of its packets rebuilds it) over fixed random loss patterns, each packet of the group (media
// and FEC) lost with probability 0.15. A set is accepted only when it covers every media
// packet, so any single loss is rebuilt. The same (k, m) always gives the same set.
//
// Used offline by the fec_mask_tables program, whose output is committed; not linked into the
// module.
std::vector<uint64_t> GenerateRandomMaskSet(int numMediaPackets, int numFecPackets);

// The given rows of (k, m), or an empty vector when the set is left to the search.
std::vector<uint64_t> FixedRandomMaskSet(int numMediaPackets, int numFecPackets);

// The media packets that peeling recovers from `rows` (k-bit rows, bit i = media packet i) when
// the media packets of `lostMedia` and the FEC packets of `lostFec` (bit j = row j) are lost.
int PeelingRecovered(const std::vector<uint64_t>& rows, uint64_t lostMedia, uint64_t lostFec);

// The source file defining kPacketMaskRandomTbl for k = 1..48.
void WriteRandomTableSource(std::ostream& out);

}  // namespace tessaromedia::fec_internal
