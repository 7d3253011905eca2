/*
 * Checks member lists and queues message bodies, serialising each body first and then passing the
 * bytes to SessionRequestsImpl.
 */
#include "servicecore/source/RequestBuilding.h"

#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/SessionRequestsImpl.h"

bool MemberListGiven(const char* const* members, int count) {
  if (!members || count <= 0) return false;
  for (int i = 0; i < count; ++i) {
    if (!members[i]) return false;
  }
  return true;
}

int QueueRequest(ECserviceManage& manager, unsigned int* clientNo, uint32_t type,
                 const google::protobuf::MessageLite& body) {
  ProtoBuffer bytes;
  if (SerializeToProtoBuffer(&bytes, &body) != 0) return kErrServiceManageProtoData;
  // The session builders' generic queueing: number, envelope, queue.
  SessionRequestsImpl envelopes(manager);
  // Any failure to queue becomes the same code as a failed serialisation, so a caller cannot tell
  // the two apart.
  return envelopes.PutProtoDataRequest(clientNo, type, bytes.data.get(), bytes.length) == 0
             ? 0
             : kErrServiceManageProtoData;
}
