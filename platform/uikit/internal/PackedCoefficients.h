#pragma once

// After <cstdio>, which jpeglib.h needs.
#include <cstdio>
#include <jpeglib.h>

#include <memory>
#include <vector>

namespace platform::uikit {

// Holds the whole-picture coefficient arrays that libjpeg keeps for a progressive or multi-scan
// JPEG with only their non-zero coefficients, and unpacks the rows it works on into a window of
// full blocks. libjpeg's own arrays take 128 bytes for every 8 x 8 block of every component
// whatever the scale decoded (200 MB for a picture of 2^25 pixels); packed, a block takes a
// byte and three for each coefficient the file gives it, so that a small file costs little
// memory however large its picture. Installed on one decompressor, which must not outlive it;
// its methods run on that decompressor's thread.
class PackedCoefficients {
 public:
  PackedCoefficients();
  ~PackedCoefficients();
  PackedCoefficients(const PackedCoefficients&) = delete;
  PackedCoefficients& operator=(const PackedCoefficients&) = delete;

  // Takes over the coefficient arrays `info` asks for from now on (before jpeg_start_decompress);
  // uses its client_data.
  void install(jpeg_decompress_struct& info);

  struct Array;

 private:
  static jvirt_barray_ptr request(j_common_ptr info, int pool, boolean preZero,
                                  JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION maxAccess);
  static JBLOCKARRAY access(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION start,
                            JDIMENSION count, boolean writable);

  std::vector<std::unique_ptr<Array>> arrays_;
};

}  // namespace platform::uikit
