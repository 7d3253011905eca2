/*
 * Stores a failed call's operation text and formats its status.
 */
#include "engine/client/CAXException.h"

#include <cstring>

#include "engine/client/CAX4CCString.h"

CAXException::CAXException(const char* operation, int32_t error) : mError(error) {
  if (!operation) operation = "";
  std::strncpy(mOperation, operation, sizeof mOperation - 1);
  // strncpy adds no terminator to a text of 255 characters or more.
  mOperation[sizeof mOperation - 1] = '\0';
}

char* CAXException::FormatError(char* buffer, int32_t error) {
  std::strcpy(buffer, CAX4CCString(error));
  return buffer;
}
