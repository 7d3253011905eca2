// Prints module/video_coding/main/source/FecTables.cc:
//   GenerateFecTables > module/video_coding/main/source/FecTables.cc

#include <cstdio>

#include "module/video_coding/main/tools/FecTableGenerator.h"

// Writes the text by its length to standard output, so redirecting that output creates the table
// source.
int main() {
  const std::string source = fec_table_generator::FecTablesSource();
  std::fwrite(source.data(), 1, source.size(), stdout);
  return 0;
}
