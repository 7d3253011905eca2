#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The generator of the FEC tables the protection methods read (module/video_coding/main/source/
// FecTables.cc is its output, committed). Both come from one loss model: F parity packets protect
// S source packets as F interleaved groups, each parity packet the XOR of its group; a lost source
// packet is rebuilt when the rest of its group and the group's parity arrive, with independent
// losses of probability p.
namespace fec_table_generator {

// The average share of lost source packets the pair (S, F) rebuilds at loss p (0-1), on the
// 0-255 scale (not rounded).
double RecoveredShare(int sourcePackets, int fecPackets, double lossProbability);

// 50 rows (effective rate index) x 129 columns (loss 0-128): the FEC share that leaves at most
// 1 % loss after recovery, shaped to pass exactly through the reference entries (rows between the
// reference rows blend them).
std::vector<uint8_t> GenerateCodeRateTable();

// 300 rows (pairs 1 <= F <= S <= 24) x 129 columns: RecoveredShare rounded down.
std::vector<uint8_t> GenerateAvgRecoveryTable();

// The source text of FecTables.cc.
std::string FecTablesSource();

}  // namespace fec_table_generator
