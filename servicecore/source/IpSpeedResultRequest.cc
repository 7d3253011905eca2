/*
 * Turns one address measurement into a queued request. The figures are serialised into a body, the
 * body is sealed into an envelope with the message type and the client number, and the envelope's
 * bytes become the queue record. The record is queued only after both serialisations have
 * succeeded.
 */
#include "servicecore/source/IpSpeedResultRequest.h"

#include "servicecore/source/CoreLog.h"
#include "servicecore/source/ECErrors.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/login/IpSpeedResult.pb.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/ECserviceManage.h"
#include "servicecore/source/EnvelopeBody.h"

int AsynIpSpeedResult(ECserviceManage& manager, unsigned int* clientNo, uint32_t network,
                      uint32_t /*subtype*/, const char* ip, int port, int lostPercent,
                      int averageDelay, int minimumDelay, int maximumDelay) {
  IpSpeedResultInner result;
  result.set_ip(ip ? ip : "");
  result.set_port(static_cast<uint32_t>(port));
  result.set_lost(static_cast<uint32_t>(lostPercent));
  // A negative delay leaves its field unset; without the check, -1 would be cast to 4294967295 and
  // sent as a real figure.
  if (averageDelay >= 0) result.set_averagedelay(static_cast<uint32_t>(averageDelay));
  if (minimumDelay >= 0) result.set_mindelay(static_cast<uint32_t>(minimumDelay));
  if (maximumDelay >= 0) result.set_maxdelay(static_cast<uint32_t>(maximumDelay));
  result.set_network(network);
  ProtoBuffer body;
  if (SerializeToProtoBuffer(&body, &result) != 0) return kErrServiceManageProtoData;

  unsigned int number = 0;
  // Pointing at a local lets the code below read and write the number without further null checks.
  // A body that failed to serialise has already returned, leaving the caller's number untouched.
  if (!clientNo) clientNo = &number;
  if (*clientNo == 0) *clientNo = manager.NewProtoClientNo();
  MsgLiteInner envelope;
  envelope.set_prototype(kMsgTypeIpSpeed);
  SealEnvelopeBody(envelope, body.data.get(), body.length, /*encipher=*/false, "");
  envelope.set_protoclientno(*clientNo);
  ProtoBuffer bytes;
  if (SerializeToProtoBuffer(&bytes, &envelope) != 0) return kErrServiceManageProtoData;

  ReqMessage record;
  record.SetData(bytes.data.get(), bytes.length);
  record.protoclientno = static_cast<int>(*clientNo);
  record.prototype = kMsgTypeIpSpeed;
  SERPHONE_LOG("AsynIpSpeedResult,protoclientno=%u \n", *clientNo);
  manager.PutReqMessageFront(record);
  return 0;
}
