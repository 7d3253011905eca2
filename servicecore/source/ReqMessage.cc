/*
 * Resets and fills the two byte buffers of a queue record; both setters share one helper that
 * copies by explicit length, so zero bytes inside the data survive.
 */
#include "servicecore/source/ReqMessage.h"

namespace {

void assign(std::string& buffer, const void* bytes, int length) {
  if (!bytes || length <= 0) {
    buffer.clear();
    return;
  }
  buffer.assign(static_cast<const char*>(bytes), static_cast<size_t>(length));
}

}  // namespace

void ReqMessage::Init() {
  protoclientno = -1;
  prototype = 0;
  synthesised = false;
  file_.clear();
  data_.clear();
}

void ReqMessage::SetFile(const void* bytes, int length) { assign(file_, bytes, length); }

void ReqMessage::SetData(const void* bytes, int length) { assign(data_, bytes, length); }
