// Feeds arbitrary texts to the client library's decoders of the core's JSON texts: the login
// answer (slot 1), a profile (slot 7) and a presence (slot 8). Whatever the text, each decodes
// without a crash, and a decoded login answer's members read as the device reads them.

#include <cstdint>
#include <string>

#include "engine/client/ClientAnswerDecoders.h"
#include "engine/client/ECPersonInfo.h"
#include "engine/client/ECUserState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (std::optional<nlohmann::json> answer = ClientAnswerDecoders::loginAnswer(text)) {
    for (const char* key : {"authState", "version", "historyver", "offlinecall", "apple",
                            "pversion", "updateMode"}) {
      (void)ClientAnswerDecoders::integerMember(*answer, key);
      (void)ClientAnswerDecoders::unsignedMember(*answer, key);
    }
    for (const char* key : {"kickoffText", "linkid", "softVersion", "updatedesc"}) {
      (void)ClientAnswerDecoders::textMember(*answer, key);
    }
  }
  const std::shared_ptr<ECPersonInfo> info = ClientAnswerDecoders::personInfo(text);
  if (info->sex != 0 && info->sex != 1 && info->sex != 2) __builtin_trap();
  (void)ClientAnswerDecoders::userState(text);
  return 0;
}
