// Feeds arbitrary frames to the envelope parse and the envelope's body to the body classes,
// through the length-delimited helpers. Whatever parses must serialise again and parse back to
// the same bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "servicecore/source/ECprotobuf/group/GetGroupMembersResp.pb.h"
#include "servicecore/source/ECprotobuf/login/MCMEventData.pb.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/ECprotobuf/login/PublishPresenceResp.pb.h"
#include "servicecore/source/ECprotobuf/login/SyncMsgResp.pb.h"
#include "servicecore/source/ECprotobuf/login/UserAuthResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/GetInterphoneMembersResp.pb.h"
#include "servicecore/source/ECprotobuf/meeting/SipMessageCmdData.pb.h"

namespace {

// Bodies with nesting, lists and required fields, picked by the envelope's message type.
const google::protobuf::MessageLite* BodyFor(uint32_t type) {
  switch (type) {
    case 6:
    case 20:
      return &UserAuthRespInner::default_instance();
    case 27:
    case 59:
      return &SyncMsgRespInner::default_instance();
    case 42:
      return &GetGroupMembersRespInner::default_instance();
    case 55:
      return &GetInterphoneMembersRespInner::default_instance();
    case 70:
      return &PublishPresenceRespInner::default_instance();
    case 126:
      return &MCMDataInner::default_instance();
    case 129:
      return &SipMessageCmdDataInner::default_instance();
    default:
      return &CallEventDataInner::default_instance();
  }
}

// A parsed message must serialise, and its bytes must parse into a message that serialises to
// the very same bytes.
void CheckRoundTrip(const google::protobuf::MessageLite& message) {
  ProtoBuffer first;
  if (SerializeToProtoBuffer(&first, &message) != 0) abort();
  std::unique_ptr<google::protobuf::MessageLite> again(message.New());
  if (ParseFromProtoBuffer(nullptr, again.get(), first.data.get(), first.length) != 0) abort();
  ProtoBuffer second;
  if (SerializeToProtoBuffer(&second, again.get()) != 0) abort();
  if (first.length != second.length ||
      std::memcmp(first.data.get(), second.data.get(), first.length) != 0) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max())) return 0;
  MsgLiteInner envelope;
  if (ParseFromProtoBuffer(nullptr, &envelope, data, static_cast<int>(size)) != 0) return 0;
  CheckRoundTrip(envelope);

  const std::string& body = envelope.protodata();
  if (body.empty()) return 0;
  std::unique_ptr<google::protobuf::MessageLite> message(BodyFor(envelope.prototype())->New());
  if (ParseFromProtoBuffer(nullptr, message.get(), body.data(), static_cast<int>(body.size())) ==
      0) {
    CheckRoundTrip(*message);
  }
  return 0;
}
