/*
 * Builds FEC mask sets by hill climbing and prints them as a C++ source table.
 * GenerateRandomMaskSet first asks for a fixed set; otherwise it draws loss patterns and random
 * starts from one seeded generator and keeps bit flips that do not lower the peeling score. During
 * the search bit i of a row stands for packet i, while fixed, returned and printed rows have
 * packet 0 at bit 47, so ToRow48 must run once on searched rows and not on fixed ones. The order
 * of random draws decides the result, so adding or moving a draw changes the searched sets.
 */
#include "module/rtp_rtcp/source/FecMaskGenerator.h"

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <ostream>
#include <random>

namespace tessaromedia::fec_internal {

namespace {

constexpr int kMaxMediaPackets = 48;
constexpr int kRowBits = 48;
constexpr int kShortRowShift = 32;  // a 16-bit row written in the top bits of 48
constexpr double kLossProbability = 0.15;
constexpr int kLossPatterns = 256;
constexpr int kStarts = 4;
constexpr int kFlipsPerStart = 300;
constexpr uint64_t kSeedBase = 0x5EEDF0ECull;

struct FixedSet {
  int k;
  int m;
  std::vector<uint64_t> rows;  // 48-bit rows
};

uint64_t Short(uint64_t row16) { return row16 << kShortRowShift; }

const std::vector<FixedSet>& FixedSets() {
  static const std::vector<FixedSet> sets = {
      {2, 2, {Short(0xC000), Short(0x8000)}},
      {3, 2, {Short(0xC000), Short(0xA000)}},
      {3, 3, {Short(0xC000), Short(0xA000), Short(0x6000)}},
      {4, 2, {Short(0xC000), Short(0xB000)}},
      {4, 4, {Short(0xC000), Short(0xA000), Short(0x3000), Short(0x5000)}},
      {12, 2, {Short(0xECC0), Short(0x93B0)}},
      {16, 2, {Short(0xAEAE), Short(0x7979)}},
      {17, 2, {0xCECE00000000ull, 0xB93980000000ull}},
      {48, 2, {0xECCECCECCECCull, 0x93B93B93B93Bull}},
  };
  return sets;
}

// Shifting a 64-bit value by 64 is undefined, so k = 64 gets its own case. For k = 3 the result is
// 0b111.
uint64_t AllMedia(int k) { return k == 64 ? ~0ull : (1ull << k) - 1; }

// A k-bit row (bit i = packet i) as 48 bits, bit 47 = packet 0.
uint64_t ToRow48(uint64_t bits) {
  // Reverses the bit order: bits 0 and 1 set (0b11) become bits 47 and 46, giving 0xC00000000000.
  uint64_t row = 0;
  for (int i = 0; i < kRowBits; ++i) {
    if ((bits >> i) & 1) row |= 1ull << (kRowBits - 1 - i);
  }
  return row;
}

struct LossPattern {
  uint64_t media;
  uint64_t fec;
};

// Losses of the group's packets, each independent; only patterns that lose media count.
std::vector<LossPattern> MakePatterns(int k, int m, std::mt19937_64& random) {
  // A draw is spread evenly over 64 bits, so it falls below this value with the loss probability.
  const uint64_t threshold =
      static_cast<uint64_t>(kLossProbability * static_cast<double>(random.max()));
  std::vector<LossPattern> patterns;
  while (patterns.size() < static_cast<size_t>(kLossPatterns)) {
    LossPattern pattern{0, 0};
    for (int i = 0; i < k; ++i) {
      if (random() < threshold) pattern.media |= 1ull << i;
    }
    for (int j = 0; j < m; ++j) {
      if (random() < threshold) pattern.fec |= 1ull << j;
    }
    // A pattern without lost media would score 0 for every set, so it is drawn again until 256
    // useful ones exist.
    if (pattern.media != 0) patterns.push_back(pattern);
  }
  return patterns;
}

int Score(const std::vector<uint64_t>& rows, const std::vector<LossPattern>& patterns) {
  int total = 0;
  for (const LossPattern& pattern : patterns) {
    total += PeelingRecovered(rows, pattern.media, pattern.fec);
  }
  return total;
}

bool CoversAll(const std::vector<uint64_t>& rows, int k) {
  uint64_t covered = 0;
  for (uint64_t row : rows) {
    if (row == 0) return false;  // an FEC packet must protect something
    covered |= row;
  }
  return covered == AllMedia(k);
}

std::vector<uint64_t> RandomStart(int k, int m, std::mt19937_64& random) {
  std::vector<uint64_t> rows(static_cast<size_t>(m));
  for (uint64_t& row : rows) row = random() & AllMedia(k);
  // Gives each packet that no row covers yet to a random row, then each empty row one random
  // packet. The result therefore passes CoversAll, which the search relies on for its starting
  // score.
  for (int i = 0; i < k; ++i) {
    uint64_t covered = 0;
    for (uint64_t row : rows) covered |= row;
    if (!((covered >> i) & 1)) rows[random() % static_cast<uint64_t>(m)] |= 1ull << i;
  }
  for (uint64_t& row : rows) {
    if (row == 0) row = 1ull << (random() % static_cast<uint64_t>(k));
  }
  return rows;
}

}  // namespace

int PeelingRecovered(const std::vector<uint64_t>& rows, uint64_t lostMedia, uint64_t lostFec) {
  uint64_t missing = lostMedia;
  int recovered = 0;
  bool progress = true;
  // Passes repeat because one rebuilt packet can make another row usable. With rows 0b011 and
  // 0b110 and packets 0 and 1 lost, row 0 lacks two, row 1 rebuilds packet 1, and the second pass
  // lets row 0 rebuild packet 0: the result is 2.
  while (progress && missing != 0) {
    progress = false;
    for (size_t j = 0; j < rows.size(); ++j) {
      if ((lostFec >> j) & 1) continue;
      const uint64_t lacking = rows[j] & missing;
      if (lacking != 0 && std::has_single_bit(lacking)) {
        missing &= ~lacking;
        ++recovered;
        progress = true;
      }
    }
  }
  return recovered;
}

std::vector<uint64_t> FixedRandomMaskSet(int numMediaPackets, int numFecPackets) {
  if (numFecPackets == 1) return {ToRow48(AllMedia(numMediaPackets))};
  for (const FixedSet& set : FixedSets()) {
    if (set.k == numMediaPackets && set.m == numFecPackets) return set.rows;
  }
  return {};
}

std::vector<uint64_t> GenerateRandomMaskSet(int numMediaPackets, int numFecPackets) {
  const int k = numMediaPackets;
  const int m = numFecPackets;
  std::vector<uint64_t> fixed = FixedRandomMaskSet(k, m);
  if (!fixed.empty()) return fixed;

  // With m below 100, as in the printed table, each (k, m) has its own seed: (8, 4) adds 804.
  std::mt19937_64 random(kSeedBase + static_cast<uint64_t>(k) * 100 + static_cast<uint64_t>(m));
  // Drawn once and shared by all starts, so that their scores can be compared.
  const std::vector<LossPattern> patterns = MakePatterns(k, m, random);
  std::vector<uint64_t> best;
  int bestScore = -1;
  for (int start = 0; start < kStarts; ++start) {
    std::vector<uint64_t> rows = RandomStart(k, m, random);
    int score = Score(rows, patterns);
    for (int flip = 0; flip < kFlipsPerStart; ++flip) {
      const size_t row = random() % static_cast<uint64_t>(m);
      const uint64_t bit = 1ull << (random() % static_cast<uint64_t>(k));
      rows[row] ^= bit;
      // A flip that uncovers a packet or empties a row gets -1, which is below any real score, so
      // it is undone.
      const int candidate = CoversAll(rows, k) ? Score(rows, patterns) : -1;
      // Equal scores are accepted too, which lets the search move across sets of the same quality
      // instead of stopping there.
      if (candidate >= score) {
        score = candidate;
      } else {
        rows[row] ^= bit;
      }
    }
    // The first start beats the initial -1, so best is filled; on a tie the earlier start stays.
    if (score > bestScore) {
      bestScore = score;
      best = rows;
    }
  }
  for (uint64_t& row : best) row = ToRow48(row);
  return best;
}

void WriteRandomTableSource(std::ostream& out) {
  out << "// Written by the fec_mask_tables program (FecMaskGenerator.cc); change the generator and\n"
         "// run it again rather than editing this file.\n"
         "#include \"module/rtp_rtcp/source/FecMaskTables.h\"\n\n"
         "namespace tessaromedia::fec_internal {\n\n"
         "const uint64_t kPacketMaskRandomTbl[] = {\n";
  char text[32];
  for (int k = 1; k <= kMaxMediaPackets; ++k) {
    // The order, k and then m, is what RandomTableRowIndex computes positions from; changing one
    // requires changing the other.
    for (int m = 1; m <= k; ++m) {
      out << "    // k = " << k << ", m = " << m << "\n   ";
      int column = 0;
      for (uint64_t row : GenerateRandomMaskSet(k, m)) {
        if (column == 4) {
          out << "\n   ";
          column = 0;
        }
        std::snprintf(text, sizeof(text), " 0x%012" PRIX64 ",", row);
        out << text;
        ++column;
      }
      out << "\n";
    }
  }
  out << "};\n"
         "const size_t kPacketMaskRandomTblSize = sizeof(kPacketMaskRandomTbl) / "
         "sizeof(uint64_t);\n\n"
         "}  // namespace tessaromedia::fec_internal\n";
}

}  // namespace tessaromedia::fec_internal
