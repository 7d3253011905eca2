/*
 * Checks the mask tables in three ways: the rules that each set must keep, the exact rows of
 * chosen sets, and agreement between the stored random table and a fresh run of the generator. A
 * last test compares a searched set with a plain cover by counting what peeling recovers. Set
 * reads rows through PacketMaskRow, so the table indexing is tested along with the contents.
 */
#include "module/rtp_rtcp/source/FecMaskTables.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "module/rtp_rtcp/source/FecMaskGenerator.h"

namespace tessaromedia {
namespace {

using fec_internal::PacketMaskRow;

// The first k packets in 48-bit row order: k = 2 gives 0b11 shifted by 46, or 0xC00000000000.
uint64_t FirstBits(int k) { return ((1ull << k) - 1) << (48 - k); }

std::vector<uint64_t> Set(FecMaskType type, int k, int m) {
  std::vector<uint64_t> rows;
  for (int j = 0; j < m; ++j) rows.push_back(PacketMaskRow(type, k, m, j));
  return rows;
}

TEST(FecMaskTables, EverySetCoversEachPacketWithinItsGroup) {
  // The index where the next k would start equals the number of rows before it: 48 * 49 * 50 / 6 =
  // 19600 here, and 12 * 13 * 14 / 6 = 364 for the bursty table.
  EXPECT_EQ(fec_internal::kPacketMaskRandomTblSize, fec_internal::RandomTableRowIndex(49, 1));
  EXPECT_EQ(fec_internal::kPacketMaskBurstyTblSize, fec_internal::RandomTableRowIndex(13, 1));
  for (FecMaskType type : {kFecMaskRandom, kFecMaskBursty}) {
    const int maxK = type == kFecMaskRandom ? 48 : 12;
    for (int k = 1; k <= maxK; ++k) {
      for (int m = 1; m <= k; ++m) {
        SCOPED_TRACE(testing::Message() << "type " << type << " k " << k << " m " << m);
        uint64_t covered = 0;
        for (uint64_t row : Set(type, k, m)) {
          EXPECT_NE(row, 0u) << "every FEC packet protects something";
          EXPECT_EQ(row & ~FirstBits(k), 0u) << "no packet outside the group";
          if (k <= 16) {
            EXPECT_EQ(row & 0xFFFFFFFFull, 0u) << "fits a 2-byte mask";
          }
          covered |= row;
        }
        EXPECT_EQ(covered, FirstBits(k)) << "any single loss can be rebuilt";
        EXPECT_EQ(PacketMaskRow(type, k, 1, 0), FirstBits(k));
      }
    }
  }
}

TEST(FecMaskTables, KeepsTheGivenRows) {
  struct Case {
    FecMaskType type;
    int k;
    std::vector<uint64_t> rows;  // 16-bit rows shifted to 48 bits, or 48-bit rows
  };
  // Multiplying by 2^32 moves a 16-bit row to the top of 48 bits, as the generator's Short does.
  const uint64_t s = 1ull << 32;
  const Case cases[] = {
      {kFecMaskRandom, 2, {0xC000 * s, 0x8000 * s}},
      {kFecMaskRandom, 3, {0xC000 * s, 0xA000 * s}},
      {kFecMaskRandom, 3, {0xC000 * s, 0xA000 * s, 0x6000 * s}},
      {kFecMaskRandom, 4, {0xC000 * s, 0xB000 * s}},
      {kFecMaskRandom, 4, {0xC000 * s, 0xA000 * s, 0x3000 * s, 0x5000 * s}},
      {kFecMaskRandom, 12, {0xECC0 * s, 0x93B0 * s}},
      {kFecMaskRandom, 16, {0xAEAE * s, 0x7979 * s}},
      {kFecMaskRandom, 17, {0xCECE00000000, 0xB93980000000}},
      {kFecMaskRandom, 48, {0xECCECCECCECC, 0x93B93B93B93B}},
      {kFecMaskBursty, 4, {0xF000 * s}},
      {kFecMaskBursty, 6, {0x9400 * s, 0xC800 * s, 0x6400 * s}},
      {kFecMaskBursty, 12, {0x8000 * s, 0xC000 * s, 0x6000 * s, 0x3000 * s, 0x1800 * s,
                            0x0C00 * s, 0x0600 * s, 0x0300 * s, 0x0180 * s, 0x00C0 * s,
                            0x0060 * s, 0x0030 * s}},
  };
  for (const Case& c : cases) {
    const int m = static_cast<int>(c.rows.size());
    SCOPED_TRACE(testing::Message() << "type " << c.type << " k " << c.k << " m " << m);
    EXPECT_EQ(Set(c.type, c.k, m), c.rows);
  }
  EXPECT_EQ(fec_internal::InitMaskType(kFecMaskBursty, 12), kFecMaskBursty);
  EXPECT_EQ(fec_internal::InitMaskType(kFecMaskBursty, 13), kFecMaskRandom);
}

// Fails when the generator's output changes for these small groups and the table is not written
// again.
TEST(FecMaskTables, CommittedRandomTableIsTheGeneratorsOutput) {
  for (int k = 1; k <= 8; ++k) {
    for (int m = 1; m <= k; ++m) {
      SCOPED_TRACE(testing::Message() << "k " << k << " m " << m);
      EXPECT_EQ(Set(kFecMaskRandom, k, m), fec_internal::GenerateRandomMaskSet(k, m));
    }
  }
}

TEST(FecMaskTables, SearchedSetsRecoverMoreThanACoverAlone) {
  // Two losses among k = 8 with m = 4: the searched set rebuilds more than a set that only
  // covers each packet once (one FEC packet per pair).
  const std::vector<uint64_t> searched = fec_internal::GenerateRandomMaskSet(8, 4);
  std::vector<uint64_t> searchedBits;
  for (uint64_t row : searched) {
    uint64_t bits = 0;
    // Undoes the generator's row order, since PeelingRecovered expects packet i at bit i.
    for (int i = 0; i < 8; ++i) bits |= ((row >> (47 - i)) & 1) << i;
    searchedBits.push_back(bits);
  }
  // Of the 28 possible double losses, 4 hit both packets of one pair and recover nothing; the
  // other 24 recover 2 each, so this set totals 48.
  const std::vector<uint64_t> pairs = {0x03, 0x0C, 0x30, 0xC0};
  int searchedTotal = 0;
  int pairsTotal = 0;
  for (int a = 0; a < 8; ++a) {
    for (int b = a + 1; b < 8; ++b) {
      const uint64_t lost = (1ull << a) | (1ull << b);
      searchedTotal += fec_internal::PeelingRecovered(searchedBits, lost, 0);
      pairsTotal += fec_internal::PeelingRecovered(pairs, lost, 0);
    }
  }
  EXPECT_GT(searchedTotal, pairsTotal);
}

}  // namespace
}  // namespace tessaromedia
