/*
 * Declares a file object whose reads, writes and rewinds share one stdio stream, with the flags
 * and byte counts that decide what a call may do.
 */
#pragma once

#include <cstdint>
#include <cstdio>

#include "system_wrappers/interface/FileWrapper.h"

namespace tessaromedia {

// The file over one stdio stream.
class FileWrapperImpl final : public FileWrapper {
 public:
  FileWrapperImpl() = default;
  ~FileWrapperImpl() override;

  int Read(void* buf, int len) override;
  int Rewind() override;
  bool Open() const override;
  int OpenFile(const char* fileNameUTF8, bool readOnly, bool loop, bool text) override;
  int CloseFile() override;
  int SetMaxFileSize(size_t bytes) override;
  int Flush() override;
  int FileName(char* fileNameUTF8, size_t size) const override;
  int WriteText(const char* format, ...) override;
  bool Write(const void* buf, int len) override;

  // The destructor closes file_, so a copy would close the same stream twice.
  FileWrapperImpl(const FileWrapperImpl&) = delete;
  FileWrapperImpl& operator=(const FileWrapperImpl&) = delete;

 private:
  FILE* file_ = nullptr;
  bool open_ = false;
  // Keeps the file open after a short read and lets a read-only file be rewound.
  bool looping_ = false;
  bool readOnly_ = false;
  uint64_t maxSizeInBytes_ = 0;  // 0: no limit
  uint64_t sizeInBytes_ = 0;     // written since the open or the last rewind
  char fileNameUTF8_[kMaxFileNameSize] = {};
};

}  // namespace tessaromedia
