/*
 * Reads and writes one stdio stream, with file_ null while no file is open. OpenFile sets the
 * stream and the flags that later calls test. A short read without looping, a failed WriteText or
 * a Write that stores nothing closes the file, and further reads and writes are then refused until
 * an OpenFile succeeds.
 */
#include "system_wrappers/source/FileWrapperImpl.h"

#include <cstdarg>
#include <cstring>
#include <memory>

namespace tessaromedia {

FileWrapper* FileWrapper::Create() { return std::make_unique<FileWrapperImpl>().release(); }

FileWrapperImpl::~FileWrapperImpl() {
  if (file_ != nullptr) fclose(file_);
}

int FileWrapperImpl::Read(void* buf, int len) {
  if (len < 0 || file_ == nullptr) return -1;
  const size_t bytesRead = fread(buf, 1, static_cast<size_t>(len), file_);
  // A looping file stays open so that its reader can rewind it.
  if (bytesRead != static_cast<size_t>(len) && !looping_) CloseFile();
  return static_cast<int>(bytesRead);
}

int FileWrapperImpl::Rewind() {
  if ((readOnly_ && !looping_) || file_ == nullptr) return -1;
  sizeInBytes_ = 0;
  return fseek(file_, 0, SEEK_SET);
}

bool FileWrapperImpl::Open() const { return open_; }

int FileWrapperImpl::OpenFile(const char* fileNameUTF8, bool readOnly, bool loop, bool text) {
  if (fileNameUTF8 == nullptr) return -1;
  // The longest accepted name has kMaxFileNameSize - 1 bytes, which leaves room for the terminator
  // copied below.
  const size_t length = strnlen(fileNameUTF8, kMaxFileNameSize);
  if (length >= kMaxFileNameSize) return -1;
  readOnly_ = readOnly;
  const char* mode = text ? (readOnly ? "rt" : "wt") : (readOnly ? "rb" : "wb");
  FILE* opened = fopen(fileNameUTF8, mode);
  if (opened == nullptr) return -1;
  std::memcpy(fileNameUTF8_, fileNameUTF8, length + 1);
  // The old stream is closed only once the new one has opened, so a failed fopen leaves it in
  // file_.
  if (file_ != nullptr) fclose(file_);
  file_ = opened;
  looping_ = loop;
  open_ = true;
  sizeInBytes_ = 0;
  return 0;
}

int FileWrapperImpl::CloseFile() {
  if (file_ != nullptr) {
    fclose(file_);
    file_ = nullptr;
  }
  fileNameUTF8_[0] = '\0';
  open_ = false;
  return 0;
}

int FileWrapperImpl::SetMaxFileSize(size_t bytes) {
  maxSizeInBytes_ = bytes;
  return 0;
}

int FileWrapperImpl::Flush() { return file_ == nullptr ? -1 : fflush(file_); }

int FileWrapperImpl::FileName(char* fileNameUTF8, size_t size) const {
  const size_t length = strnlen(fileNameUTF8_, kMaxFileNameSize);
  if (length == 0 || fileNameUTF8 == nullptr || size == 0) return -1;
  // A name that does not fit is cut to leave room for the terminator: length 10 with size 8 copies
  // 7 bytes.
  const size_t copied = length < size ? length : size - 1;
  std::memcpy(fileNameUTF8, fileNameUTF8_, copied);
  fileNameUTF8[copied] = '\0';
  return 0;
}

int FileWrapperImpl::WriteText(const char* format, ...) {
  if (format == nullptr || readOnly_ || file_ == nullptr) return -1;
  va_list arguments;
  va_start(arguments, format);
  const int written = vfprintf(file_, format, arguments);
  va_end(arguments);
  if (written < 0) {
    CloseFile();
    return -1;
  }
  return written;
}

bool FileWrapperImpl::Write(const void* buf, int len) {
  if (buf == nullptr || len < 0 || readOnly_ || file_ == nullptr) return false;
  // A block is refused whole: with a limit of 100 and 60 bytes counted, 60 more are refused, while
  // 40 reach 100 exactly and pass.
  if (maxSizeInBytes_ > 0 && sizeInBytes_ + static_cast<uint64_t>(len) > maxSizeInBytes_) {
    Flush();
    return false;
  }
  const size_t written = fwrite(buf, 1, static_cast<size_t>(len), file_);
  // fwrite also returns 0 for an empty block, so the test of len keeps such a write from closing
  // the file.
  if (written == 0 && len > 0) {
    CloseFile();
    return false;
  }
  sizeInBytes_ += written;
  return written > 0 || len == 0;
}

}  // namespace tessaromedia
