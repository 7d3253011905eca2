#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes SilkTables.cc: each table as a C++ array, the list of all tables, and a head naming the
// recipe and the SHA-256 digest of the tables' bytes (little-endian, in list order).
namespace silk_tables {

class TableWriter {
 public:
  // A table of `type` (int16_t, uint16_t, int32_t) with the given dimensions. Exported tables
  // carry their header's name; the others live in the file's anonymous namespace.
  void Add(const std::string& name, const std::string& type, const std::vector<int>& dimensions,
           const std::vector<int64_t>& values, bool exported);
  // Code written as it stands after the tables (pointer tables, codebook records).
  void AddCode(const std::string& code, bool exported);

  std::string Digest() const;
  std::string Render(const std::string& recipe) const;

 private:
  struct Table {
    std::string name;
    std::string type;
    std::vector<int> dimensions;
    std::vector<int64_t> values;
    bool exported;
  };
  static int ElementBytes(const std::string& type);
  std::vector<Table> tables_;
  std::string localCode_;
  std::string exportedCode_;
};

}  // namespace silk_tables
