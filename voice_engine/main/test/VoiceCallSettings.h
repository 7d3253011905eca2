#pragma once

#include <cstring>
#include <sstream>
#include <string>

#include "module/interface/CodecInst.h"
#include "voice_engine/main/source/VoEAudioProcessing.h"
#include "voice_engine/main/source/VoEBase.h"
#include "voice_engine/main/source/VoECodec.h"
#include "voice_engine/main/source/VoiceEngine.h"

namespace tessaromedia::test {

// What a call set up for its voice beyond the engine's defaults: the send codec, voice activity
// detection and the sending side's processing. Read off one engine's call and applied to another,
// a bare engine runs the same call; as words, it travels to voice_peer.
struct VoiceCallSettings {
  CodecInst codec;
  bool vad = false;
  int vadMode = 0;
  bool dtxOff = false;
  bool ec = false;
  EcMode ecMode = kEcUnchanged;
  bool ns = false;
  NsMode nsMode = kNsUnchanged;
  bool agc = false;
  AgcMode agcMode = kAgcUnchanged;

  // The first channel of `engine` that sends; false when none does.
  bool readFrom(VoiceEngine* engine) {
    VoEBase* base = VoEBase::GetInterface(engine);
    VoECodec* codecs = VoECodec::GetInterface(engine);
    VoEAudioProcessing* processing = VoEAudioProcessing::GetInterface(engine);
    bool read = false;
    if (base != nullptr && codecs != nullptr && processing != nullptr) {
      for (int channel = 0; channel < base->MaxNumOfChannels() && !read; ++channel) {
        read = codecs->GetSendCodec(channel, codec) == 0 && codec.pltype >= 0 &&
               codecs->GetVADStatus(channel, vad, vadMode, dtxOff) == 0;
      }
      read = read && processing->GetEcStatus(ec, ecMode) == 0 &&
             processing->GetNsStatus(ns, nsMode) == 0 &&
             processing->GetAgcStatus(agc, agcMode) == 0;
    }
    if (processing != nullptr) processing->Release();
    if (codecs != nullptr) codecs->Release();
    if (base != nullptr) base->Release();
    return read;
  }

  // Sends and receives the codec on `channel` and sets the rest; false on the first refusal.
  bool applyTo(VoiceEngine* engine, int channel) const {
    VoECodec* codecs = VoECodec::GetInterface(engine);
    VoEAudioProcessing* processing = VoEAudioProcessing::GetInterface(engine);
    CodecInst inst = codec;
    const bool applied =
        codecs != nullptr && processing != nullptr &&
        codecs->SetRecPayloadType(channel, inst) == 0 && codecs->SetSendCodec(channel, inst) == 0 &&
        codecs->SetVADStatus(channel, vad, vadMode, dtxOff) == 0 &&
        processing->SetEcStatus(ec, ecMode) == 0 && processing->SetNsStatus(ns, nsMode) == 0 &&
        processing->SetAgcStatus(agc, agcMode) == 0;
    if (processing != nullptr) processing->Release();
    if (codecs != nullptr) codecs->Release();
    return applied;
  }

  std::string words() const {
    std::ostringstream out;
    out << codec.pltype << ' ' << codec.plname << ' ' << codec.plfreq << ' ' << codec.pacsize << ' '
        << codec.channels << ' ' << codec.rate << ' ' << vad << ' ' << vadMode << ' ' << dtxOff
        << ' ' << ec << ' ' << static_cast<int>(ecMode) << ' ' << ns << ' '
        << static_cast<int>(nsMode) << ' ' << agc << ' ' << static_cast<int>(agcMode);
    return out.str();
  }

  // The words of words(); false when they do not all read.
  bool readWords(std::istream& in) {
    std::string name;
    int modes[3] = {};
    if (!(in >> codec.pltype >> name >> codec.plfreq >> codec.pacsize >> codec.channels >>
          codec.rate >> vad >> vadMode >> dtxOff >> ec >> modes[0] >> ns >> modes[1] >> agc >>
          modes[2]) ||
        name.size() >= sizeof(codec.plname)) {
      return false;
    }
    std::memset(codec.plname, 0, sizeof(codec.plname));
    std::memcpy(codec.plname, name.data(), name.size());
    ecMode = static_cast<EcMode>(modes[0]);
    nsMode = static_cast<NsMode>(modes[1]);
    agcMode = static_cast<AgcMode>(modes[2]);
    return true;
  }
};

}  // namespace tessaromedia::test
