#pragma once

class SerphoneCore;

// The gzip file helpers of attachments of message type 6, log files and the speed-test result
// file: zlib's gz* calls at level 6, 16384 bytes at a time. Any thread; the core argument is not
// used and may be null.
//
// Every read, write and close is checked: a failure removes the half-written output and reports
// it, so a cut-off gzip file never passes for a good one.

inline constexpr int kGzipCannotOpenInput = -2;     // compress: the plain input
inline constexpr int kGzipCannotOpenOutput = -3;    // compress: the gzip output
inline constexpr int kGzipCopyFailed = -4;          // compress: reading, writing or closing failed
inline constexpr int kGunzipCannotOpenInput = -1;   // expand: the gzip input
inline constexpr int kGunzipCannotOpenOutput = -2;  // expand: the plain output
inline constexpr int kGunzipCopyFailed = -3;        // expand: a damaged or cut-off input, or I/O

// Writes `in` gzip-compressed to `out`. 0 or a kGzip code.
int serphone_compressFile2Gz(SerphoneCore* core, const char* in, const char* out);
// Writes the expanded `gz` to `out` (input that is not gzip passes through unchanged, as zlib
// reads it). 0 or a kGunzip code.
int serphone_uncompressGz2File(SerphoneCore* core, const char* gz, const char* out);
