#include "module/video_coding/main/tools/FecTableGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace fec_table_generator {

namespace {

constexpr int kRows = 50;
constexpr int kColumns = 129;
constexpr int kMaxSide = 24;
constexpr double kResidualTarget = 0.01;

// Reference entries the table must hold: rows by rate index, at these losses.
constexpr int kReferenceLosses[] = {0, 1, 5, 10, 13, 20, 26, 38, 51, 64, 77, 90, 102, 115, 128};
struct ReferenceRow {
  int row;
  int values[std::size(kReferenceLosses)];
};
constexpr ReferenceRow kReferenceRows[] = {
    {0, {0, 0, 0, 0, 0, 0, 0, 11, 39, 39, 39, 39, 51, 51, 51}},
    {1, {0, 0, 0, 0, 0, 8, 8, 30, 56, 65, 65, 65, 87, 87, 78}},
    {2, {0, 0, 0, 0, 0, 23, 23, 44, 68, 85, 85, 85, 105, 105, 88}},
    {5, {0, 0, 0, 27, 27, 69, 69, 69, 106, 125, 127, 127, 127, 127, 127}},
    {10, {0, 0, 43, 53, 53, 87, 97, 125, 127, 127, 127, 127, 127, 127, 127}},
    {20, {0, 29, 29, 70, 89, 116, 127, 127, 127, 127, 127, 127, 127, 127, 127}},
    {49, {0, 13, 54, 85, 85, 112, 121, 127, 127, 127, 127, 127, 127, 127, 127}},
};

// The FEC share (0-255 scale) the model asks for at loss `loss` (0-255): parity groups of g
// packets leave p (1 - (1 - p)^g) of the packets lost, at most 1 % when
// g = ln(1 - 0.01 / p) / ln(1 - p); one parity packet per g source packets. At most one parity
// packet per source packet.
double ModelCodeRate(int loss) {
  const double p = loss / 255.0;
  if (p <= kResidualTarget) return 0.0;
  const double redundancy = std::min(std::log(1.0 - p) / std::log(1.0 - kResidualTarget / p), 1.0);
  return 255.0 * redundancy / (1.0 + redundancy);
}

// The reference entries of `row`: its own, or those of the reference rows around it blended
// by rate index.
std::vector<double> Anchors(int row) {
  size_t upper = 0;
  while (kReferenceRows[upper].row < row) ++upper;
  const size_t lower = kReferenceRows[upper].row == row ? upper : upper - 1;
  const double t = lower == upper ? 0.0
                                  : static_cast<double>(row - kReferenceRows[lower].row) /
                                        (kReferenceRows[upper].row - kReferenceRows[lower].row);
  std::vector<double> anchors(std::size(kReferenceLosses));
  for (size_t j = 0; j < anchors.size(); ++j) {
    anchors[j] = kReferenceRows[lower].values[j] +
                 t * (kReferenceRows[upper].values[j] - kReferenceRows[lower].values[j]);
  }
  return anchors;
}

}  // namespace

double RecoveredShare(int sourcePackets, int fecPackets, double lossProbability) {
  if (sourcePackets <= 0 || fecPackets <= 0) return 0.0;
  const double p = lossProbability;
  // S packets split into F groups as evenly as possible.
  const int small = sourcePackets / fecPackets;
  const int large = small + 1;
  const int largeGroups = sourcePackets % fecPackets;
  const int smallGroups = fecPackets - largeGroups;
  double rebuilt = 0.0;
  if (small > 0) rebuilt += smallGroups * small * p * std::pow(1.0 - p, small);
  if (largeGroups > 0) rebuilt += largeGroups * large * p * std::pow(1.0 - p, large);
  return 255.0 * rebuilt / sourcePackets;
}

std::vector<uint8_t> GenerateCodeRateTable() {
  std::vector<uint8_t> table;
  table.reserve(kRows * kColumns);
  const size_t lastAnchor = std::size(kReferenceLosses) - 1;
  for (int row = 0; row < kRows; ++row) {
    const std::vector<double> anchors = Anchors(row);
    // Between two reference losses the model's shape, moved to meet both entries and kept
    // between them.
    for (size_t j = 0; j < lastAnchor; ++j) {
      const int from = kReferenceLosses[j];
      const int to = kReferenceLosses[j + 1];
      const double fromOffset = anchors[j] - ModelCodeRate(from);
      const double toOffset = anchors[j + 1] - ModelCodeRate(to);
      const double low = std::min(anchors[j], anchors[j + 1]);
      const double high = std::max(anchors[j], anchors[j + 1]);
      for (int loss = from; loss < to || (j + 1 == lastAnchor && loss == to); ++loss) {
        const double t = static_cast<double>(loss - from) / (to - from);
        const double value = std::clamp(
            ModelCodeRate(loss) + fromOffset + t * (toOffset - fromOffset), low, high);
        table.push_back(static_cast<uint8_t>(std::floor(value + 0.5)));
      }
    }
  }
  return table;
}

std::vector<uint8_t> GenerateAvgRecoveryTable() {
  std::vector<uint8_t> table;
  table.reserve(kMaxSide * (kMaxSide + 1) / 2 * kColumns);
  for (int source = 1; source <= kMaxSide; ++source) {
    for (int fec = 1; fec <= source; ++fec) {
      for (int loss = 0; loss < kColumns; ++loss) {
        // The small margin keeps exact quotients (l (255 - l)^S / 255^S) from rounding below.
        const double share = RecoveredShare(source, fec, loss / 255.0);
        table.push_back(static_cast<uint8_t>(std::floor(share + 1e-9)));
      }
    }
  }
  return table;
}

std::string FecTablesSource() {
  auto array = [](const char* name, const char* size, const std::vector<uint8_t>& values) {
    std::string text = "const uint8_t ";
    text += name;
    text += "[";
    text += size;
    text += "] = {\n";
    for (size_t row = 0; row < values.size(); row += kColumns) {
      std::string line = "   ";
      for (size_t i = row; i < row + kColumns; ++i) {
        char number[8];
        std::snprintf(number, sizeof(number), " %u,", values[i]);
        if (line.size() + std::string(number).size() > 100) {
          text += line + "\n";
          line = "   ";
        }
        line += number;
      }
      text += line + "\n";
    }
    text += "};\n";
    return text;
  };
  std::string source =
      "// Generated by module/video_coding/main/tools/GenerateFecTables: do not edit.\n"
      "\n"
      "#include \"module/video_coding/main/source/FecTables.h\"\n"
      "\n"
      "namespace tessaromedia {\n"
      "\n"
      "// clang-format off\n";
  source += array("kCodeRateXORTable", "kCodeRateXORTableSize", GenerateCodeRateTable());
  source += "\n";
  source += array("kAvgFECRecoveryXOR", "kAvgFECRecoveryXORSize", GenerateAvgRecoveryTable());
  source +=
      "// clang-format on\n"
      "\n"
      "}  // namespace tessaromedia\n";
  return source;
}

}  // namespace fec_table_generator
