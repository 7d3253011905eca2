/*
 * Formats an engine error in two steps: the description part stays empty when there is none, so
 * code 171139 alone gives "errorCode:171139".
 */
#include "app/ChatRoom/ErrorCodeText.h"

#include "engine/client/ECError.h"
#include "platform/foundation/StringFormat.h"

namespace ErrorCodeText {

std::string of(const ECError& error) {
  std::string detail;
  if (!error.errorDescription.empty()) {
    detail = platform::StringFormat::stringWithFormat("\rerrorDescription:%@",
                                                      error.errorDescription);
  }
  return platform::StringFormat::stringWithFormat("errorCode:%d%@", error.errorCode, detail);
}

}  // namespace ErrorCodeText
