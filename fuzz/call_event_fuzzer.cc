// Feeds arbitrary frames through the call message layer into a call state machine, as the
// receive thread hands them over: each frame is decoded and, when it fills an event, run through
// the sessions and the script on this thread. Nothing may crash, and a frame that fills no event
// must not reach the queue. Input: frames, each preceded by a two-byte big-endian length.

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "servicecore/source/call/ECCallStateMachine.h"
#include "servicecore/source/call/ECcallProtobufLayer.h"
#include "servicecore/source/testsupport/RecordingCallOwner.h"
#include "servicecore/source/testsupport/RecordingMediaInterface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RecordingCallOwner owner;
  ECCallStateMachine machine(owner, std::make_unique<RecordingMediaInterface>());
  machine.setLocalIP("10.0.0.1");
  machine.setSelfAccount("1001");
  machine.commonTableForTest();  // the script, without starting the call thread
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t length = std::min<size_t>((data[at] << 8) | data[at + 1], size - at - 2);
    const unsigned char* frame = data + at + 2;
    at += 2 + length;
    ECcallProtobufLayer layer;
    const int result = layer.OnReceivedCallEvent(frame, static_cast<int>(length));
    const int reported = machine.TcpProtolBufEventReport(frame, static_cast<int>(length));
    if (reported != result) abort();
    if (!layer.filled() || result != 0) continue;
    machine.ProcessSMEvent(layer.m_CallMsg);
  }
  return 0;
}
