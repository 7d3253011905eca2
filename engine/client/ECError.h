#pragma once

#include <cstdint>
#include <string>

// The first argument of every completion of the client library: a code (200 success, 1700xx the
// client library's refusals in ECErrorCodes.h, 171xxx the core's, anything else the server's
// reason) and a readable description.
//
// `errorWithCode` takes the description from the table "ErrorDescription.plist" of the engine's
// resource bundle, loaded once per process by the first error made (when the file is missing the
// table holds only "200": "成功"). Callers that know better set `errorDescription` afterwards.
// A plain value; any thread.
class ECError {
 public:
  ECError() = default;

  // 175000 becomes 0; the description is the table's text for the code, or empty.
  static ECError errorWithCode(int64_t code);
  // A platform error: its code and its localised description.
  static ECError errorWithNSError(int64_t code, std::string description);

  int64_t errorCode = 0;
  std::string errorDescription;

  // The table's text for `code`, or empty. Loads the table when needed.
  static std::string descriptionForCode(int64_t code);
  // Forgets the loaded table, so that the next error loads it again. For tests.
  static void reloadDescriptionsForTest();
};
