// Writes the random FEC mask table's source file: fec_mask_tables > FecMaskRandomTable.cc
#include <iostream>

#include "module/rtp_rtcp/source/FecMaskGenerator.h"

int main() {
  tessaromedia::fec_internal::WriteRandomTableSource(std::cout);
  return std::cout.good() ? 0 : 1;
}
