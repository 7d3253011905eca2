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
constexpr double kRateStepKbits = 5.0;
constexpr double kPayloadBytes = 1460.0;
constexpr double kResidualTarget = 0.01;
constexpr int kMaxFecFactor = 127;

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

// The FEC share (0-255 scale) the model asks for at rate index `row` and loss `loss`.
double ModelCodeRate(int row, int loss) {
  if (loss == 0) return 0.0;
  const double p = loss / 255.0;
  const double frameKbits = kRateStepKbits * (row + 1);
  const int source = std::max(1, static_cast<int>(std::lround(frameKbits * 1000.0 /
                                                              (8.0 * kPayloadBytes))));
  if (p <= kResidualTarget) return 0.0;
  int fec = source;
  for (int m = 1; m <= source; ++m) {
    const double residual = p - RecoveredShare(source, m, p) / 255.0;
    if (residual <= kResidualTarget) {
      fec = m;
      break;
    }
  }
  return std::min<double>(kMaxFecFactor, 255.0 * fec / (source + fec));
}

// The reference entries' offsets from the model along one reference row, interpolated linearly
// between the reference losses.
std::vector<double> RowCorrection(const ReferenceRow& reference) {
  std::vector<double> correction(kColumns, 0.0);
  double offsets[std::size(kReferenceLosses)];
  for (size_t j = 0; j < std::size(kReferenceLosses); ++j) {
    offsets[j] = reference.values[j] - ModelCodeRate(reference.row, kReferenceLosses[j]);
  }
  for (size_t j = 0; j + 1 < std::size(kReferenceLosses); ++j) {
    const int from = kReferenceLosses[j];
    const int to = kReferenceLosses[j + 1];
    for (int loss = from; loss <= to; ++loss) {
      const double t = static_cast<double>(loss - from) / (to - from);
      correction[loss] = offsets[j] + t * (offsets[j + 1] - offsets[j]);
    }
  }
  return correction;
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
  // Corrections of the reference rows; rows between them blend their neighbours' corrections.
  std::vector<std::pair<int, std::vector<double>>> corrections;
  for (const ReferenceRow& reference : kReferenceRows) {
    corrections.emplace_back(reference.row, RowCorrection(reference));
  }
  std::vector<uint8_t> table(kRows * kColumns);
  for (int row = 0; row < kRows; ++row) {
    size_t upper = 0;
    while (upper < corrections.size() && corrections[upper].first < row) ++upper;
    const size_t lower = upper == 0 ? 0 : upper - 1;
    if (upper == corrections.size()) upper = corrections.size() - 1;
    for (int loss = 0; loss < kColumns; ++loss) {
      double correction = corrections[upper].second[loss];
      if (corrections[upper].first != row && upper != lower) {
        const double t = static_cast<double>(row - corrections[lower].first) /
                         (corrections[upper].first - corrections[lower].first);
        correction = corrections[lower].second[loss] +
                     t * (corrections[upper].second[loss] - corrections[lower].second[loss]);
      }
      const long value = std::lround(ModelCodeRate(row, loss) + correction);
      table[row * kColumns + loss] = static_cast<uint8_t>(std::clamp<long>(value, 0, kMaxFecFactor));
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
