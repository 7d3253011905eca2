#pragma once

namespace tessaromedia {

// A writable stream.
class OutStream {
 public:
  // Writes `len` bytes of `buf`; true to go on.
  virtual bool Write(const void* buf, int len) = 0;
  // Back to the start; -1 unless the stream supports it.
  virtual int Rewind() { return -1; }
  virtual ~OutStream() = default;

 protected:
  OutStream() = default;
};

}  // namespace tessaromedia
