#pragma once

#include "module/interface/CodecInst.h"

namespace tessaromedia {

class VoiceEngine;

// Codecs: the engine's codec list, a channel's send codec, the codec of the last received
// packet, receive payload types, comfort noise and voice activity detection. The iSAC and AMR
// setters always fail with 8003: those codecs are not configurable here.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError.
class VoECodec {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoECodec* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

  // The coding module's list; no Init needed.
  virtual int NumOfCodecs() = 0;
  virtual int GetCodec(int index, CodecInst& codec) = 0;
  virtual int SetSendCodec(int channel, const CodecInst& codec) = 0;
  virtual int GetSendCodec(int channel, CodecInst& codec) = 0;
  virtual int GetRecCodec(int channel, CodecInst& codec) = 0;
  virtual int SetISACInitTargetRate(int channel, int rateBps, bool useFixedFrameSize = false) = 0;
  virtual int SetISACMaxRate(int channel, int rateBps) = 0;
  virtual int SetISACMaxPayloadSize(int channel, int sizeBytes) = 0;
  // pltype -1 removes the codec as a receive payload. Refused while playing or receiving.
  // Received telephone events become DTMF digits on the type registered for "telephone-event"
  // (106 on a new channel).
  virtual int SetRecPayloadType(int channel, const CodecInst& codec) = 0;
  virtual int GetRecPayloadType(int channel, CodecInst& codec) = 0;
  // type 96-127, frequency 16000 or 32000; refused while sending.
  virtual int SetSendCNPayloadType(int channel, int type, int frequency = 16000) = 0;
  // DTX is on only with VAD on and disableDTX false; modes outside 0-3 become 0.
  virtual int SetVADStatus(int channel, bool enable, int mode = 0, bool disableDTX = false) = 0;
  virtual int GetVADStatus(int channel, bool& enabled, int& mode, bool& disabledDTX) = 0;
  virtual int SetAMREncFormat(int channel, int mode) = 0;
  virtual int SetAMRDecFormat(int channel, int mode) = 0;
  virtual int SetAMRWbEncFormat(int channel, int mode) = 0;
  virtual int SetAMRWbDecFormat(int channel, int mode) = 0;

 protected:
  VoECodec() = default;
  virtual ~VoECodec() = default;
};

}  // namespace tessaromedia
