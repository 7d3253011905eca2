// Feeds arbitrary caller-data texts through what an incoming call's data meets: the core's
// conference-type rewrite, then the client library's parse, for a voice and a video call. Each
// field found is a piece's rest, so it never holds a ";", and a call counts as an invitation only
// with a "confid" field.

#include <cstdint>
#include <string>

#include "engine/client/CallerData.h"
#include "servicecore/source/call/ECCallStateMachine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  rewriteConferenceType(text);
  for (int64_t callType : {0, 1}) {
    const CallerData::Fields fields = CallerData::parse(text, callType);
    for (const std::string* field :
         {&fields.tel, &fields.nickname, &fields.confid, &fields.dpname}) {
      if (field->find(';') != std::string::npos) __builtin_trap();
    }
    if (fields.isMeeting !=
        (text.rfind("confid=", 0) == 0 || text.find(";confid=") != std::string::npos)) {
      __builtin_trap();
    }
  }
  return 0;
}
