// Feeds arbitrary reply bodies to the application's reply reading: the envelope parse, then the
// rows filled into models, as a screen does with a server reply.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/shell/PostDataReply.h"
#include "app/shell/UserInformation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  auto reply = PostDataReply::parse(bytes);
  if (!reply) return 0;
  auto users = UserInformation::modelArrWithDics(reply->rows);
  auto single = UserInformation::objectWithDictionary(reply->rows);
  (void)users;
  (void)single;
  return 0;
}
