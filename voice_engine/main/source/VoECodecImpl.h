#pragma once

#include <cstdint>

#include "voice_engine/main/source/VoECodec.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's codec part: checks, the channel lookup and the SILK packet-size rewrite
// (the interface's 12 and 24 kHz sizes against the coding module's) around the channel's codec
// operations.
class VoECodecImpl : public VoECodec {
 public:
  int NumOfCodecs() override;
  int GetCodec(int index, CodecInst& codec) override;
  int SetSendCodec(int channel, const CodecInst& codec) override;
  int GetSendCodec(int channel, CodecInst& codec) override;
  int GetRecCodec(int channel, CodecInst& codec) override;
  int SetISACInitTargetRate(int channel, int rateBps, bool useFixedFrameSize) override;
  int SetISACMaxRate(int channel, int rateBps) override;
  int SetISACMaxPayloadSize(int channel, int sizeBytes) override;
  int SetRecPayloadType(int channel, const CodecInst& codec) override;
  int GetRecPayloadType(int channel, CodecInst& codec) override;
  int SetSendCNPayloadType(int channel, int type, int frequency) override;
  int SetVADStatus(int channel, bool enable, int mode, bool disableDTX) override;
  int GetVADStatus(int channel, bool& enabled, int& mode, bool& disabledDTX) override;
  int SetAMREncFormat(int channel, int mode) override;
  int SetAMRDecFormat(int channel, int mode) override;
  int SetAMRWbEncFormat(int channel, int mode) override;
  int SetAMRWbDecFormat(int channel, int mode) override;

  // The SILK sizes as the interface and as the coding module count them; other codecs and sizes
  // pass unchanged.
  static void InterfaceToModule(CodecInst& codec);
  static void ModuleToInterface(CodecInst& codec);

 protected:
  explicit VoECodecImpl(voe::SharedData* shared);
  ~VoECodecImpl() override;

 private:
  int32_t TraceId() const;
  int Unsupported(const char* text);

  voe::SharedData* _shared;
};

}  // namespace tessaromedia
