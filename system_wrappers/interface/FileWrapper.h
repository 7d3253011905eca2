#pragma once

#include <cstddef>

#include "system_wrappers/interface/InStream.h"
#include "system_wrappers/interface/OutStream.h"

namespace tessaromedia {

// A stdio file with looping reads and a write limit. Used by one owner at a time; not locked.
// The caller owns it and deletes it through this interface. File names come from the program,
// never from a peer: opening for writing truncates the named file.
class FileWrapper : public InStream, public OutStream {
 public:
  static constexpr size_t kMaxFileNameSize = 1024;

  // A new, closed file.
  static FileWrapper* Create();

  // Reads up to `len` bytes; -1 for a negative length or a closed file. A short read closes a
  // file that does not loop.
  int Read(void* buf, int len) override = 0;
  // Back to the start, the written count reset; -1 for a closed file or a read-only file that
  // does not loop; else the seek's result (0).
  int Rewind() override = 0;
  ~FileWrapper() override = default;

  virtual bool Open() const = 0;
  // Opens `fileNameUTF8` ("rt", "wt", "rb" or "wb" by the flags), closing the file opened before;
  // -1 when the name has 1024 characters or more or the system cannot open it.
  [[nodiscard]] virtual int OpenFile(const char* fileNameUTF8, bool readOnly, bool loop = false,
                                     bool text = false) = 0;
  virtual int CloseFile() = 0;
  // Limits the bytes written since the open or the last rewind (0: no limit); answers 0.
  virtual int SetMaxFileSize(size_t bytes) = 0;
  virtual int Flush() = 0;
  // Copies the name, cut to `size` - 1 characters, into `fileNameUTF8`; -1 without a name.
  virtual int FileName(char* fileNameUTF8, size_t size) const = 0;
  // Prints formatted text (not limited nor counted); the characters written, or -1 for a null
  // format, a read-only or closed file, or a failed print (which closes the file).
  virtual int WriteText(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  // Writes `len` bytes; false for null, a negative length, a read-only or closed file, a write
  // beyond the limit (nothing written), or a failed write (which closes the file).
  bool Write(const void* buf, int len) override = 0;

 protected:
  FileWrapper() = default;
};

}  // namespace tessaromedia
