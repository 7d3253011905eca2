#pragma once

namespace tessaromedia {

// A readable stream.
class InStream {
 public:
  // Reads up to `len` bytes into `buf`; answers the bytes read or -1.
  virtual int Read(void* buf, int len) = 0;
  // Back to the start; -1 unless the stream supports it.
  virtual int Rewind() { return -1; }
  virtual ~InStream() = default;

 protected:
  InStream() = default;
};

}  // namespace tessaromedia
