#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/ECprotobuf/ProtoBuffer.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/EnvelopeBody.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/testsupport/ManualCoreClock.h"
#include "servicecore/source/testsupport/RecordingCallLayer.h"
#include "servicecore/source/testsupport/RecordingCoreCallbacks.h"
#include "servicecore/source/testsupport/RecordingCoreTransport.h"

// A core for tests of answer and push handlers: the production session requests and handlers
// on a manual clock, a recording transport and call layer, and an event table that records every
// report. Tests hand envelopes to the handlers themselves, on the test's thread.
class AnswerTestCore {
 public:
  AnswerTestCore() {
    SerphoneCoreEnvironment environment;
    environment.clock = &clock;
    environment.waits = &clock;
    environment.transport = &transport;
    environment.values = &values;
    environment.makeCallLayer = [](SerphoneCore&) {
      return std::make_unique<RecordingCallLayer>();
    };
    core = serphone_core_new(recorder.table(), environment);
  }
  ~AnswerTestCore() {
    core->APICall();
    serphone_core_destroy(core);
  }
  AnswerTestCore(const AnswerTestCore&) = delete;
  AnswerTestCore& operator=(const AnswerTestCore&) = delete;

  ECserviceManage& manager() { return core->serviceManage(); }

  // An answer (with `clientNo`) or a push (without) of `type` with `code` and, when given, the
  // body length-delimited, enciphered when asked.
  static MsgLiteInner envelope(uint32_t type, std::optional<uint32_t> clientNo, uint32_t code,
                               const google::protobuf::MessageLite* body = nullptr,
                               bool encipher = false) {
    MsgLiteInner envelope;
    envelope.set_prototype(type);
    if (clientNo) envelope.set_protoclientno(*clientNo);
    envelope.set_protoerrorcode(code);
    if (body) {
      ProtoBuffer bytes;
      (void)SerializeToProtoBuffer(&bytes, body);
      SealEnvelopeBody(envelope, bytes.data.get(), bytes.length, encipher, "test");
    }
    return envelope;
  }

  ManualCoreClock clock;
  RecordingCoreTransport transport;
  CoreProcessValues values;
  RecordingCoreCallbacks recorder;
  SerphoneCore* core = nullptr;
};
